// The size estimate against the real conversion, on natural-looking
// generated clips and on the test media, and the size limit's choices.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>

#include "decoder/FFDecode.h"
#include "gif/GIFByteLayout.h"
#include "output/ConversionOptions.h"
#include "output/FrameOutput.h"
#include "output/SizeEstimate.h"
#include "output/SizeLimit.h"
#include "tests/support/TestSupport.h"
#include "tools/testmedia/MediaWriter.h"
#include "tools/testmedia/TestMedia.h"

using namespace testmedia;

namespace {

// Natural-looking clips, written once per build tree: the film of four
// shots (a pan, grain, a still desktop with a moving pointer, fades) or
// another scene.
std::string NaturalClip(const std::string &name, int width, int height, int rate, int seconds,
                        const std::string &scene = "film", double soundSeconds = 0) {
  const std::filesystem::path folder = std::filesystem::path(VANTACEL_BINARY_DIR) / "estimate-media";
  std::filesystem::create_directories(folder);
  const std::string path = (folder / name).string();
  if (!std::filesystem::exists(path)) {
    // Written under a name of this process's own (tests run side by side),
    // whose extension names the container, then renamed into place.
    const std::string part = path + "." + std::to_string(getpid()) + ".mp4";
    WriteSceneClip(part, width, height, rate * seconds, scene, rate, soundSeconds);
    std::filesystem::rename(part, path);
  }
  return path;
}

TSourceVideo SourceOf(const std::string &path) {
  TFFDecoder decoder;
  EXPECT_TRUE(decoder.LoadFile(path)) << path;
  return SourceVideoOf(decoder);
}

class SizeEstimate : public ::testing::Test {
protected:
  void SetUp() override {
    LoadMediaLibraries();
    RegisterFrameOutput();
  }
};

} // namespace

TEST(SizeEstimatePlan, SamplesFewFramesOfLargePicturesAndAllOfShortStretches) {
  struct Case {
    int Frames;
    int Width, Height;
    int Quality;
    int Runs, RunFrames, Settle, WarmUp;
    int Shrink = 1; // the video's sides over the picture's
  };
  const Case cases[] = {
      {900, 1280, 720, 0, 8, 2, 0, 0},  // 16 frames of 720p in many short runs
      {900, 640, 360, 0, 12, 3, 0, 0, 2}, // half of 720p: fewer than the pixels allow, as decoding costs
      {200, 320, 240, 0, 12, 5, 0, 0},  // small pictures: more runs, longer ones
      {40, 320, 240, 0, 1, 40, 0, 0},   // short enough to convert whole
      {16, 1280, 720, 0, 1, 16, 0, 0},  // as many frames as the budget
      {17, 1280, 720, 0, 8, 2, 0, 0},
      {900, 4096, 2160, 0, 4, 2, 0, 0}, // huge pictures still get several runs
      // The quality path: runs that settle and warm up before they measure
      {900, 1280, 720, 70, 3, 55, 16, 48},
      {9000, 320, 240, 70, 12, 55, 16, 48},
      {900, 4096, 2160, 70, 3, 55, 16, 48},
      // and the whole stretch where it costs less than 22 s of 720p, or the
      // runs would take as long.
      {200, 320, 240, 70, 1, 200, 0, 0},
      {3000, 320, 240, 70, 1, 3000, 0, 0},
      {1500, 192, 108, 90, 1, 1500, 0, 0},
      {550, 1280, 720, 70, 1, 550, 0, 0},
      {551, 1280, 720, 70, 3, 55, 16, 48},
      {94, 4096, 2160, 70, 1, 94, 0, 0},
      {95, 4096, 2160, 70, 3, 55, 16, 48},
  };
  for (const Case &c : cases) {
    TSourceVideo video;
    video.Width = c.Width * c.Shrink;
    video.Height = c.Height * c.Shrink;
    const int64_t cost = SampleCost(TPictureSize{c.Width, c.Height}, video);
    const TSamplePlan plan = PlanSample(c.Frames, cost, c.Quality);
    const std::string what = std::to_string(c.Frames) + " frames of " + std::to_string(c.Width) + "x" +
                             std::to_string(c.Height) + " at " + std::to_string(c.Quality);
    EXPECT_EQ(plan.Runs, c.Runs) << what;
    EXPECT_EQ(plan.RunFrames, c.RunFrames) << what;
    EXPECT_EQ(plan.Settle, c.Settle) << what;
    EXPECT_EQ(plan.WarmUp, c.WarmUp) << what;
  }
}

