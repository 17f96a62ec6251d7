// The quality figures of GIFs: PSNR, flicker and the matching of source
// frames to shown GIF frames on hand-made pictures with known answers, and
// the measuring tool's readers (PNG pictures, GIFs through the libraries'
// demuxer and decoder) on files written here.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "platform/Exception.h"
#include "tests/gif/GifTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/metrics/FrameList.h"
#include "tools/metrics/GIFFrameReader.h"
#include "tools/metrics/GIFMeasure.h"
#include "tools/metrics/PictureCodec.h"

namespace {

TBitmap Solid(int width, int height, uint8_t b, uint8_t g, uint8_t r) {
  TBitmap picture(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t *p = picture.ScanLine(y) + 3 * x;
      p[0] = b, p[1] = g, p[2] = r;
    }
  return picture;
}

// A picture with every byte different from its neighbours (odd width: rows
// padded in memory).
TBitmap Varied(int width, int height, uint32_t seed) {
  TBitmap picture(width, height);
  TTestRandom random(seed);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < 3 * width; ++x) picture.ScanLine(y)[x] = uint8_t(random.Next(256));
  return picture;
}

void AddLevels(TBitmap &picture, int x, int y, int channel, int levels) {
  uint8_t &v = picture.ScanLine(y)[3 * x + channel];
  v = uint8_t(v + levels);
}

TEST(GIFQuality, PSNROfKnownDifferences) {
  const TBitmap base = Solid(8, 4, 100, 100, 100);
  struct TCase {
    const char *Name;
    int Channels, Levels; // every pixel off by Levels in the first Channels channels
    double PSNR;
  } cases[] = {
      {"equal pictures are capped", 0, 0, kPSNRCap},
      {"one level in one channel", 1, 1, 10 * std::log10(255.0 * 255.0 * 3)}, // MSE 1/3: 52.90 dB
      {"one level in all channels", 3, 1, 10 * std::log10(255.0 * 255.0)},     // MSE 1: 48.13 dB
      {"ten levels in all channels", 3, 10, 10 * std::log10(255.0 * 255.0 / 100)},
  };
  for (const TCase &c : cases) {
    TBitmap shown = base;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x)
        for (int ch = 0; ch < c.Channels; ++ch) AddLevels(shown, x, y, ch, c.Levels);
    EXPECT_NEAR(PicturePSNR(base, shown), c.PSNR, 1e-9) << c.Name;
  }
  // One pixel of 32 off by 255 in one channel: MSE 255^2 / 96.
  TBitmap black = base;
  black.ScanLine(3)[7 * 3 + 2] = uint8_t(100 + 155); // off by 155 in red
  EXPECT_NEAR(PicturePSNR(base, black), 10 * std::log10(255.0 * 255.0 * 96 / (155.0 * 155.0)), 1e-9);
  EXPECT_THROW(PicturePSNR(base, Solid(8, 5, 0, 0, 0)), Exception);
}

