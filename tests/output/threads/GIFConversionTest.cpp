// Whole conversions as the window runs them: the encoder component on a
// worker thread, the frame output to the conversion's handlers, the GIF
// written at the close and read back by an independent reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "decoder/FFDecode.h"
#include "engine/FFEncode.h"
#include "media/MyUtils.h"
#include "output/ConversionChoices.h"
#include "output/ConversionOptions.h"
#include "output/GIFConversion.h"
#include "platform/Exception.h"
#include "platform/Format.h"
#include "platform/GlobalUnit.h"
#include "platform/MainThread.h"
#include "tests/gif/GifTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/testmedia/TestMedia.h"

using namespace testmedia;

namespace {

class TGIFConversionTest : public ::testing::Test {
protected:
  void SetUp() override {
    LoadMediaLibraries();
    RegisterFrameOutput();
    if (const char *home = getenv("HOME")) FOldHome = home;
    setenv("HOME", FHome.Path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    CreateGlobalObject();
    GlobalObject().Settings().WriteString(kSettingsSection, kOutPutDirKey, FHome / "gifs");
    FEncoder.OnTerminate = [this](TObject *, const TTerminateInfo &info) {
      if (info.ExceptionRaised) FException = info.ExceptionMessage;
      if (info.TaskIndex < 0) FEnded = true;
    };
  }
  void TearDown() override { setenv("HOME", FOldHome.c_str(), 1); }

  // Converts as the window's Convert button does; "" or why it failed.
  std::string Convert(const std::string &video, const std::string &size, int64_t start, int64_t end,
                      const std::function<void()> &whileRunning = {}) {
    TConversionSettings settings;
    settings.SizeItem = FindFrameSizeItem(size.empty() ? "auto" : size).value();
    settings.Start = start;
    settings.End = end;
    return Convert(video, settings, whileRunning);
  }
  std::string Convert(const std::string &video, const TConversionSettings &settings,
                      const std::function<void()> &whileRunning = {}) {
    FEnded = false;
    FException.clear();
    FEncoder.ClearTasks();
    TInputOptions in;
    const int task = FEncoder.AddTask(MediaPath(video), &in);
    if (task < 0) return "add: " + FEncoder.LastErrorText();
    TOutputOptions out;
    const TSourceVideo source = SourceVideoOf(*FEncoder.InputFileDecoder(task, 0));
    try {
      out.OptionText = ConversionOptionText(settings, source);
    } catch (const Exception &e) {
      return std::string("refused: ") + e.what();
    }
    FConversion.SetStretchLength(StretchLength(settings, source));
    if (FEncoder.SetOutput(task, FAdapter.Identity(), &out) < 0) return "output: " + FEncoder.LastErrorText();
    FConversion.SetSourceFileName(MediaPath(video));
    FEncoder.SetPreviewBitmap(false);
    FEncoder.StartTask(1);
    if (whileRunning) whileRunning();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!FEnded && std::chrono::steady_clock::now() < limit) FDispatcher.CheckSynchronize(20);
    if (!FEnded) return "timed out";
    return FException;
  }

  TQueueDispatcher FDispatcher;
  TTempFolder FHome;
  std::string FOldHome;
  TFFEncoder FEncoder;
  TFrameOutputAdapter FAdapter;
  TGIFConversion FConversion{FAdapter};
  bool FEnded = false;
  std::string FException;
};

} // namespace