TEST_F(SizeEstimate, LandsWithinTenPercentOfTheRealConversion) {
  struct Case {
    std::string Video;
    const char *Settings;
    int Width;
    double Rate;
    bool Optimize;
    int Quality = kStandardQuality;
  };
  const std::string natural = NaturalClip("natural_320x240_8s.mp4", 320, 240, 25, 8);
  const std::string wide = NaturalClip("natural_480x270_6s.mp4", 480, 270, 30, 6);
  // The quality path converts a stretch this small whole; here it samples
  // it as it would a long one (at low qualities, and where a scene's state
  // builds up over many seconds, its samples still miss by far: README).
  const std::string film = NaturalClip("natural_192x108_60s.mp4", 192, 108, 25, 60);
  const std::string pattern = MediaPath(kH264Vga);
  const Case cases[] = {
      {natural, "full", 0, 0, true},       {natural, "half width", 160, 0, true}, {natural, "10 fps", 0, 10, true},
      {natural, "no optimize", 0, 0, false}, {wide, "full", 0, 0, true},         {wide, "12 fps", 0, 12, true},
      {pattern, "full", 0, 0, true},       {pattern, "half width", 320, 0, true},
      {film, "quality 90", 0, 0, true, 90},
  };
  for (const Case &c : cases) {
    const TSourceVideo video = SourceOf(c.Video);
    TConversionSettings settings;
    settings.Width = c.Width;
    settings.MaxFrameRate = c.Rate;
    settings.Optimize = c.Optimize;
    settings.Quality = c.Quality;
    TSamplePlan plan = PlanSample(video, settings);
    if (c.Quality != kStandardQuality)
      plan = PlanSample(1 << 20, SampleCost(TPictureSize{video.Width, video.Height}, video), c.Quality);
    const TSizeEstimate estimate = EstimateGIFSize(c.Video, video, settings, plan);
    const double actual = double(ConvertInMemory(c.Video, video, settings).size());
    EXPECT_FALSE(estimate.Exact()) << c.Video << " " << c.Settings; // the table is about sampling
    EXPECT_NEAR(double(estimate.Bytes) / actual, 1.0, 0.10)
        << c.Video << " " << c.Settings << ": estimated " << estimate.Bytes << ", wrote " << actual;
  }
}

TEST_F(SizeEstimate, CountsTheFramesUpToThePicturesEndWhenTheSoundGoesOn) {
  // 6 s of pictures and 9 s of sound: the file says 9 s, the GIF holds 6.
  const std::string video = NaturalClip("pan_sound_320x240.mp4", 320, 240, 25, 6, "pan", 9);
  const TSourceVideo source = SourceOf(video);
  ASSERT_GT(source.Duration, 8500000);
  const TSizeEstimate estimate = EstimateGIFSize(video, source, TConversionSettings{});
  EXPECT_FALSE(estimate.Exact());
  EXPECT_EQ(estimate.Frames, 150);
  const double actual = double(ConvertInMemory(video, source, TConversionSettings{}).size());
  EXPECT_NEAR(double(estimate.Bytes) / actual, 1.0, 0.10) << "estimated " << estimate.Bytes << ", wrote " << actual;
}

TEST_F(SizeEstimate, AShortStretchIsConvertedWholeAndExact) {
  const std::string video = MediaPath(kMpeg4Avi);
  TConversionSettings settings;
  settings.Start = 400000;
  settings.End = 1200000;
  const TSourceVideo source = SourceOf(video);
  const TSizeEstimate estimate = EstimateGIFSize(video, source, settings);
  const std::vector<uint8_t> bytes = ConvertInMemory(video, source, settings);
  EXPECT_TRUE(estimate.Exact());
  EXPECT_EQ(estimate.Frames, 20);
  EXPECT_EQ(estimate.Bytes, int64_t(bytes.size()));
  EXPECT_EQ(estimate.Spread, 0);
  const TGIFByteLayout layout = GIFByteLayout(bytes.data(), bytes.size());
  EXPECT_EQ(layout.Images.size(), 20u);
}

