// Lossy LZW: the test reader decodes exactly the indices the encoder
// reports, and every pixel stays within what the tolerance allows.
#include <gtest/gtest.h>

#include <cmath>

#include "gif/GIFLZW.h"
#include "gif/GIFLossyLZW.h"
#include "gif/GIFQualityPalette.h"
#include "gif/GIFStream.h"
#include "gif/GIFWriter.h"
#include "tests/gif/GifTestSupport.h"

namespace {

// A palette of gradually changing colours and a noisy picture over it:
// neighbouring indices have near colours, so there is room for loss.
struct TFixture {
  int Width, Height;
  std::vector<TGIFColor> Palette;
  std::vector<uint8_t> Indices, Targets, Shown;
};

TFixture MakeFixture(int width, int height, uint32_t seed, int transparentShare) {
  TFixture f{width, height, {}, {}, {}, {}};
  for (int i = 0; i < 255; ++i) f.Palette.push_back({uint8_t(i), uint8_t(255 - i), uint8_t((i * 7) % 256)});
  TTestRandom random(seed);
  const size_t pixels = size_t(width) * size_t(height);
  for (size_t i = 0; i < pixels; ++i) {
    const int x = int(i % size_t(width));
    int index = std::clamp(x * 250 / std::max(width, 1) + random.Next(7) - 3, 0, 254);
    const TGIFColor c = f.Palette[size_t(index)];
    // The colour meant: near the index's colour.
    f.Targets.push_back(uint8_t(std::clamp(c.Red + random.Next(5) - 2, 0, 255)));
    f.Targets.push_back(uint8_t(std::clamp(c.Green + random.Next(5) - 2, 0, 255)));
    f.Targets.push_back(c.Blue);
    // What is shown: sometimes a colour of the palette, sometimes not.
    const TGIFColor s = f.Palette[size_t(std::clamp(index + random.Next(3) - 1, 0, 254))];
    f.Shown.insert(f.Shown.end(), {s.Red, s.Green, uint8_t(random.Next(4) ? s.Blue : 17)});
    if (random.Next(100) < transparentShare) index = 255;
    f.Indices.push_back(uint8_t(index));
  }
  return f;
}

TLossyLZWInput InputOf(const TFixture &f, float tolerance) {
  TLossyLZWInput in;
  in.Bits = 8;
  in.Width = f.Width;
  in.Height = f.Height;
  in.Indices = f.Indices.data();
  in.Targets = f.Targets.data();
  in.Shown = f.Shown.data();
  in.Palette = &f.Palette;
  in.TransparentIndex = 255;
  in.Tolerance = tolerance;
  return in;
}

// The weighted distance of what a pixel shows (its index's colour, or the
// shown colour under the transparent index) from the colour meant.
int ErrorOf(const TFixture &f, size_t i, int index) {
  const uint8_t *t = &f.Targets[i * 3];
  const TGIFColor c = index == 255 ? TGIFColor{f.Shown[i * 3], f.Shown[i * 3 + 1], f.Shown[i * 3 + 2]}
                                   : f.Palette[size_t(index)];
  return WeightedDistance(c, {t[0], t[1], t[2]});
}

} // namespace

TEST(GIFLossyLZW, DecodesToTheRecordedIndicesWithinTheTolerance) {
  struct TCase {
    int Width, Height, TransparentShare;
    float Tolerance;
  };
  const TCase cases[] = {{1, 1, 0, 0},    {37, 5, 0, 0},     {200, 150, 0, 0},   {200, 150, 30, 0},
                         {200, 150, 0, 4}, {200, 150, 30, 9}, {640, 100, 10, 20}, {3, 400, 50, 40}};
  TLossyLZWEncoder encoder; // used again for every case, as the quality path does
  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height << " tolerance " << c.Tolerance);
    const TFixture f = MakeFixture(c.Width, c.Height, uint32_t(c.Width * 7 + c.Height), c.TransparentShare);
    std::vector<uint8_t> coded;
    const std::vector<uint8_t> block = encoder.Encode(InputOf(f, c.Tolerance), coded);
    ASSERT_EQ(coded.size(), f.Indices.size());
    EXPECT_EQ(DecodeImageData(block, c.Width, c.Height), coded);
    int changed = 0;
    for (size_t i = 0; i < coded.size(); ++i) {
      if (coded[i] == f.Indices[i]) continue;
      ++changed;
      if (f.Indices[i] == 255) {
        // A transparent pixel may only take the very colour shown there.
        const TGIFColor c2 = f.Palette[coded[i]];
        EXPECT_TRUE(c2.Red == f.Shown[i * 3] && c2.Green == f.Shown[i * 3 + 1] && c2.Blue == f.Shown[i * 3 + 2])
            << "pixel " << i;
      } else {
        const float limit = std::sqrt(float(ErrorOf(f, i, f.Indices[i]))) + c.Tolerance;
        EXPECT_LE(float(ErrorOf(f, i, coded[i])), limit * limit + 0.5f) << "pixel " << i;
      }
    }
    if (c.Tolerance == 0) {
      // Without loss, a pixel only takes what shows the colour meant at
      // least as well.
      for (size_t i = 0; i < coded.size(); ++i)
        if (f.Indices[i] != 255) {
          EXPECT_LE(ErrorOf(f, i, coded[i]), ErrorOf(f, i, f.Indices[i]));
        }
    }
    if (c.Tolerance >= 9) {
      EXPECT_GT(changed, 0);
    }
  }
}