TEST(GIFQuality, FlickerCountsChangesOfStillSourcePixelsOnly) {
  // Four frames of 4x2 pixels. The left half of the source is still (changes
  // by at most one level, below kStillLevels), the right half moves by two
  // levels, which is movement. The shown pictures change every pixel of the
  // top row each frame: the flicker is the still half's top row, a half of
  // the still pixels.
  std::vector<TBitmap> source, shown;
  for (int f = 0; f < 4; ++f) {
    TBitmap s = Solid(4, 2, 50, 60, 70);
    for (int y = 0; y < 2; ++y) {
      AddLevels(s, 0, y, 1, f % 2);  // one level up and down: still
      AddLevels(s, 2, y, 0, 2 * f);  // two levels a frame: moving
      AddLevels(s, 3, y, 2, 2 * f);
    }
    TBitmap g = Solid(4, 2, 50, 60, 70);
    for (int x = 0; x < 4; ++x) AddLevels(g, x, 0, 0, f % 2 ? 4 : 0);
    source.push_back(s);
    shown.push_back(g);
  }
  TQualityMeter meter;
  for (int f = 0; f < 4; ++f) meter.Add(source[size_t(f)], shown[size_t(f)]);
  const TQualityFigures &figures = meter.Figures();
  EXPECT_EQ(figures.Frames, 4);
  EXPECT_EQ(figures.StillPixels, 3 * 4);     // three pairs of frames, four still pixels each
  EXPECT_EQ(figures.FlickeringPixels, 3 * 2); // of those, the two in the top row
  EXPECT_DOUBLE_EQ(figures.FlickerPercent(), 50.0);

  // A shown change of one level is still too: a shimmer of one level in
  // the top row is no flicker.
  TQualityMeter faint;
  for (int f = 0; f < 4; ++f) {
    TBitmap g = Solid(4, 2, 50, 60, 70);
    for (int x = 0; x < 4; ++x) AddLevels(g, x, 0, 0, f % 2);
    faint.Add(source[size_t(f)], g);
  }
  EXPECT_EQ(faint.Figures().StillPixels, 12);
  EXPECT_EQ(faint.Figures().FlickeringPixels, 0);

  // The same source shown exactly (its one-level noise included): no
  // flicker, capped PSNR.
  TQualityMeter exact;
  for (const TBitmap &s : source) exact.Add(s, s);
  EXPECT_EQ(exact.Figures().FlickeringPixels, 0);
  EXPECT_EQ(exact.Figures().StillPixels, 12);
  EXPECT_DOUBLE_EQ(exact.Figures().MeanPSNR, kPSNRCap);
  EXPECT_DOUBLE_EQ(exact.Figures().FlickerPercent(), 0.0);
}

TEST(GIFQuality, MeanPSNRIsTheMeanOfTheFrames) {
  const TBitmap base = Solid(2, 2, 10, 20, 30);
  TBitmap off = base;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      for (int ch = 0; ch < 3; ++ch) AddLevels(off, x, y, ch, 1); // 48.13 dB
  TQualityMeter meter;
  meter.Add(base, base);
  meter.Add(base, off);
  EXPECT_NEAR(meter.Figures().MeanPSNR, (kPSNRCap + 10 * std::log10(255.0 * 255.0)) / 2, 1e-9);
  EXPECT_THROW(meter.Add(Solid(3, 2, 0, 0, 0), Solid(3, 2, 0, 0, 0)), Exception);
}

TEST(GIFQuality, SourceFramesMeetTheGIFFrameShownAtTheirMiddle) {
  // 30 frames a second: the conversion gives delays 3, 4, 3 (ends rounded to
  // hundredths), so every frame meets its own; a GIF that kept every second
  // frame (delays 7, 6, ...) shows frame 0 for source 0 and 1; past the
  // GIF's end its last frame stays.
  std::vector<double> starts, lengths;
  for (int i = 0; i < 6; ++i) {
    starts.push_back(i / 30.0);
    lengths.push_back(1 / 30.0);
  }
  struct TCase {
    std::vector<int> Delays;
    std::vector<size_t> Shown;
  } cases[] = {
      {{3, 4, 3, 3, 4, 3}, {0, 1, 2, 3, 4, 5}},
      {{7, 6, 7}, {0, 0, 1, 1, 2, 2}},
      {{3, 4}, {0, 1, 1, 1, 1, 1}},
      {{100}, {0, 0, 0, 0, 0, 0}},
      {{}, {}},
  };
  for (const TCase &c : cases) EXPECT_EQ(ShownFrames(starts, lengths, c.Delays), c.Shown) << c.Delays.size();
}