TEST_F(TGIFConversionTest, TheStretchBecomesALoopingGIFThatLastsAsLong) {
  FConversion.Optimize = true;
  std::vector<std::string> log;
  FConversion.OnLog = [&](const std::string &line) { log.push_back(line); }; // the worker's own thread
  ASSERT_EQ(Convert(kMpeg4Avi, "160x120", 400000, 1200000), "");
  const std::string name = FHome / "gifs/mpeg4_(new).gif";
  EXPECT_EQ(FConversion.OutputFileName(), name);
  const TDecodedGIF gif = DecodeGIFFile(name);
  EXPECT_EQ(gif.Signature, "GIF89a");
  EXPECT_EQ(gif.ScreenWidth, 160);
  EXPECT_EQ(gif.ScreenHeight, 120);
  EXPECT_EQ(gif.LoopCount, 0);
  EXPECT_EQ(gif.LoopBlockFrame, 0);
  // 0.8 s at 25 frames a second: frames 10 to 29 of the video, 4
  // hundredths each.
  EXPECT_EQ(ShownFrameNumbers(gif), [] {
    std::vector<int> v(20);
    std::iota(v.begin(), v.end(), 10);
    return v;
  }());
  int total = 0;
  for (const TDecodedFrame &f : gif.Frames) total += f.Delay;
  EXPECT_EQ(total, 80);
  // The libraries' own GIF decoder takes it too.
  EXPECT_EQ(DecodeWithFFmpeg(name).size(), 20u);
  // The log names the path and ends with what was written; the size so far
  // came near it.
  const int64_t bytes = int64_t(std::filesystem::file_size(name));
  ASSERT_EQ(log.size(), 24u);
  EXPECT_EQ(log.front(), "FrameOutput write header");
  EXPECT_EQ(log[1], "GIF encoding: Standard");
  EXPECT_EQ(log[2], "FrameOutput write frame #1, size=57600, key-frame=1");
  EXPECT_EQ(log[22], "FrameOutput write close");
  EXPECT_EQ(log.back(), "Wrote " + name + ", " + ByteSizeText(bytes) + ", 20 frames, 0.8 s");
  ASSERT_TRUE(FConversion.Written());
  EXPECT_EQ(FConversion.Written()->Bytes, bytes);
  EXPECT_EQ(FConversion.Written()->Frames, 20);
  EXPECT_EQ(FConversion.Written()->Duration, 800000);
  EXPECT_NEAR(double(FConversion.BytesSoFar()), double(bytes), 0.1 * double(bytes));

  // The same video again gets the next free name.
  ASSERT_EQ(Convert(kMpeg4Avi, "", 0, 400000), "");
  EXPECT_EQ(FConversion.OutputFileName(), FHome / "gifs/mpeg4_(new_1).gif");
  const TDecodedGIF second = DecodeGIFFile(FConversion.OutputFileName());
  EXPECT_EQ(second.ScreenWidth, kWidth); // "Auto - Original"
  EXPECT_EQ(second.Frames.size(), 10u);
}

TEST_F(TGIFConversionTest, DelaysCarryTheirRoundingSoTheGIFKeepsTime) {
  // 30000/1001 frames a second: 3.3367 hundredths a frame.
  FConversion.Optimize = false;
  ASSERT_EQ(Convert(kNtscMp4, "", 0, 0), "");
  const TDecodedGIF gif = DecodeGIFFile(FConversion.OutputFileName());
  ASSERT_EQ(gif.Frames.size(), size_t(kNtscFrames));
  int total = 0;
  for (size_t k = 0; k < gif.Frames.size(); k++) {
    total += gif.Frames[k].Delay;
    // Every frame ends within half a hundredth of its time in the video.
    EXPECT_NEAR(total, double(k + 1) * 100.0 * 1001 / 30000, 0.5) << "frame " << k;
  }
  EXPECT_EQ(total, 100); // 1.001 s
}

