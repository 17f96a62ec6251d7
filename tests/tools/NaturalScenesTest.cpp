// The natural-looking scenes of the test-media generator: every frame can
// be drawn again alike, and each scene moves the way its name says.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tools/testmedia/NaturalScenes.h"

namespace {

constexpr int kW = 96, kH = 72, kFrames = 30;

TBitmap Frame(const TNaturalScene &scene, int n) {
  TBitmap picture(kW, kH);
  scene.Draw(picture, n, kFrames);
  return picture;
}

// Share of pixels that differ between two pictures, and the largest
// difference of a channel.
struct TDifference {
  double Share = 0;
  int Largest = 0;
};
TDifference Compare(const TBitmap &a, const TBitmap &b) {
  TDifference d;
  int changed = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      int most = 0;
      for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(a.ScanLine(y)[3 * x + c] - b.ScanLine(y)[3 * x + c]));
      changed += most > 0;
      d.Largest = std::max(d.Largest, most);
    }
  d.Share = double(changed) / (kW * kH);
  return d;
}

TEST(NaturalScenes, EveryFrameIsDrawnAgainAlikeAndTheScenesMoveAsNamed) {
  struct TCase {
    const char *Name;
    double MinShare, MaxShare; // of pixels changed from frame 3 to frame 4
    int MaxLevels;             // the largest change of a channel
  } cases[] = {
      {"pan", 0.3, 1.0, 255},     // the whole landscape slides
      {"grain", 0.7, 1.0, 24},    // almost every pixel, by a few levels
      {"fade", 0.5, 1.0, 20},     // everywhere, smoothly
      {"cursor", 0.0005, 0.05, 255}, // a pointer's worth of pixels
  };
  ASSERT_EQ(NaturalSceneNames().size(), 6u);
  for (const TCase &c : cases) {
    const std::unique_ptr<TNaturalScene> scene = MakeNaturalScene(c.Name, kW, kH);
    ASSERT_TRUE(scene) << c.Name;
    const TBitmap a = Frame(*scene, 3), b = Frame(*scene, 4);
    EXPECT_EQ(Frame(*scene, 3), a) << c.Name;
    const TDifference d = Compare(a, b);
    EXPECT_GE(d.Share, c.MinShare) << c.Name;
    EXPECT_LE(d.Share, c.MaxShare) << c.Name;
    EXPECT_GT(d.Largest, 0) << c.Name;
    EXPECT_LE(d.Largest, c.MaxLevels) << c.Name;
  }
  EXPECT_FALSE(MakeNaturalScene("nothing", kW, kH));
}

TEST(NaturalScenes, TheCutShowsThePanThenTheDesktop) {
  const std::unique_ptr<TNaturalScene> cut = MakeNaturalScene("cut", kW, kH);
  const std::unique_ptr<TNaturalScene> pan = MakeNaturalScene("pan", kW, kH);
  const std::unique_ptr<TNaturalScene> cursor = MakeNaturalScene("cursor", kW, kH);
  TBitmap expected(kW, kH);
  pan->Draw(expected, 5, kFrames / 2);
  EXPECT_EQ(Frame(*cut, 5), expected);
  cursor->Draw(expected, 2, kFrames - kFrames / 2);
  EXPECT_EQ(Frame(*cut, kFrames / 2 + 2), expected);
  EXPECT_GT(Compare(Frame(*cut, kFrames / 2 - 1), Frame(*cut, kFrames / 2)).Share, 0.9);
}

} // namespace

TEST(NaturalScenes, TheFilmShowsItsFourShotsInTurn) {
  // 30 frames: shots of 8, 8, 8 and 6 frames.
  const std::unique_ptr<TNaturalScene> film = MakeNaturalScene("film", kW, kH);
  ASSERT_TRUE(film);
  const struct {
    const char *Shot;
    int First, Length;
  } shots[] = {{"pan", 0, 8}, {"grain", 8, 8}, {"cursor", 16, 8}, {"fade", 24, 6}};
  for (const auto &s : shots) {
    const std::unique_ptr<TNaturalScene> shot = MakeNaturalScene(s.Shot, kW, kH);
    for (const int n : {0, s.Length - 1}) {
      TBitmap expected(kW, kH);
      shot->Draw(expected, n, s.Length);
      EXPECT_EQ(Frame(*film, s.First + n), expected) << s.Shot << " frame " << n;
    }
  }
}
