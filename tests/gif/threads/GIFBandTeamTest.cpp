// The band team: every band done once whatever the number of threads, a
// failing band's exception handed to the caller, and the quality encoder's
// file the same for any number of threads.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "gif/GIFBandTeam.h"
#include "gif/GIFQualityEncoder.h"
#include "gif/GIFQualityPalette.h"
#include "gif/GIFRGBPicture.h"
#include "gif/GIFStream.h"
#include "tests/gif/GifTestSupport.h"

TEST(GIFBandTeam, EveryBandOnceForAnyNumberOfThreads) {
  for (const int threads : {1, 2, 4, 0}) {
    TGIFBandTeam team(threads);
    EXPECT_GE(team.Threads(), 1);
    for (const int count : {0, 1, 5, 300}) {
      std::vector<std::atomic<int>> done(static_cast<size_t>(count));
      std::atomic<bool> badWorker{false};
      team.Run(count, [&](int band, int worker) {
        done[size_t(band)].fetch_add(1);
        if (worker < 0 || worker >= team.Threads()) badWorker = true;
      });
      for (int i = 0; i < count; ++i) EXPECT_EQ(done[size_t(i)].load(), 1) << threads << " threads, band " << i;
      EXPECT_FALSE(badWorker);
    }
  }
}

TEST(GIFBandTeam, AFailingBandFailsTheRunAndTheTeamWorksOn) {
  TGIFBandTeam team(3);
  EXPECT_THROW(team.Run(50, [](int band, int) {
    if (band == 17) throw std::runtime_error("band 17");
  }),
               std::runtime_error);
  std::atomic<int> sum{0};
  team.Run(10, [&](int band, int) { sum += band; });
  EXPECT_EQ(sum.load(), 45);
}

TEST(GIFQualityEncoder, TheSameFileForAnyNumberOfThreads) {
  // Frames taller than a band, with still rows, a moving box, a cut and
  // noise that moves everywhere (palettes renewed and kept).
  auto frame = [](int f) {
    TBitmap picture = GradientPicture(100, 90, f < 6 ? 3 : 4, f >= 9 ? 60 : 8);
    picture.FillRect({f * 6, 40, f * 6 + 18, 58}, RGBColor(250, 30, 90));
    return picture;
  };
  // Also with each frame coded beside the next (which maps ahead with the
  // palette in use: frames 6 and 9 renew it), the same frames shown; the
  // box's small changes are coded at once.
  for (const int quality : {90, 40}) {
    std::vector<uint8_t> first;
    std::vector<std::vector<uint8_t>> firstShown;
    for (const int threads : {1, 2, 3, 0}) {
      for (const bool overlap : {false, true}) {
        SCOPED_TRACE(testing::Message() << "quality " << quality << ", " << threads << " threads, overlap "
                                        << overlap);
        TGIFQualityEncoder encoder(quality, threads);
        encoder.SetOverlap(overlap, 2000);
        std::vector<std::vector<uint8_t>> shown;
        encoder.OnShown = [&](const std::vector<uint8_t> &canvas) { shown.push_back(canvas); };
        for (int f = 0; f < 14; ++f) encoder.Append(frame(f), 3);
        TGIFMemoryStream stream;
        encoder.SaveToStream(stream);
        EXPECT_EQ(shown.size(), 14u);
        EXPECT_GT(encoder.Palettes(), 1);
        if (first.empty()) {
          first = stream.Bytes();
          firstShown = shown;
        }
        EXPECT_EQ(stream.Bytes(), first);
        EXPECT_TRUE(shown == firstShown);
      }
    }
  }
}

TEST(GIFQualityPalette, TheSamePaletteWithTheKMeansWorkShared) {
  TColorHistogram histogram(6);
  for (uint32_t seed = 1; seed <= 4; ++seed) histogram.AddPicture(RGBPictureOf(GradientPicture(160, 120, seed, 60)), 1);
  const std::vector<TColorSample> samples = histogram.Samples();
  ASSERT_GT(samples.size(), 5000u); // several chunks of points
  TGIFBandTeam team(3);
  const TParallelFor shared = [&](int count, const std::function<void(int)> &job) {
    team.Run(count, [&](int i, int) { job(i); });
  };
  for (const int colors : {16, 255}) EXPECT_EQ(BuildQualityPalette(samples, colors, 3, shared), BuildQualityPalette(samples, colors, 3));
}