// Videos faster than a GIF can show (viewers stretch delays under 2/100 s):
// at most one frame per 2/100 s is kept, shown for as long as the frames it
// stands for, so the GIF plays as long as the video. The frames kept keep
// their numbers in the log and the frame events.
TEST_F(TGIFConversionTest, FramesFasterThanAGIFShowsAreLeftOutAndTheTimeKept) {
  const struct {
    const char *video;
    int rate;
  } cases[] = {{kMpeg4Fps120Avi, 120}, {kMpeg4Fps60Avi, 60}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.video);
    std::vector<int> numbers; // of the frame events
    FConversion.OnFrame = [&](const TBitmap &, int frameNumber) { numbers.push_back(frameNumber); };
    std::vector<std::string> log;
    FConversion.OnLog = [&](const std::string &line) { log.push_back(line); };
    ASSERT_EQ(Convert(c.video, "160x120", 0, 0), "");
    const TDecodedGIF gif = DecodeGIFFile(FConversion.OutputFileName());
    const std::vector<int> pictures = ShownFrameNumbers(gif);
    ASSERT_EQ(pictures.size(), numbers.size());
    EXPECT_LE(gif.Frames.size(), size_t(kFastSeconds * 50));
    int at = 0; // hundredths
    for (size_t k = 0; k < gif.Frames.size(); k++) {
      SCOPED_TRACE(k);
      EXPECT_GE(gif.Frames[k].Delay, 2);
      // The video's picture, shown from (within half a hundredth) its time
      // in the video.
      EXPECT_EQ(pictures[k], numbers[k] - 1);
      EXPECT_NEAR(at, pictures[k] * 100.0 / c.rate, 0.5);
      at += gif.Frames[k].Delay;
    }
    EXPECT_NEAR(at, kFastSeconds * 100, 2); // within a frame of the video's length
    for (const int n : numbers)
      EXPECT_NE(std::find(log.begin(), log.end(), Format("FrameOutput write frame #%d, size=57600, key-frame=1", n)),
                log.end());
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string &line) { return line.rfind("FrameOutput skip frame #", 0) == 0; }),
              long(kFastSeconds * c.rate - int(numbers.size())));
  }
}

TEST_F(TGIFConversionTest, StopStillWritesTheFramesSoFar) {
  FConversion.Optimize = false;
  std::atomic<int> frames{0};
  FConversion.OnFrame = [&](const TBitmap &, int) { frames++; };
  const std::string result = Convert(kH264Vga, "1280x720", 0, 0, [&] {
    while (frames < 5) FDispatcher.CheckSynchronize(5);
    FEncoder.Stop(true);
  });
  ASSERT_EQ(result, "");
  const TDecodedGIF gif = DecodeGIFFile(FConversion.OutputFileName());
  EXPECT_GE(gif.Frames.size(), 5u);
  EXPECT_LT(gif.Frames.size(), size_t(kH264VgaFrames));
  EXPECT_EQ(gif.LoopCount, 0);
}

TEST_F(TGIFConversionTest, AStretchBetweenTwoFramesSaysSoAndWritesNothing) {
  // 25 frames a second: frames at 40 and 80 ms, none from 50 to 70 ms.
  const std::string result = Convert(kMpeg4Avi, "", 50000, 70000);
  EXPECT_EQ(result, "No frame was converted: the stretch holds no frame of the video, or the conversion stopped "
                    "before the first");
  EXPECT_FALSE(std::filesystem::exists(FHome / "gifs/mpeg4_(new).gif"));
}

TEST_F(TGIFConversionTest, AFolderThatCannotBeWrittenFailsTheTaskBeforeAnyFrameAndLeavesNoFile) {
  std::ofstream(FHome / "file") << "x";
  const std::pair<std::string, std::string> folders[] = {
      {FHome / "file/sub", "Cannot create output directory " + (FHome / "file/sub")},
      {"/proc", "Cannot create file /proc/mpeg4_(new).gif"}, // exists, and takes no new file even from root
  };
  std::atomic<int> frames{0};
  FConversion.OnFrame = [&](const TBitmap &, int) { frames++; };
  for (const auto &[folder, message] : folders) {
    SCOPED_TRACE(folder);
    frames = 0;
    FConversion.SetOutputFolder(folder);
    const std::string result = Convert(kMpeg4Avi, "", 0, 200000);
    EXPECT_NE(result.find(message), std::string::npos) << result;
    EXPECT_FALSE(std::filesystem::exists(folder + "/mpeg4_(new).gif"));
    EXPECT_EQ(frames, 0) << "frames converted before the failure";
  }
  // A file named in a folder that does not exist, the same way.
  frames = 0;
  FConversion.SetOutputFolder("");
  FConversion.SetOutputFile(FHome / "missing/out.gif");
  const std::string result = Convert(kMpeg4Avi, "", 0, 200000);
  EXPECT_EQ(result, "Cannot create file " + (FHome / "missing/out.gif") + ": No such file or directory");
  EXPECT_EQ(frames, 0);
  FConversion.SetOutputFile("");
  FConversion.OnFrame = nullptr;
}

