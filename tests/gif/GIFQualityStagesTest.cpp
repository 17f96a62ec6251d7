// The stages of the quality path one by one: palette, nearest-colour
// table, stable dithering, inter-frame transparency and crop.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "gif/GIFInterFrame.h"
#include "gif/GIFPaletteLookup.h"
#include "gif/GIFQualityPalette.h"
#include "gif/GIFRGBPicture.h"
#include "gif/GIFStableDither.h"
#include "tests/gif/GifTestSupport.h"

namespace {

TRGBPicture Picture(const TBitmap &bitmap) { return RGBPictureOf(bitmap); }

std::vector<TGIFColor> RandomPalette(uint32_t seed, int count) {
  TTestRandom random(seed);
  std::vector<TGIFColor> palette;
  for (int i = 0; i < count; ++i)
    palette.push_back({uint8_t(random.Next(256)), uint8_t(random.Next(256)), uint8_t(random.Next(256))});
  return palette;
}

} // namespace

TEST(GIFQualityPalette, AFewColoursComeBackExactly) {
  // Up to the palette's size, every colour of the picture gets an entry of
  // its own, whatever the share of pixels it has.
  TBitmap picture(64, 32);
  const std::vector<TGIFColor> colors = RandomPalette(11, 40);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const TGIFColor c = colors[size_t(y < 2 ? x % 40 : (x / 16) % 3)];
      picture.SetPixel(x, y, RGBColor(c.Red, c.Green, c.Blue));
    }
  TColorHistogram histogram(6);
  histogram.AddPicture(Picture(picture), 1);
  const std::vector<TGIFColor> palette = BuildQualityPalette(histogram.Samples(), 255, 3);
  EXPECT_EQ(std::set<uint32_t>(), [&] {
    std::set<uint32_t> missing;
    for (const TGIFColor c : colors)
      if (std::find(palette.begin(), palette.end(), c) == palette.end()) missing.insert(c.Red << 16 | c.Green << 8 | c.Blue);
    return missing;
  }());
  TPaletteLookup lookup(palette);
  EXPECT_EQ(PaletteError(histogram.Samples(), lookup), 0.0);
}

TEST(GIFQualityPalette, MedianCutSplitsAtTheWeightedMedian) {
  // Reds 0 to 99 (no k-means rounds, two colours): the split falls after
  // the first red at which the running weight reaches half the total, and
  // each side's colour is its weighted mean. The samples' order does not
  // matter.
  struct TCase {
    int HeavyBelow;   // reds below this weigh 10, the others 1
    TGIFColor Low, High;
  };
  const TCase cases[] = {
      {0, {25, 0, 0}, {75, 0, 0}},  // 0..49 (weight 50 of 100) and 50..99
      {10, {5, 0, 0}, {55, 0, 0}},  // 0..9 (weight 100 of 190) and 10..99
      {60, {16, 0, 0}, {50, 0, 0}}, // 0..31 (weight 320 of 640) and 32..99
  };
  for (const TCase &c : cases) {
    std::vector<TColorSample> samples;
    for (int i = 0; i < 100; ++i) {
      const int red = (i * 37) % 100; // shuffled
      samples.push_back({float(red), 0, 0, red < c.HeavyBelow ? 10.0f : 1.0f});
    }
    const std::vector<TGIFColor> palette = BuildQualityPalette(samples, 2, 0);
    ASSERT_EQ(palette.size(), 2u);
    EXPECT_EQ(palette[0], c.Low) << c.HeavyBelow;
    EXPECT_EQ(palette[1], c.High) << c.HeavyBelow;
  }
}

TEST(GIFQualityPalette, NeverMoreColoursThanAskedAndStableForTheSameSamples) {
  TColorHistogram histogram(5);
  for (uint32_t seed = 1; seed <= 3; ++seed) histogram.AddPicture(Picture(GradientPicture(120, 90, seed, 30)), 2);
  const std::vector<TColorSample> samples = histogram.Samples();
  for (const int colors : {1, 2, 16, 255, 256}) {
    const std::vector<TGIFColor> palette = BuildQualityPalette(samples, colors, 3);
    EXPECT_GE(int(palette.size()), std::min(colors, 2));
    EXPECT_LE(int(palette.size()), colors);
    EXPECT_EQ(palette, BuildQualityPalette(samples, colors, 3));
  }
  // More colours fit better.
  TPaletteLookup few(BuildQualityPalette(samples, 16, 3)), many(BuildQualityPalette(samples, 255, 3));
  EXPECT_LT(PaletteError(samples, many), PaletteError(samples, few) / 4);
  EXPECT_TRUE(BuildQualityPalette({}, 255, 3).empty());
}