TEST(GIFLossyLZW, LossBuysShorterData) {
  const TFixture f = MakeFixture(320, 240, 5, 20);
  TLossyLZWEncoder encoder;
  std::vector<uint8_t> coded;
  size_t previous = SIZE_MAX;
  for (const float tolerance : {0.0f, 5.0f, 15.0f, 40.0f}) {
    const size_t size = encoder.Encode(InputOf(f, tolerance), coded).size();
    EXPECT_LT(size, previous) << "tolerance " << tolerance;
    previous = size;
  }
}

TEST(GIFLossyLZW, WithoutAPaletteItIsPlainLZWAsTheWriterCodes) {
  // The same data as the Standard path's encoder gives, for a full table
  // too (the clear code after code 4094).
  TTestRandom random(3);
  std::vector<uint8_t> pixels(300 * 200);
  for (uint8_t &p : pixels) p = uint8_t(random.Next(256));
  TLossyLZWInput in;
  in.Bits = 8;
  in.Width = 300;
  in.Height = 200;
  in.Indices = pixels.data();
  TLossyLZWEncoder lossy;
  std::vector<uint8_t> coded;
  const std::vector<uint8_t> block = lossy.Encode(in, coded);
  EXPECT_EQ(coded, pixels);
  TGIFMemoryStream stream;
  TLZWEncoder plain;
  plain.Encode(stream, pixels.data(), 300, 200, false, 8, 256);
  EXPECT_EQ(block, stream.Bytes());
}

TEST(GIFLossyLZW, RefusesIndicesOutsideTheTable) {
  const std::vector<uint8_t> pixels = {0, 1, 4};
  TLossyLZWInput in;
  in.Bits = 2;
  in.Width = 3;
  in.Height = 1;
  in.Indices = pixels.data();
  TLossyLZWEncoder encoder;
  std::vector<uint8_t> coded;
  EXPECT_THROW(encoder.Encode(in, coded), std::exception);
}

TEST(GIFLossyLZW, TheRelativeToleranceOnlyForPixelsThatMovedFar) {
  // Every pixel means red 104; index 0 (red 100) shows it better than
  // index 1 (red 110). With a relative tolerance of 1 a pixel that wants 0
  // may take 1 (6 is within 4 * 2) only where it moved far (2) or where no
  // motion is given; where it moved (1) it keeps what it wants or better.
  const std::vector<TGIFColor> palette = {{100, 0, 0}, {110, 0, 0}};
  const int n = 600;
  std::vector<uint8_t> wanted(n), targets(size_t(n) * 3, 0);
  uint32_t state = 12345;
  for (int i = 0; i < n; ++i) {
    state = state * 1103515245u + 12345u;
    wanted[size_t(i)] = uint8_t(state >> 16 & 1);
    targets[size_t(i) * 3] = 104;
  }
  for (const int motion : {1, 2, -1}) {
    const std::vector<uint8_t> moving(size_t(n), uint8_t(std::max(motion, 0)));
    TLossyLZWInput in;
    in.Bits = 1;
    in.Width = n;
    in.Height = 1;
    in.Indices = wanted.data();
    in.Targets = targets.data();
    in.Palette = &palette;
    in.Relative = 1;
    in.Moving = motion < 0 ? nullptr : moving.data();
    std::vector<uint8_t> coded;
    TLossyLZWEncoder().Encode(in, coded);
    int worse = 0;
    for (int i = 0; i < n; ++i) worse += wanted[size_t(i)] == 0 && coded[size_t(i)] == 1;
    if (motion == 1) EXPECT_EQ(worse, 0);
    else EXPECT_GT(worse, 0) << "motion " << motion;
  }
}