namespace {

int TotalDelay(const TDecodedGIF &gif) {
  int total = 0;
  for (const TDecodedFrame &f : gif.Frames) total += f.Delay;
  return total;
}

} // namespace

TEST_F(TGIFConversionTest, AFrameRateCapKeepsFramesEvenlyAndTheGIFAsLong) {
  struct Case {
    const char *Video;
    double Cap;
    size_t Frames;  // in the GIF
    int Hundredths; // its play time, the stretch's length
    int MinGap, MaxGap; // between the video's frames it shows
    int64_t Start = 0, End = 0;
  };
  const Case cases[] = {
      {kRate60Mp4, 10, 10, 100, 6, 6},                   // 1 s at 60: every sixth frame
      {kMpeg4Avi, 15, 30, 200, 1, 2},                    // 2 s at 25
      {kFilmMp4, 20, 40, 200, 1, 2},                     // 2.002 s at 24000/1001
      {kMpeg4Avi, 30, kMpeg4Frames, 200, 1, 1},          // above the video's 25: every frame
      {kMpeg4Avi, 15, 12, 80, 1, 2, 400000, 1200000},    // a marked 0.8 s from frame 10
      // Caps whose last frame would last past the stretch (by 2/3 s and by
      // half a second): two frames 33 apart, and the first frame alone,
      // each GIF 2 s long.
      {kMpeg4Avi, 0.75, 2, 200, 33, 34},
      {kMpeg4Avi, 0.4, 1, 200, 1, 1},
  };
  for (const Case &c : cases) {
    TConversionSettings settings;
    settings.MaxFrameRate = c.Cap;
    settings.Start = c.Start;
    settings.End = c.End;
    FConversion.Optimize = false;
    ASSERT_EQ(Convert(c.Video, settings), "") << c.Video;
    const TDecodedGIF gif = DecodeGIFFile(FConversion.OutputFileName());
    const std::vector<int> shown = ShownFrameNumbers(gif);
    EXPECT_EQ(shown.size(), c.Frames) << c.Video << " at " << c.Cap;
    EXPECT_EQ(TotalDelay(gif), c.Hundredths) << c.Video << " at " << c.Cap;
    ASSERT_FALSE(shown.empty());
    // Each time of the GIF shows the frame the video shows then: first the
    // stretch's first frame (25 a second), not one nearer the next time.
    EXPECT_EQ(shown.front(), int(c.Start / 40000)) << c.Video << " at " << c.Cap;
    for (size_t i = 1; i < shown.size(); i++) {
      EXPECT_GE(shown[i] - shown[i - 1], c.MinGap) << c.Video << " at " << c.Cap << ", frame " << i;
      EXPECT_LE(shown[i] - shown[i - 1], c.MaxGap) << c.Video << " at " << c.Cap << ", frame " << i;
    }
  }
}