TEST(GIFPaletteLookup, AnswersAsAScanOfThePalette) {
  // Random palettes of several sizes, close pairs of colours and grey
  // ramps: every look-up equals the full scan.
  std::vector<std::vector<TGIFColor>> palettes = {RandomPalette(1, 1), RandomPalette(2, 7), RandomPalette(3, 255),
                                                  RandomPalette(4, 256)};
  std::vector<TGIFColor> ramp;
  for (int i = 0; i < 256; i += 3) ramp.push_back({uint8_t(i), uint8_t(i), uint8_t(i ^ 1)});
  palettes.push_back(ramp);
  for (const std::vector<TGIFColor> &palette : palettes) {
    TPaletteLookup lookup(palette);
    TTestRandom random(uint32_t(palette.size()));
    for (int k = 0; k < 20000; ++k) {
      const int r = random.Next(256), g = random.Next(256), b = random.Next(256);
      ASSERT_EQ(lookup.Nearest(r, g, b), NearestByScan(palette, r, g, b))
          << palette.size() << " colours, " << r << "," << g << "," << b;
    }
  }
  EXPECT_THROW(TPaletteLookup({}), std::exception);
}

TEST(GIFStableDither, APixelMapsTheSameWhateverChangesAroundIt) {
  TPaletteLookup lookup(RandomPalette(9, 64));
  for (const int amplitude : {0, 6, 16}) {
    const TStableDither dither(amplitude);
    TBitmap a = GradientPicture(80, 60, 4, 5);
    TBitmap b = a;
    b.FillRect({10, 10, 40, 30}, RGBColor(250, 10, 10));
    std::vector<uint8_t> ia, ta, ib, tb;
    dither.Map(Picture(a), lookup, ia, ta);
    dither.Map(Picture(b), lookup, ib, tb);
    int differ = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 80; ++x) {
        const size_t i = size_t(y) * 80 + size_t(x);
        const bool inside = x >= 10 && x < 40 && y >= 10 && y < 30;
        if (!inside) {
          EXPECT_EQ(ia[i], ib[i]) << amplitude << " at " << x << "," << y;
        }
        differ += ia[i] != ib[i];
        // The index is the nearest to the target it reports.
        EXPECT_EQ(ia[i], NearestByScan(lookup.Palette(), ta[i * 3], ta[i * 3 + 1], ta[i * 3 + 2]));
      }
    EXPECT_GT(differ, 0);
  }
  // Without amplitude the target is the pixel itself; with one it spreads.
  const TRGBPicture flat = Picture([] {
    TBitmap p(64, 64);
    p.Fill(RGBColor(100, 100, 100));
    return p;
  }());
  std::vector<uint8_t> indices, targets;
  TStableDither(0).Map(flat, lookup, indices, targets);
  EXPECT_EQ(std::set<uint8_t>(targets.begin(), targets.end()), std::set<uint8_t>{100});
  TStableDither(16).Map(flat, lookup, indices, targets);
  EXPECT_GE(std::set<uint8_t>(targets.begin(), targets.end()).size(), 10u);
}