TEST(GIFQuality, PNGPicturesReadBackThroughTheLibrariesDecoder) {
  LoadMediaLibraries();
  for (const auto &[width, height] : {std::pair{7, 5}, std::pair{64, 48}, std::pair{1, 1}}) {
    const TBitmap picture = Varied(width, height, uint32_t(width));
    const std::vector<uint8_t> bytes = EncodePNG(picture);
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
    const TBitmap back = DecodePNG(bytes);
    EXPECT_EQ(back, picture) << width << "x" << height;
  }
  EXPECT_THROW(DecodePNG({1, 2, 3, 4}), Exception);
  EXPECT_THROW(DecodePNG({}), Exception);
}

// A GIF of three frames over a palette of four colours: a full first frame,
// then a 2x2 patch whose corner pixel is transparent (the one below shows
// through), then a frame of the first picture again. Delays 10, 20, 30.
class GIFMeasureTest : public testing::Test {
protected:
  static constexpr int kW = 6, kH = 4;
  const std::vector<TGIFColor> kColors{{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {9, 9, 9}};

  static TBitmap Picture(const std::vector<uint8_t> &indices, const std::vector<TGIFColor> &colors) {
    TBitmap picture(kW, kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const TGIFColor c = colors[indices[size_t(y * kW + x)]];
        uint8_t *p = picture.ScanLine(y) + 3 * x;
        p[0] = c.Blue, p[1] = c.Green, p[2] = c.Red;
      }
    return picture;
  }

  void SetUp() override {
    LoadMediaLibraries();
    std::vector<uint8_t> first(kW * kH);
    for (size_t p = 0; p < first.size(); ++p) first[p] = uint8_t(p % 3);
    std::vector<uint8_t> second = first;
    // The patch at (2,1): its pixel (0,0) transparent (index 3 marks it).
    const std::vector<uint8_t> patch{3, 1, 2, 2};
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x)
        if (patch[size_t(y * 2 + x)] != 3) second[size_t((1 + y) * kW + 2 + x)] = patch[size_t(y * 2 + x)];
    FPictures = {Picture(first, kColors), Picture(second, kColors), Picture(first, kColors)};

    TGIFImage gif;
    gif.Header().ColorMap().Assign(kColors);
    AddIndexedFrame(gif, 0, 0, kW, kH, first, {}).EnsureGraphicControlExtension().SetDelay(10);
    TGIFGraphicControlExtension &control = AddIndexedFrame(gif, 2, 1, 2, 2, patch, {}).EnsureGraphicControlExtension();
    control.SetDelay(20);
    control.SetTransparent(true);
    control.SetTransparentColorIndex(3);
    AddIndexedFrame(gif, 0, 0, kW, kH, first, {}).EnsureGraphicControlExtension().SetDelay(30);
    gif.Images()[0].AddExtension<TGIFAppExtNSLoop>();
    gif.SaveToFile(FDir / "three.gif");
  }

  // Source frames: the three pictures at 10 frames a second, each held as
  // long as the GIF holds it (1, 2 and 3 frames).
  void WriteSource(const std::vector<TBitmap> &pictures) {
    TFrameList list{10, 1, kW, kH, {}};
    const int holds[] = {1, 2, 3};
    for (size_t p = 0; p < 3; ++p)
      for (int h = 0; h < holds[p]; ++h) {
        const std::string name = std::to_string(list.Frames.size()) + ".png";
        SavePNGFile(FDir / name, pictures[p]);
        list.Frames.push_back({name, double(list.Frames.size()) / 10, 0.1});
      }
    SaveFrameList(FDir.Path(), list);
  }

  TTempFolder FDir;
  std::vector<TBitmap> FPictures;
};