TEST_F(TGIFConversionTest, SizesThatKeepTheShapeOfGeneratedVideos) {
  struct Case {
    const char *Video;
    int Width, Height;
    AVRational Shape; // of its pixels
    // The GIF's size for Width 320, 480, 640, 800 and Half size; 0 x 0:
    // refused as larger than the video.
    TPictureSize Sizes[5];
  };
  const Case cases[] = {
      {kWideMp4, 854, 480, {1, 1}, {{320, 180}, {480, 270}, {640, 360}, {800, 450}, {428, 240}}},
      {kFourThirdsMp4, 800, 600, {1, 1}, {{320, 240}, {480, 360}, {640, 480}, {800, 600}, {400, 300}}},
      // Shown 1047 wide: the stored 720 is no limit; heights 176.05, 264.07,
      // 352.1, 440.1 and half 523.6 x 288 go to the nearest even number.
      {kAnamorphicMp4, 720, 576, kAnamorphicShape, {{320, 176}, {480, 264}, {640, 352}, {800, 440}, {524, 288}}},
      // 568.9, 853.3, 1137.8, 1422.2 to even; half 405 to even.
      {kPortraitMp4, 810, 1440, {1, 1}, {{320, 568}, {480, 854}, {640, 1138}, {800, 1422}, {406, 720}}},
      {kMpeg4Avi, 320, 240, {1, 1}, {{320, 240}, {}, {}, {}, {160, 120}}},
  };
  const int firstShapeKeeping = int(FrameSizeItems().size());
  ASSERT_EQ(SizeListItems().size(), FrameSizeItems().size() + 5);
  for (const Case &c : cases) {
    TFFDecoder decoder;
    ASSERT_TRUE(decoder.LoadFile(MediaPath(c.Video))) << c.Video;
    const TSourceVideo video = SourceVideoOf(decoder);
    EXPECT_EQ(video.Width, c.Width) << c.Video;
    EXPECT_EQ(video.Height, c.Height) << c.Video;
    EXPECT_EQ(PixelShape(video).num, c.Shape.num) << c.Video;
    EXPECT_EQ(PixelShape(video).den, c.Shape.den) << c.Video;
    for (int entry = 0; entry < 5; entry++) {
      TConversionSettings settings;
      SetSizeFromList(settings, firstShapeKeeping + entry);
      const std::string caption = SizeListItems()[size_t(firstShapeKeeping + entry)];
      const std::string result = Convert(c.Video, settings);
      if (c.Sizes[entry].Width == 0) {
        EXPECT_EQ(result.rfind("refused: A width of ", 0), 0u) << c.Video << " " << caption << ": " << result;
        continue;
      }
      ASSERT_EQ(result, "") << c.Video << " " << caption;
      const TDecodedGIF gif = DecodeGIFFile(FConversion.OutputFileName());
      EXPECT_EQ(gif.ScreenWidth, c.Sizes[entry].Width) << c.Video << " " << caption;
      EXPECT_EQ(gif.ScreenHeight, c.Sizes[entry].Height) << c.Video << " " << caption;
      EXPECT_EQ(gif.Frames.size(), c.Video == std::string(kMpeg4Avi) ? size_t(kMpeg4Frames) : size_t(kShapeFrames));
    }
  }
}

TEST_F(TGIFConversionTest, AQualityChoosesTheQualityPathAndTheLogNamesIt) {
  // The same stretch on both paths: the quality path's GIF keeps the time
  // and the frames the viewer sees (the test media's frame numbers), and is
  // smaller.
  std::vector<std::string> log;
  FConversion.OnLog = [&](const std::string &line) { log.push_back(line); };
  FConversion.Optimize = true;
  ASSERT_EQ(Convert(kMpeg4Avi, "160x120", 400000, 1200000), "");
  const auto standardBytes = std::filesystem::file_size(FConversion.OutputFileName());
  FConversion.Quality = 90;
  log.clear();
  ASSERT_EQ(Convert(kMpeg4Avi, "160x120", 400000, 1200000), "");
  FConversion.Quality = 0;
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[1], "GIF encoding: quality 90");
  const std::string name = FConversion.OutputFileName();
  const TDecodedGIF gif = DecodeGIFFile(name);
  EXPECT_EQ(gif.ScreenWidth, 160);
  EXPECT_EQ(gif.LoopCount, 0);
  int total = 0;
  for (const TDecodedFrame &f : gif.Frames) total += f.Delay;
  EXPECT_EQ(total, 80);
  std::vector<int> shown;
  for (const int n : ShownFrameNumbers(gif))
    if (shown.empty() || shown.back() != n) shown.push_back(n);
  std::vector<int> expected(20);
  std::iota(expected.begin(), expected.end(), 10);
  EXPECT_EQ(shown, expected);
  EXPECT_LT(std::filesystem::file_size(name), standardBytes);
  EXPECT_EQ(FConversion.FrameCount(), 20);
}