TEST_F(SizeEstimate, ACancelStopsItAtTheNextFrame) {
  const std::string video = NaturalClip("natural_320x240_8s.mp4", 320, 240, 25, 8);
  std::atomic<int> asked{0};
  // Cancelled from the third question on: the runs must not go on.
  EXPECT_THROW(EstimateGIFSize(video, SourceOf(video), TConversionSettings{}, [&] { return ++asked > 2; }),
               TEstimateCancelled);
  EXPECT_LT(asked.load(), 12);
}

TEST_F(SizeEstimate, AVideoThatCannotBeReadIsAClearError) {
  TSourceVideo video;
  video.Width = 320;
  video.Height = 240;
  video.FrameRate = AVRational{25, 1};
  video.Duration = 2000000;
  try {
    EstimateGIFSize(MediaPath("garbage.avi"), video, TConversionSettings{});
    FAIL() << "no error";
  } catch (const Exception &e) {
    EXPECT_NE(std::string(e.what()), "");
  }
}

TEST_F(SizeEstimate, TheLimitLowersTheRateThenTheWidthAndFitsEveryLimit) {
  const std::string video = NaturalClip("natural_320x240_8s.mp4", 320, 240, 25, 8);
  const TSourceVideo source = SourceOf(video);
  TConversionSettings settings;
  const double full = double(EstimateGIFSize(video, source, settings).Bytes);
  struct Case {
    double Share;       // of the full estimate
    bool RateLowered, WidthLowered;
  };
  const Case cases[] = {{2.0, false, false}, {0.7, true, false}, {0.2, true, true}};
  for (const Case &c : cases) {
    settings.MaxBytes = int64_t(full * c.Share);
    const TSizeChoice choice = ChooseForSizeLimit(video, source, settings);
    EXPECT_EQ(choice.Settings.MaxFrameRate > 0, c.RateLowered) << c.Share << ": " << choice.Reason;
    EXPECT_EQ(choice.Settings.Width > 0, c.WidthLowered) << c.Share << ": " << choice.Reason;
    const double written = double(ConvertInMemory(video, source, choice.Settings).size());
    EXPECT_LE(written, double(settings.MaxBytes)) << c.Share << ": " << choice.Reason;
    if (c.Share < 1) {
      EXPECT_GE(written, 0.85 * double(settings.MaxBytes)) << c.Share << ": " << choice.Reason;
    }
  }
}

TEST_F(SizeEstimate, NothingFitsALimitBelowTheSmallestGIF) {
  const std::string video = NaturalClip("natural_320x240_8s.mp4", 320, 240, 25, 8);
  TConversionSettings settings;
  settings.MaxBytes = 2000;
  try {
    ChooseForSizeLimit(video, SourceOf(video), settings);
    FAIL() << "something fitted 2000 bytes";
  } catch (const TNothingFits &e) {
    EXPECT_NE(std::string(e.what()).find("Nothing fits in 2 KB"), std::string::npos) << e.what();
  }
}

TSourceVideo TenSecondsOf720p() {
  TSourceVideo video;
  video.Width = 1280;
  video.Height = 720;
  video.FrameRate = AVRational{30, 1};
  video.Duration = 10000000;
  return video;
}

TEST(SizeLimitLadder, LowersTheRateFirstThenTheWidth) {
  const TSourceVideo video = TenSecondsOf720p();
  TConversionSettings settings;
  const TConversionSettings half = SettingsAtShare(settings, video, 0.5);
  EXPECT_EQ(half.MaxFrameRate, 15);
  EXPECT_EQ(half.Width, 0);
  const TConversionSettings small = SettingsAtShare(settings, video, 1.0 / 3 / 4);
  EXPECT_EQ(small.MaxFrameRate, 10);
  EXPECT_EQ(small.Width, 640);
  const TConversionSettings smallest = SettingsAtShare(settings, video, 0);
  EXPECT_EQ(smallest.Width, 64);
  EXPECT_EQ(ConversionPictureSize(smallest, video), (TPictureSize{64, 36}));
}