TEST(GIFInterFrame, OnlyTheChangedRectangleIsKeptAndTheRestShowsThrough) {
  const std::vector<TGIFColor> palette = {{0, 0, 0}, {200, 0, 0}, {0, 200, 0}, {10, 10, 10}};
  const int w = 8, h = 6;
  std::vector<uint8_t> indices(w * h, 0), targets(w * h * 3, 0);
  // Nothing shown yet: the whole frame changes.
  TFrameChange first = FindChange(w, h, indices, targets, palette, {}, 4, {0, 0});
  EXPECT_EQ(first.Left, 0);
  EXPECT_EQ(first.Width, w);
  EXPECT_EQ(first.Height, h);
  std::vector<uint8_t> canvas(w * h * 3, 0);
  DrawChange(first, palette, 4, w, canvas);
  // The same frame again changes nothing.
  EXPECT_TRUE(FindChange(w, h, indices, targets, palette, canvas, 4, {0, 0}).Empty());
  // Two pixels change: (2,1) to red, (5,3) to green; (4,2) to a colour
  // within the tolerance of what is shown.
  indices[1 * w + 2] = 1;
  targets[(1 * w + 2) * 3] = 200;
  indices[3 * w + 5] = 2;
  targets[(3 * w + 5) * 3 + 1] = 200;
  indices[2 * w + 4] = 3;
  for (int c = 0; c < 3; ++c) targets[(2 * w + 4) * 3 + c] = 10;
  const TFrameChange change = FindChange(w, h, indices, targets, palette, canvas, 4, {20, 20});
  EXPECT_EQ(change.Left, 2);
  EXPECT_EQ(change.Top, 1);
  EXPECT_EQ(change.Width, 4);
  EXPECT_EQ(change.Height, 3);
  const std::vector<uint8_t> expected = {1, 4, 4, 4, //
                                         4, 4, 4, 4, //
                                         4, 4, 4, 2};
  EXPECT_EQ(change.Indices, expected);
  // With no tolerance the near colour is sent too.
  const TFrameChange strict = FindChange(w, h, indices, targets, palette, canvas, 4, {0, 0});
  EXPECT_EQ(strict.Indices[1 * 4 + 2], 3);
  // A pixel whose source stands still needs the larger improvement: with
  // the source of (2,1) unchanged it stays as shown, the others go.
  std::vector<uint8_t> source(w * h * 3, 50), previous = source;
  previous[(3 * w + 5) * 3] = 52;
  previous[(2 * w + 4) * 3] = 60;
  const TFrameChange calm = FindChange(w, h, indices, targets, palette, canvas, 4, {0, 1000}, source, previous);
  EXPECT_EQ(calm.Left, 4);
  EXPECT_EQ(calm.Top, 2);
  EXPECT_EQ(calm.Indices, (std::vector<uint8_t>{3, 4, 4, 2}));
  DrawChange(change, palette, 4, w, canvas);
  EXPECT_EQ(canvas[(1 * w + 2) * 3], 200);
  EXPECT_EQ(canvas[(3 * w + 5) * 3 + 1], 200);
  EXPECT_EQ(canvas[(2 * w + 4) * 3], 0);
}

TEST(GIFInterFrame, UnderTheSamePaletteAPixelWhoseSourceIsAsBeforeStaysAsShown) {
  // One pixel, shown far from what its index means. Whether it is sent and
  // how it moved: source as before or not (by 1 level, drifting; by 3,
  // moving; by 9, moving far), palette the same as for the frame before or
  // not. Drifting pixels take the large tolerance, still ones the small.
  const std::vector<TGIFColor> palette = {{0, 0, 0}, {200, 200, 200}};
  const std::vector<uint8_t> indices = {1}, targets = {200, 200, 200}, canvas = {0, 0, 0};
  struct TCase {
    uint8_t Before;
    bool SamePalette;
    uint8_t Changed, Moving;
  };
  const TCase cases[] = {
      {100, true, 0, 0},  // exactly as before, same palette: stays
      {100, false, 1, 0}, // a new palette: weighed again as still (far off: sent)
      {101, true, 0, 0},  // drifting: weighed with the large tolerance (stays)
      {103, true, 1, 1},  // moved
      {109, true, 1, 2},  // moved far
  };
  const std::vector<uint8_t> source = {100, 100, 100};
  for (const TCase &c : cases) {
    const std::vector<uint8_t> previous = {c.Before, 100, 100};
    TChangeInput in = ChangeInputOf(1, 1, indices, targets, palette, canvas, {4, 4, 0.3f, 400}, source, previous);
    in.SamePalette = c.SamePalette;
    uint8_t changed = 9, moving = 9;
    MarkChanges(in, 0, 1, &changed, &moving);
    EXPECT_EQ(changed, c.Changed) << int(c.Before) << " " << c.SamePalette;
    EXPECT_EQ(moving, c.Moving) << int(c.Before) << " " << c.SamePalette;
  }
}

TEST(GIFInterFrame, PixelsThatMovedALittleTakeTheNearTolerance) {
  // One pixel shown 10 levels a channel off the colour its index means
  // exactly (a distance of about 17): whether it is sent, by how its source
  // moved (by 3 levels: a little; by 9: far) and the Near tolerance.
  const std::vector<TGIFColor> palette = {{0, 0, 0}, {200, 200, 200}};
  const std::vector<uint8_t> indices = {1}, targets = {200, 200, 200}, canvas = {190, 190, 190};
  const std::vector<uint8_t> source = {100, 100, 100};
  struct TCase {
    uint8_t Before;
    float Near;
    uint8_t Changed;
  };
  const TCase cases[] = {
      {103, 0, 1},  // a little, Moving (4) alone: sent
      {103, 3, 1},  // a little, Near below Moving: Moving
      {103, 20, 0}, // a little, Near 20: stays
      {109, 0, 1},  // far: sent
      {109, 20, 1}, // far: Near does not apply
  };
  for (const TCase &c : cases) {
    TChangeTolerance tolerance{4, 4, 0.3f, 0};
    tolerance.Near = c.Near;
    const std::vector<uint8_t> previous = {c.Before, 100, 100};
    const TChangeInput in = ChangeInputOf(1, 1, indices, targets, palette, canvas, tolerance, source, previous);
    uint8_t changed = 9, moving = 9;
    MarkChanges(in, 0, 1, &changed, &moving);
    EXPECT_EQ(changed, c.Changed) << int(c.Before) << " near " << c.Near;
  }
}

