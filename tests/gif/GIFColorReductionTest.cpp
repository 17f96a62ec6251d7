// Colour reduction mode 8: the octree palette, the nearest-entry search and
// serpentine Floyd-Steinberg.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>

#include "gif/GIFColorLookup.h"
#include "gif/GIFColorReduction.h"
#include "gif/GIFDither.h"
#include "gif/GIFKernels.h"
#include "gif/GIFQuantizer.h"
#include "tests/gif/GifTestSupport.h"

namespace {

int BruteForceNearest(const std::vector<TGIFColor> &palette, int r, int g, int b) {
  int best = 0;
  long bestDistance = -1;
  for (size_t i = 0; i < palette.size(); ++i) {
    const long d = long(palette[i].Red - r) * (palette[i].Red - r) + long(palette[i].Green - g) * (palette[i].Green - g) +
                   long(palette[i].Blue - b) * (palette[i].Blue - b);
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = int(i);
    }
  }
  return best;
}

TBitmap Solid(int width, int height, TColor color) {
  TBitmap picture(width, height);
  picture.Fill(color);
  return picture;
}

TIndexedPicture Mode8(const TBitmap &picture) {
  return ReduceColors(picture, TColorReduction::rmQuantizeWindows, TDitherMode::dmFloydSteinberg, 8);
}

// Depth-first order of the octree: colours compared bit plane by bit plane
// from the top, red before green before blue in each plane.
uint32_t OctreeOrder(TGIFColor c) {
  uint32_t key = 0;
  for (int bit = 7; bit >= 0; --bit)
    key = key << 3 | uint32_t((c.Red >> bit) & 1) << 2 | uint32_t((c.Green >> bit) & 1) << 1 | ((c.Blue >> bit) & 1);
  return key;
}

TEST(GIFColorReduction, OneColorPictureLeadsThePaletteAfterTheStaticColors) {
  struct Case {
    TColor color;
    int expectedIndex;
  };
  // An exact static colour wins the tie against its copy at index 20.
  for (const Case c : {Case{RGBColor(17, 99, 200), 20}, Case{RGBColor(255, 0, 0), 13}, Case{RGBColor(0, 0, 0), 0},
                       Case{RGBColor(166, 202, 240), 9}}) {
    const TIndexedPicture reduced = Mode8(Solid(13, 7, c.color));
    ASSERT_EQ(reduced.Palette.size(), 256u);
    EXPECT_TRUE(std::equal(kStaticColors.begin(), kStaticColors.end(), reduced.Palette.begin()));
    EXPECT_EQ(reduced.Palette[20], (TGIFColor{RedOf(c.color), GreenOf(c.color), BlueOf(c.color)}));
    for (size_t i = 21; i < 256; ++i) EXPECT_EQ(reduced.Palette[i], TGIFColor{}) << i;
    EXPECT_EQ(reduced.Pixels, std::vector<uint8_t>(13 * 7, uint8_t(c.expectedIndex)));
  }
}

TEST(GIFColorReduction, ColorsDifferingInTheLowTwoBitsShareALeaf) {
  TBitmap picture(4, 1);
  picture.SetPixel(0, 0, RGBColor(100, 100, 100));
  picture.SetPixel(1, 0, RGBColor(103, 101, 102));
  picture.SetPixel(2, 0, RGBColor(101, 103, 100));
  picture.SetPixel(3, 0, RGBColor(104, 100, 100)); // bit 2 of red: a leaf of its own
  TColorQuantizer quantizer(236, 6);
  quantizer.ProcessPicture(picture);
  // Sums divided by the count, truncated: 304/3, 304/3, 302/3.
  EXPECT_EQ(quantizer.ColorTable(), (std::vector<TGIFColor>{{101, 101, 100}, {104, 100, 100}}));
}