TEST(SizeLimitLadder, AFileWellUnderTheLimitIsTriedOnceMoreLarger) {
  const TSourceVideo video = TenSecondsOf720p();
  TConversionSettings settings;
  settings.MaxBytes = 10000000;
  TSizeChoice done;
  done.Share = 0.25; // 10 fps at 1108 pixels wide
  done.Settings = SettingsAtShare(settings, video, done.Share);
  struct Case {
    double Share;   // of the first conversion
    int64_t Bytes;  // what it weighed
    double Larger;  // the share of the second; 0: none
  } cases[] = {
      {0.25, 5000000, 0.46},   // half the limit: aimed at 92 % by what it weighed
      {0.25, 8400000, 0.2738}, // 84 %: just under enough
      {0.25, 8500000, 0},      // 85 % is enough
      {0.25, 1000000, 1},      // never beyond the full settings
      {1, 1000000, 0},         // nothing was lowered
      {0.25, 10000001, 0},     // over the limit: that is the smaller step's
  };
  for (const Case &c : cases) {
    done.Share = c.Share;
    done.Settings = SettingsAtShare(settings, video, c.Share);
    const std::optional<TSizeChoice> larger = OneStepLarger(video, settings, done, c.Bytes);
    ASSERT_EQ(larger.has_value(), c.Larger > 0) << c.Share << " " << c.Bytes;
    if (!larger) continue;
    EXPECT_NEAR(larger->Share, c.Larger, 0.0001) << c.Bytes;
    EXPECT_EQ(ConversionFrameRate(larger->Settings, video), ConversionFrameRate(SettingsAtShare(settings, video, c.Larger), video));
    EXPECT_NE(larger->Reason.find("under 85 % of the limit"), std::string::npos) << larger->Reason;
  }
}

// The limit's search over sizes that follow the settings as an encoder's
// may: halved by every 20 steps of quality (as the quality path's on
// natural-looking films), linearly, with a jump where the encoder changes
// its means, and hardly at all. Whatever the size does, the choice fits, it
// uses 85 % of the limit or as much as any setting of the ladder that fits
// gives, and it takes at most six estimates.
TEST(SizeLimitLadder, TheSearchUsesTheLimitWhereverTheSizeBends) {
  const TSourceVideo video = TenSecondsOf720p();
  const struct Model {
    const char *Name;
    double (*QualityFactor)(int quality);
  } models[] = {
      {"halved by 20 steps", [](int q) { return std::pow(0.5, (90 - q) / 20.0); }},
      {"linear", [](int q) { return 0.4 + 0.6 * (q - 30) / 60.0; }},
      {"jump at 80", [](int q) { return q >= 80 ? 1.0 : 0.3 + 0.3 * (q - 30) / 50.0; }},
      {"flat", [](int q) { return 0.9 + 0.1 * (q - 30) / 60.0; }},
  };
  const double full = 100e6;
  for (const Model &m : models) {
    const auto sizeOf = [&](const TConversionSettings &s) {
      const TPictureSize picture = ConversionPictureSize(s, video);
      const double w = picture.Width > 0 ? picture.Width / 1280.0 : 1;
      return full * ConversionFrameRate(s, video) / 30 * m.QualityFactor(s.Quality) * w * w;
    };
    for (double limitShare : {0.5, 0.3, 0.2, 0.12, 0.05, 0.01}) {
      TConversionSettings settings;
      settings.Quality = 90;
      settings.MaxBytes = int64_t(full * limitShare);
      const double limit = double(settings.MaxBytes);
      int calls = 0;
      const TSizeChoice choice = ChooseForSizeLimit(video, settings, [&](const TConversionSettings &s) {
        calls++;
        TSizeEstimate e;
        e.Bytes = int64_t(sizeOf(s));
        return e;
      });
      // The most any share of the ladder gives under 97 % of the limit.
      double best = 0;
      for (double x = 0; x <= 1; x += 1.0 / 4000) {
        const double bytes = sizeOf(SettingsAtShare(settings, video, std::pow(10.0, -4 * (1 - x))));
        if (bytes <= 0.97 * limit) best = std::max(best, bytes);
      }
      const std::string what = std::string(m.Name) + " at " + std::to_string(limitShare) + ": " + choice.Reason;
      EXPECT_LE(calls, 6) << what;
      EXPECT_LE(double(choice.Estimate.Bytes), 0.97 * limit) << what;
      EXPECT_GE(double(choice.Estimate.Bytes), std::min(0.85 * limit, best)) << what;
    }
  }
}