TEST(GIFInterFrame, APixelStillAsItCameTakesTheStillTolerance) {
  // Denoised pictures: the pixel's denoised source moved by 9 levels, but
  // as it came it moved by the row's raw change. Still there (by less than
  // 2 levels), it takes the still tolerance and stays; moved there, it is
  // weighed as moving and sent. Without the raw pictures it moves.
  const std::vector<TGIFColor> palette = {{0, 0, 0}, {200, 200, 200}};
  const std::vector<uint8_t> indices = {1}, targets = {200, 200, 200}, canvas = {190, 190, 190};
  const std::vector<uint8_t> source = {100, 100, 100}, previous = {109, 100, 100};
  struct TCase {
    int RawChange; // -1: no raw pictures
    uint8_t Changed, Moving;
  };
  const TCase cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 2}, {-1, 1, 2}};
  for (const TCase &c : cases) {
    TChangeInput in = ChangeInputOf(1, 1, indices, targets, palette, canvas, {4, 20, 0, 0}, source, previous);
    const std::vector<uint8_t> rawNow = {50, 50, 50}, rawBefore = {uint8_t(50 + std::max(c.RawChange, 0)), 50, 50};
    if (c.RawChange >= 0) {
      in.RawSource = rawNow.data();
      in.RawPrevious = rawBefore.data();
    }
    uint8_t changed = 9, moving = 9;
    MarkChanges(in, 0, 1, &changed, &moving);
    EXPECT_EQ(changed, c.Changed) << "raw change " << c.RawChange;
    EXPECT_EQ(moving, c.Moving) << "raw change " << c.RawChange;
  }
}

TEST(GIFInterFrame, ScatteredChangesStayAsShownAndGatheredOnesAreSent) {
  // Changed pixels on a 10 x 10 picture, and which of them a frame keeps
  // when each needs 4 (or 3) other changes in the 5 x 5 pixels around.
  // Marked in one band and in two (split at row 5): the same, as the
  // neighbours of a band's rows lie in the band next to it.
  struct TCase {
    const char *Name;
    std::vector<std::pair<int, int>> Changed; // x, y
    int Least;
    size_t Kept;
  };
  const TCase cases[] = {
      {"a lone pixel", {{4, 4}}, 4, 0},
      {"two pixels 3 apart", {{1, 1}, {4, 1}}, 1, 0},
      {"two pixels 2 apart", {{1, 1}, {3, 1}}, 1, 2},
      {"2 x 2 across the bands, 4 needed", {{4, 4}, {5, 4}, {4, 5}, {5, 5}}, 4, 0},
      {"2 x 2 across the bands, 3 needed", {{4, 4}, {5, 4}, {4, 5}, {5, 5}}, 3, 4},
      {"3 x 3 in a corner", {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}, 4, 9},
      {"a line of 5 down across the bands (the ends see 2)", {{7, 3}, {7, 4}, {7, 5}, {7, 6}, {7, 7}}, 3, 3},
  };
  constexpr int kSide = 10;
  for (const TCase &c : cases) {
    std::vector<uint8_t> changed(kSide * kSide, 0);
    for (const auto &[x, y] : c.Changed) changed[size_t(y * kSide + x)] = 1;
    std::vector<uint8_t> whole(changed.size(), 9), banded(changed.size(), 9);
    KeepGatheredChanges(changed.data(), kSide, kSide, 0, kSide, c.Least, whole.data());
    KeepGatheredChanges(changed.data(), kSide, kSide, 0, 5, c.Least, banded.data());
    KeepGatheredChanges(changed.data(), kSide, kSide, 5, kSide, c.Least, banded.data());
    EXPECT_EQ(size_t(std::count(whole.begin(), whole.end(), 1)), c.Kept) << c.Name;
    EXPECT_EQ(std::count(whole.begin(), whole.end(), 1) + std::count(whole.begin(), whole.end(), 0), kSide * kSide)
        << c.Name;
    for (size_t i = 0; i < changed.size(); ++i) EXPECT_LE(whole[i], changed[i]) << c.Name << " pixel " << i;
    EXPECT_EQ(banded, whole) << c.Name;
  }
}