TEST(GIFColorReduction, ReducesTheDeepestNodeMadeLastFirst) {
  // 232 colours on the corners of a coarse grid, each alone under its
  // level-5 node; then A1, B1, A2, B2, C: A and B pairs share a level-5
  // node each. C makes the 237th leaf. The level-5 node made last is C's (one
  // child: no leaf is saved), then B's, whose two leaves merge.
  std::vector<TGIFColor> order;
  for (int k = 0; k < 232; ++k) order.push_back({uint8_t(k % 8 * 32), uint8_t(k / 8 % 8 * 32), uint8_t(k / 64 * 32)});
  const TGIFColor a1{8, 0, 0}, a2{12, 0, 0}, b1{8, 8, 0}, b2{8, 12, 0}, c{16, 0, 0};
  for (TGIFColor x : {a1, b1, a2, b2, c}) order.push_back(x);
  TBitmap picture(int(order.size()), 2);
  for (size_t i = 0; i < order.size(); ++i) {
    picture.SetPixel(int(i), 0, RGBColor(order[i].Red, order[i].Green, order[i].Blue));
    picture.SetPixel(int(i), 1, RGBColor(order[i].Red, order[i].Green, order[i].Blue));
  }
  TColorQuantizer quantizer(236, 6);
  quantizer.ProcessPicture(picture);
  EXPECT_EQ(quantizer.LeafCount(), 236);

  std::vector<TGIFColor> expected(order.begin(), order.begin() + 232);
  for (TGIFColor x : {a1, a2, c}) expected.push_back(x);
  expected.push_back({8, 10, 0}); // B1 and B2 averaged
  std::stable_sort(expected.begin(), expected.end(),
                   [](TGIFColor l, TGIFColor r) { return OctreeOrder(l) < OctreeOrder(r); });
  EXPECT_EQ(quantizer.ColorTable(), expected);
}

TEST(GIFColorReduction, WholePicturesQuantizeAsPixelByPixel) {
  // ProcessPicture folds pixels of a known path together; feeding the same
  // pixels one by one must build the same tree, for every size limit and
  // depth, and for pictures fed one after another into one tree.
  const std::vector<TBitmap> pictures = {GradientPicture(97, 61, 5, 60), GradientPicture(64, 48, 9, 4),
                                         Solid(5, 3, RGBColor(9, 200, 17))};
  for (const auto &[colors, bits] : {std::pair{236, 6}, {16, 6}, {1, 6}, {256, 8}, {7, 3}}) {
    TColorQuantizer whole(colors, bits), single(colors, bits);
    for (const TBitmap &picture : pictures) {
      whole.ProcessPicture(picture);
      for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
          const TColor c = picture.Pixel(x, y);
          single.AddColor(RedOf(c), GreenOf(c), BlueOf(c));
        }
      EXPECT_EQ(whole.ColorTable(), single.ColorTable()) << colors << " colours, " << bits << " bits";
      EXPECT_EQ(whole.LeafCount(), single.LeafCount());
    }
  }
}

TEST(GIFColorReduction, BusyPicturesStayWithin236Colors) {
  const TIndexedPicture reduced = Mode8(GradientPicture(97, 61, 5, 60));
  ASSERT_EQ(reduced.Palette.size(), 256u);
  // A picture this busy fills every slot; leaves are distinct colours.
  std::vector<TGIFColor> leaves(reduced.Palette.begin() + 20, reduced.Palette.end());
  std::sort(leaves.begin(), leaves.end(), [](TGIFColor l, TGIFColor r) { return OctreeOrder(l) < OctreeOrder(r); });
  EXPECT_EQ(std::adjacent_find(leaves.begin(), leaves.end()), leaves.end());
  EXPECT_TRUE(std::is_sorted(reduced.Palette.begin() + 20, reduced.Palette.end(),
                             [](TGIFColor l, TGIFColor r) { return OctreeOrder(l) < OctreeOrder(r); }));
}

// Runs a check once with each instruction set this processor offers.
template <class Check> void ForEachKernelSet(Check check) {
  const TKernelSet active = ActiveKernelSet();
  for (TKernelSet set : SupportedKernelSets()) {
    SCOPED_TRACE(KernelSetName(set));
    SetActiveKernelSet(set);
    check();
  }
  SetActiveKernelSet(active);
}

