// Whole conversions as the window runs them: the encoder component on a
// worker thread, the frame output to the conversion's handlers, the GIF
// written at the close and read back by an independent reader.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "engine/FFEncode.h"
#include "output/ConversionOptions.h"
#include "output/GIFConversion.h"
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
    FEnded = false;
    FException.clear();
    FEncoder.ClearTasks();
    TInputOptions in;
    const int task = FEncoder.AddTask(MediaPath(video), &in);
    if (task < 0) return "add: " + FEncoder.LastErrorText();
    TFileStreamInfo file;
    FEncoder.InputFileDecoder(task, 0)->GetFileStreamInfo(file);
    TOutputOptions out;
    out.OptionText = ConversionOptionText(size, start, end, file.Duration);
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
  ASSERT_EQ(log.size(), 23u);
  EXPECT_EQ(log.front(), "FrameOutput write header");
  EXPECT_EQ(log[1], "GIF encoding: Standard");
  EXPECT_EQ(log[2], "FrameOutput write frame #1, size=57600, key-frame=1");
  EXPECT_EQ(log.back(), "FrameOutput write close");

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

TEST_F(TGIFConversionTest, AFolderThatCannotBeWrittenFailsTheTaskAndLeavesNoFile) {
  std::ofstream(FHome / "file") << "x";
  const std::pair<std::string, std::string> folders[] = {
      {FHome / "file/sub", "Cannot create output directory " + (FHome / "file/sub")},
      {"/proc", "/proc/mpeg4_(new).gif"}, // exists, and takes no new file even from root
  };
  for (const auto &[folder, message] : folders) {
    SCOPED_TRACE(folder);
    FConversion.SetOutputFolder(folder);
    const std::string result = Convert(kMpeg4Avi, "", 0, 200000);
    EXPECT_NE(result.find(message), std::string::npos) << result;
    EXPECT_FALSE(std::filesystem::exists(folder + "/mpeg4_(new).gif"));
  }
  FConversion.SetOutputFolder("");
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