TEST_F(GIFMeasureTest, ReaderShowsFramesAsAViewerDoes) {
  TGIFFrameReader reader(FDir / "three.gif");
  EXPECT_EQ(reader.Delays(), (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(reader.Width(), kW);
  EXPECT_EQ(reader.Height(), kH);
  TBitmap shown;
  for (size_t i = 0; i < FPictures.size(); ++i) {
    ASSERT_TRUE(reader.Next(shown)) << i;
    EXPECT_EQ(shown, FPictures[i]) << "frame " << i;
  }
  EXPECT_FALSE(reader.Next(shown));
  EXPECT_THROW(TGIFFrameReader(FDir / "missing.gif"), Exception);
}

TEST_F(GIFMeasureTest, AGIFThatShowsItsSourceExactlyScoresTheCap) {
  WriteSource(FPictures);
  const TGIFMeasurement m = MeasureGIF(FDir.Path(), FDir / "three.gif");
  EXPECT_EQ(m.Figures.Frames, 6);
  EXPECT_EQ(m.GIFFrames, 3);
  EXPECT_DOUBLE_EQ(m.Figures.MeanPSNR, kPSNRCap);
  EXPECT_EQ(m.Figures.FlickeringPixels, 0);
  EXPECT_DOUBLE_EQ(m.PlayTime, 0.6);
  EXPECT_DOUBLE_EQ(m.SourceTime, 0.6);
  EXPECT_GT(m.Bytes, 0);
}

TEST_F(GIFMeasureTest, ADifferenceInOneSourceFrameShowsInPSNRAndFlicker) {
  // The fourth source frame (shown: the third GIF frame) has one pixel a
  // level brighter in blue: that frame's PSNR drops to 10 log10(255^2 * 72),
  // and the pixel is still between frames 3-4 and 4-5 while the GIF shows
  // it unchanged: no flicker.
  std::vector<TBitmap> pictures = FPictures;
  WriteSource(pictures);
  TBitmap changed = FPictures[2];
  AddLevels(changed, 5, 3, 0, 1);
  SavePNGFile(FDir / "3.png", changed);
  const TGIFMeasurement m = MeasureGIF(FDir.Path(), FDir / "three.gif");
  EXPECT_NEAR(m.Figures.MeanPSNR, (5 * kPSNRCap + 10 * std::log10(255.0 * 255.0 * 72)) / 6, 1e-9);
  EXPECT_EQ(m.Figures.FlickeringPixels, 0);
  // 5 pairs of frames of 24 pixels; the patch (3 pixels changed) between the
  // first and second source frames and the whole picture's change back
  // between the third and fourth are movement.
  EXPECT_LT(m.Figures.StillPixels, 5 * 24);
}

TEST_F(GIFMeasureTest, AGIFOfAnotherSizeIsRefused) {
  TFrameList list{10, 1, kW + 1, kH, {{"0.png", 0, 0.1}}};
  SavePNGFile(FDir / "0.png", Solid(kW + 1, kH, 0, 0, 0));
  SaveFrameList(FDir.Path(), list);
  EXPECT_THROW(MeasureGIF(FDir.Path(), FDir / "three.gif"), Exception);
}

TEST(GIFQuality, FrameListsReadBackAndBadLinesAreNamed) {
  TTempFolder dir;
  const TFrameList list{30000, 1001, 0, 0, {{"000001.png", 0, 0.033366667}, {"000002.png", 0.033366667, 0.033366667}}};
  SaveFrameList(dir.Path(), list);
  const TFrameList back = LoadFrameList(dir.Path());
  EXPECT_EQ(back.RateNum, 30000);
  EXPECT_EQ(back.RateDen, 1001);
  ASSERT_EQ(back.Frames.size(), 2u);
  EXPECT_EQ(back.Frames[1].File, "000002.png");
  EXPECT_DOUBLE_EQ(back.Frames[1].Start, 0.033366667);
  for (const char *text : {"rate 30/1\na.png 0\n", "rate 0/1\na.png 0 1\n", "a.png 0 1\n", "rate 30/1\n",
                           "rate 30/1\na.png 0 1 extra\n"}) {
    std::ofstream(dir / kFrameListName) << text;
    EXPECT_THROW(LoadFrameList(dir.Path()), Exception) << text;
  }
}

} // namespace