TEST(GIFColorReduction, NearestEntryAgreesWithBruteForce) {
  std::mt19937 random(11);
  auto byte = [&] { return uint8_t(random() % 256); };
  std::vector<std::vector<TGIFColor>> palettes;
  // A real mode 8 palette (static colours, picture colours, black tail).
  palettes.push_back(QuantizeWindowsPalette(GradientPicture(64, 48, 3)));
  // Random colours with duplicates, a tight cluster, and tiny palettes.
  std::vector<TGIFColor> random256;
  for (int i = 0; i < 256; ++i) random256.push_back(i % 5 == 4 ? random256[size_t(i / 2)] : TGIFColor{byte(), byte(), byte()});
  palettes.push_back(random256);
  std::vector<TGIFColor> cluster;
  for (int i = 0; i < 200; ++i) cluster.push_back({uint8_t(120 + i % 7), uint8_t(60 + i % 11), uint8_t(200 + i % 3)});
  palettes.push_back(cluster);
  palettes.push_back({{0, 0, 0}, {255, 255, 255}});
  palettes.push_back({{77, 77, 77}});
  palettes.push_back({{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {0, 1, 1}}); // ties everywhere

  for (size_t p = 0; p < palettes.size(); ++p) {
    TColorLookup lookup(palettes[p]);
    int mismatches = 0;
    auto check = [&](int r, int g, int b) {
      const int expected = BruteForceNearest(palettes[p], r, g, b);
      if (lookup.Nearest(r, g, b) != expected && ++mismatches <= 5)
        ADD_FAILURE() << "palette " << p << " colour " << r << "," << g << "," << b << ": " << lookup.Nearest(r, g, b)
                      << " instead of " << expected;
    };
    for (int r = 0; r < 256; r += 7)
      for (int g = 0; g < 256; g += 7)
        for (int b = 0; b < 256; b += 7) check(r, g, b);
    for (int i = 0; i < 20000; ++i) check(byte(), byte(), byte());
    for (const TGIFColor &c : palettes[p]) check(c.Red, c.Green, c.Blue);
  }
}

TEST(GIFColorReduction, EveryColourOfACellGetsTheBruteForceAnswer) {
  // The lookup leaves out entries that cannot win anywhere in a cell; a
  // wrong exclusion shows as a colour of that cell mapped elsewhere. Every
  // colour of many cells of each size, for palettes whose entries sit on
  // and around cell borders, repeat each other, tie, or lie far away.
  std::mt19937 random(5);
  auto byte = [&] { return int(random() % 256); };
  std::vector<std::vector<TGIFColor>> palettes;
  std::vector<TGIFColor> borders;
  for (int i = 0; i < 256; ++i) {
    const int r = (byte() & ~7) + int(random() % 3) - 1, g = (byte() & ~15) + int(random() % 3) - 1;
    borders.push_back({uint8_t(std::clamp(r, 0, 255)), uint8_t(std::clamp(g, 0, 255)), uint8_t(byte())});
  }
  palettes.push_back(borders);
  std::vector<TGIFColor> doubled;
  for (int i = 0; i < 128; ++i) doubled.push_back({uint8_t(byte()), uint8_t(byte()), uint8_t(byte())});
  for (int i = 0; i < 128; ++i) doubled.push_back(doubled[size_t(127 - i)]);
  palettes.push_back(doubled);
  palettes.push_back(QuantizeWindowsPalette(GradientPicture(64, 48, 8, 80)));
  palettes.push_back({{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {0, 1, 1}, {255, 255, 255}, {254, 255, 255}});
  palettes.push_back({{255, 0, 0}, {0, 0, 255}});
  // (12,12,12) covers the cell 8..15 within 48, and (4,4,4), exactly 48 from
  // it, ties with it at (8,8,8) and wins there on its lower index; the
  // corners of 0..15 make the larger cells too full to answer alone.
  std::vector<TGIFColor> coverTie = {{4, 4, 4}, {12, 12, 12}};
  for (int corner = 0; corner < 8; ++corner)
    coverTie.push_back({uint8_t(corner & 4 ? 15 : 0), uint8_t(corner & 2 ? 15 : 0), uint8_t(corner & 1 ? 15 : 0)});
  palettes.push_back(coverTie);
  // Cells of 8 and 16 levels, each inside cells of every larger size; the
  // corners of the colour cube, where the tied palette ties, among them.
  std::vector<std::array<int, 4>> cells = {{0, 0, 0, 8}, {8, 8, 8, 8}, {0, 0, 0, 16}, {248, 248, 248, 8}, {240, 240, 240, 16}};
  for (int i = 0; i < 24; ++i) {
    const int size = 8 << (i % 2);
    cells.push_back({byte() & -size, byte() & -size, byte() & -size, size});
  }
  ForEachKernelSet([&] {
    for (size_t p = 0; p < palettes.size(); ++p) {
      TColorLookup lookup(palettes[p]);
      int mismatches = 0;
      for (const auto &[r0, g0, b0, size] : cells)
        for (int r = r0; r < r0 + size; ++r)
          for (int g = g0; g < g0 + size; ++g)
            for (int b = b0; b < b0 + size; ++b)
              if (lookup.Nearest(r, g, b) != BruteForceNearest(palettes[p], r, g, b) && ++mismatches <= 3)
                ADD_FAILURE() << "palette " << p << " colour " << r << "," << g << "," << b;
    }
  });
}

// The error diffusion written out plainly, one channel at a time, with the
// palette searched entry by entry.
std::vector<uint8_t> ReferenceFloydSteinberg(const TBitmap &picture, const std::vector<TGIFColor> &palette) {
  const int w = picture.Width(), h = picture.Height();
  std::vector<uint8_t> out(size_t(w) * size_t(h));
  std::vector<int> errors[3];
  for (auto &e : errors) e.assign(size_t(w) + 2, 0);
  int direction = 1, pos = 0;
  for (int y = 0; y < h; ++y) {
    int current[3] = {0, 0, 0}, below[3] = {0, 0, 0}, belowPrevious[3] = {0, 0, 0};
    for (int i = 0; i < w; ++i) {
      const int x = direction > 0 ? i : w - 1 - i;
      const TColor input = picture.Pixel(x, y);
      const int in[3] = {RedOf(input), GreenOf(input), BlueOf(input)};
      int v[3];
      for (int c = 0; c < 3; ++c) v[c] = std::clamp(in[c] + (errors[c][size_t(pos)] + current[c] + 8) / 16, 0, 255);
      const int index = BruteForceNearest(palette, v[0], v[1], v[2]);
      out[size_t(y) * size_t(w) + size_t(x)] = uint8_t(index);
      const int chosen[3] = {palette[size_t(index)].Red, palette[size_t(index)].Green, palette[size_t(index)].Blue};
      for (int c = 0; c < 3; ++c) {
        const int err = v[c] - chosen[c];
        if (err == 0) {
          current[c] = 0;
          continue;
        }
        errors[c][size_t(pos)] = belowPrevious[c] + 3 * err;
        belowPrevious[c] = below[c] + 5 * err;
        below[c] = err;
        current[c] = 7 * err;
      }
      pos += direction;
    }
    for (int c = 0; c < 3; ++c) errors[c][size_t(pos)] = belowPrevious[c];
    direction = -direction;
    pos = direction > 0 ? 0 : w + 1;
  }
  return out;
}

TEST(GIFColorReduction, FloydSteinbergRunsRowsBackAndForth) {
  // Worked by hand with a black and white palette: row 0 is grey 100; row 1
  // (0, 0, 128) is taken from the right, so its 128 meets no error and
  // turns white, and the error it leaves keeps the other two black. Taken
  // from the left, the same row would come out all black.
  const std::vector<TGIFColor> blackWhite = {{0, 0, 0}, {255, 255, 255}};
  TBitmap picture(3, 2);
  picture.FillRect({0, 0, 3, 1}, RGBColor(100, 100, 100));
  picture.SetPixel(2, 1, RGBColor(128, 128, 128));
  const TIndexedPicture mapped = MapToPalette(picture, blackWhite, TDitherMode::dmFloydSteinberg);
  EXPECT_EQ(mapped.Pixels, (std::vector<uint8_t>{0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(ReferenceFloydSteinberg(picture, blackWhite), mapped.Pixels);

  TColorLookup lookup(blackWhite);
  TFloydSteinbergDitherer ditherer(3, lookup);
  for (int x = 0; x < 3; ++x) {
    EXPECT_EQ(ditherer.Column(), x);
    ditherer.Dither(100, 100, 100);
  }
  ditherer.NextLine();
  EXPECT_EQ(ditherer.Direction(), -1);
  EXPECT_EQ(ditherer.Column(), 2);
  EXPECT_EQ(ditherer.Dither(128, 128, 128), 1);
  EXPECT_EQ(ditherer.Column(), 1);
}

TEST(GIFColorReduction, ReductionMatchesThePlainStatementOfTheRules) {
  ForEachKernelSet([] {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      const TBitmap picture = GradientPicture(int(17 + seed * 9), int(5 + seed * 3), seed, int(seed * 8));
      const TIndexedPicture reduced = Mode8(picture);
      EXPECT_EQ(reduced.Palette, QuantizeWindowsPalette(picture));
      EXPECT_EQ(ReferenceFloydSteinberg(picture, reduced.Palette), reduced.Pixels) << "seed " << seed;
    }
  });
}

TEST(GIFColorReduction, FarAndTiedPalettesMapAsTheRulesSay) {
  // Palettes whose nearest entry can lie more than 255 levels away (where
  // 16-bit distances saturate), that tie everywhere, or that hold one
  // colour many times over.
  std::vector<TGIFColor> repeated(200, TGIFColor{10, 200, 30});
  repeated[150] = {240, 20, 20};
  const std::vector<std::vector<TGIFColor>> palettes = {
      {{77, 77, 77}},
      {{0, 0, 0}, {255, 255, 255}},
      {{255, 0, 0}, {0, 0, 255}},
      {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {0, 1, 1}},
      repeated,
  };
  const TBitmap picture = GradientPicture(45, 23, 7, 90);
  ForEachKernelSet([&] {
    for (size_t p = 0; p < palettes.size(); ++p)
      EXPECT_EQ(MapToPalette(picture, palettes[p], TDitherMode::dmFloydSteinberg).Pixels,
                ReferenceFloydSteinberg(picture, palettes[p]))
          << "palette " << p;
  });
}

TEST(GIFColorReduction, MirroredPictureIsNotSimplyMirrored) {
  // Odd rows are taken from the right, so a mirrored input meets its errors
  // in another order.
  const TBitmap picture = GradientPicture(31, 9, 3, 40);
  TBitmap mirrored(picture.Width(), picture.Height());
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) mirrored.SetPixel(picture.Width() - 1 - x, y, picture.Pixel(x, y));
  const TIndexedPicture reduced = Mode8(picture);
  const TIndexedPicture reducedMirror = MapToPalette(mirrored, reduced.Palette, TDitherMode::dmFloydSteinberg);
  const size_t w = size_t(picture.Width());
  std::vector<uint8_t> unmirrored(reducedMirror.Pixels.size());
  for (size_t i = 0; i < unmirrored.size(); ++i) unmirrored[i] = reducedMirror.Pixels[i / w * w + (w - 1 - i % w)];
  EXPECT_NE(unmirrored, reduced.Pixels);
  EXPECT_EQ(ReferenceFloydSteinberg(mirrored, reduced.Palette), reducedMirror.Pixels);
}

TEST(GIFColorReduction, EveryTrueColorFormatReducesAlike) {
  const TBitmap picture = GradientPicture(40, 30, 9, 0);
  TBitmap wide(40, 30, TPixelFormat::pf32bit);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) wide.SetPixel(x, y, picture.Pixel(x, y));
  const TIndexedPicture a = Mode8(picture), b = Mode8(wide);
  EXPECT_EQ(a.Pixels, b.Pixels);
  EXPECT_EQ(a.Palette, b.Palette);
  // 16-bit pictures are widened first and so reduce as their widened copy.
  TBitmap narrow(40, 30, TPixelFormat::pf16bit), widened(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      narrow.SetPixel(x, y, picture.Pixel(x, y));
      widened.SetPixel(x, y, narrow.Pixel(x, y));
    }
  EXPECT_EQ(Mode8(narrow).Pixels, Mode8(widened).Pixels);
}

TEST(GIFColorReduction, OtherModesKeepToTheirPalettes) {
  const TBitmap picture = GradientPicture(33, 21, 4);
  const TIndexedPicture windows = ReduceColors(picture, TColorReduction::rmWindows20, TDitherMode::dmNearest, 8);
  EXPECT_EQ(windows.Palette, std::vector<TGIFColor>(kStaticColors.begin(), kStaticColors.end()));
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 33; ++x) {
      const TColor c = picture.Pixel(x, y);
      EXPECT_EQ(windows.Pixels[size_t(y * 33 + x)], BruteForceNearest(windows.Palette, RedOf(c), GreenOf(c), BlueOf(c)));
    }
  for (int bits : {1, 4, 8}) {
    const TIndexedPicture quantized = ReduceColors(picture, TColorReduction::rmQuantize, TDitherMode::dmFloydSteinberg, bits);
    EXPECT_LE(quantized.Palette.size(), size_t(1) << bits);
    EXPECT_LT(*std::max_element(quantized.Pixels.begin(), quantized.Pixels.end()), quantized.Palette.size());
  }
  EXPECT_THROW(ReduceColors(picture, TColorReduction::rmNone, TDitherMode::dmNearest, 8), std::exception);
  EXPECT_THROW(ReduceColors(picture, TColorReduction::rmQuantizeWindows, TDitherMode::dmBurkes, 8), std::exception);
}

TEST(GIFColorReduction, ABatchReducesEachPictureAsAlone) {
  // Pictures of several sizes and formats in one batch: those of one size
  // are mapped together, four at a time, whatever the instruction set.
  std::vector<TBitmap> pictures;
  for (uint32_t i = 0; i < 7; ++i) pictures.push_back(GradientPicture(29, 13, i + 1, int(i * 10)));
  pictures.push_back(GradientPicture(40, 7, 50));
  TBitmap wide(29, 13, TPixelFormat::pf32bit), narrow(29, 13, TPixelFormat::pf16bit), indexed(5, 4, TPixelFormat::pf8bit);
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 29; ++x) {
      wide.SetPixel(x, y, pictures[2].Pixel(x, y));
      narrow.SetPixel(x, y, pictures[3].Pixel(x, y));
    }
  indexed.Palette()[1] = {10, 20, 30, 0};
  indexed.ScanLine(2)[3] = 1;
  pictures.insert(pictures.begin() + 3, wide);
  pictures.insert(pictures.begin() + 6, narrow);
  pictures.push_back(indexed);
  pictures.push_back(TBitmap());
  pictures.push_back(GradientPicture(40, 7, 51));
  // Rows shorter than a vector's reach, and one just long enough for it,
  // in both pixel widths.
  for (int width : {1, 5, 6}) {
    pictures.push_back(GradientPicture(width, 3, 60 + uint32_t(width)));
    TBitmap four(width, 3, TPixelFormat::pf32bit);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < width; ++x) four.SetPixel(x, y, pictures.back().Pixel(x, y));
    pictures.push_back(four);
  }
  for (TDitherMode dither : {TDitherMode::dmFloydSteinberg, TDitherMode::dmNearest}) {
    ForEachKernelSet([&] {
      std::vector<TReductionJob> jobs(pictures.size());
      for (size_t i = 0; i < pictures.size(); ++i) jobs[i].Picture = &pictures[i];
      ReduceForGIF(jobs, TColorReduction::rmQuantizeWindows, dither, 8);
      for (size_t i = 0; i < pictures.size(); ++i) {
        const TIndexedPicture alone = ReduceForGIF(pictures[i], TColorReduction::rmQuantizeWindows, dither, 8);
        EXPECT_FALSE(jobs[i].Error) << i;
        EXPECT_EQ(jobs[i].Result.Width, alone.Width) << i;
        EXPECT_EQ(jobs[i].Result.Palette, alone.Palette) << i;
        EXPECT_EQ(jobs[i].Result.Pixels, alone.Pixels) << i;
        if (dither == TDitherMode::dmFloydSteinberg && (pictures[i].PixelFormat() == TPixelFormat::pf24bit ||
                                                          pictures[i].PixelFormat() == TPixelFormat::pf32bit)) {
          EXPECT_EQ(jobs[i].Result.Pixels, ReferenceFloydSteinberg(pictures[i], alone.Palette)) << i;
        }
      }
    });
  }
  // A failure reaches every picture it concerns, as its own exception.
  std::vector<TReductionJob> jobs(3);
  for (size_t i = 0; i < 3; ++i) jobs[i].Picture = &pictures[i];
  ReduceForGIF(jobs, TColorReduction::rmQuantizeWindows, TDitherMode::dmBurkes, 8);
  for (const TReductionJob &job : jobs) {
    ASSERT_TRUE(job.Error);
    EXPECT_THROW(std::rethrow_exception(job.Error), std::exception);
    EXPECT_TRUE(job.Result.Pixels.empty());
  }
}

} // namespace

