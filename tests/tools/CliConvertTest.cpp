// vantacel-cli convert and transcode, run as programs.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <cstdio>
#include <iterator>

#include "decoder/FFDecode.h"
#include "output/ConversionStatus.h"
#include "tests/gif/GifTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/testmedia/TestMedia.h"

using namespace testmedia;

namespace {

// The whole file as bytes; empty when it cannot be opened.
std::vector<uint8_t> ReadBytes(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Sum of the frame delays, in hundredths of a second (0.8 s gives 80).
int TotalDelay(const TDecodedGIF &gif) {
  int total = 0;
  for (const TDecodedFrame &f : gif.Frames) total += f.Delay;
  return total;
}

class CliConvert : public testing::Test {
protected:
  // The program keeps its settings in a home folder of the test's own.
  std::string Home() const { return "HOME=" + FHome.Path() + " XDG_CONFIG_HOME="; }
  // Both folders are fresh for each test and removed after it.
  TTempFolder FHome, FDir;
};

} // namespace

TEST_F(CliConvert, WritesTheGIFAsTheWindowDoes) {
  // Converts 0.4 s to 1.2 s, i.e. 0.8 s, at qqvga size, 160x120.
  const TCliRun convert = RunCli(
      FDir, "convert " + MediaPath(kMpeg4Avi) + " --start 0.4 --end 1.2 --size qqvga --dir " + (FDir / "out"), Home());
  ASSERT_EQ(convert.Status, 0) << convert.Err;
  const std::string name = FDir / "out/mpeg4_(new).gif";
  // stdout carries only the written path.
  EXPECT_EQ(convert.Out, name + "\n");
  // Progress with the GIF's size so far; at the end what was written.
  const size_t last = convert.Err.find("frame 20/20, ");
  ASSERT_NE(last, std::string::npos) << convert.Err;
  int fps = -1;
  double size = 0;
  char unit[8] = {};
  // Reads the frame rate, size and unit; %7s leaves room in unit for the terminating zero.
  EXPECT_EQ(std::sscanf(convert.Err.c_str() + last, "frame 20/20, %d fps, %lf %7s", &fps, &size, unit), 3)
      << convert.Err;
  EXPECT_GT(size, 0);
  EXPECT_TRUE(std::string(unit).rfind("KB", 0) == 0 || std::string(unit).rfind("MB", 0) == 0) << unit;
  // The final line must give the file's actual size, formatted by ByteSizeText.
  EXPECT_NE(convert.Err.find("\nWrote " + name + ", " + ByteSizeText(int64_t(std::filesystem::file_size(name))) +
                             ", 20 frames, 0.8 s\n"),
            std::string::npos)
      << convert.Err;
  const TDecodedGIF gif = DecodeGIF(ReadBytes(name));
  EXPECT_EQ(gif.ScreenWidth, 160);
  EXPECT_EQ(gif.ScreenHeight, 120);
  // Loop count 0 means the GIF repeats without end.
  EXPECT_EQ(gif.LoopCount, 0);
  EXPECT_EQ(gif.Frames.size(), 20u);
  // 20 frames of 4 hundredths each.
  EXPECT_EQ(TotalDelay(gif), 80);

  // Again: the next free name. Without --dir: the window's stored folder.
  EXPECT_EQ(RunCli(FDir, "convert " + MediaPath(kMpeg4Avi) + " --end 0.2 --dir " + (FDir / "out"), Home()).Out,
            FDir / "out/mpeg4_(new_1).gif\n");
  std::filesystem::create_directories(FHome / ".config/vantabox");
  // OutPutDir in [settings] is the folder used when --dir is not given.
  std::ofstream(FHome / ".config/vantabox/vantacelfree.ini") << "[settings]\nOutPutDir=" << (FDir / "stored") << "\n";
  const TCliRun stored = RunCli(FDir, "convert " + MediaPath(kMpeg4Avi) + " --end 0.2 --no-optimize", Home());
  EXPECT_EQ(stored.Status, 0) << stored.Err;
  EXPECT_EQ(stored.Out, FDir / "stored/mpeg4_(new).gif\n");
  // -o names the output file directly.
  const TCliRun named = RunCli(FDir, "convert " + MediaPath(kOddMkv) + " -o " + (FDir / "odd.gif"), Home());
  EXPECT_EQ(named.Status, 0) << named.Err;
  EXPECT_EQ(DecodeGIF(ReadBytes(FDir / "odd.gif")).Frames.size(), size_t(kOddFrames));
}

TEST_F(CliConvert, KeepsTheShapeFromOneSideAndCapsTheFrameRate) {
  struct Case {
    std::string Video, Args;
    int Width, Height;
    size_t Frames;
    int Hundredths;
    std::string Summary; // on stderr
  };
  // The anamorphic video shows as 1047x576, so a width of 480 gives 480·576/1047 ≈ 264.07, hence
  // 264. The mpeg4 video runs 2 s at 25 fps, which the cap of 30 leaves alone; at 10 fps the 60
  // fps clip yields 10 frames over 100 hundredths.
  const Case cases[] = {
      {kAnamorphicMp4, "--width 480", 480, 264, kShapeFrames, 12,
       "Size: 480x264 (Width 480 (keep shape)); frame rate: 25 fps (the video's own); quality: Standard\n"},
      {kPortraitMp4, "--height 480", 270, 480, kShapeFrames, 12, "Size: 270x480 (Height 480 (keep shape))"},
      {kRate60Mp4, "--fps 10", 320, 180, 10, 100, "frame rate: 10 fps (the video's 60 fps)"},
      {kMpeg4Avi, "--fps 30 --size qqvga", 160, 120, kMpeg4Frames, 200,
       "frame rate: 25 fps (the video's own, within the cap of 30)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Video + " " + c.Args);
    // Every case writes a.gif again, overwriting the previous one.
    const TCliRun run = RunCli(FDir, "convert " + MediaPath(c.Video) + " " + c.Args + " -o " + (FDir / "a.gif"), Home());
    ASSERT_EQ(run.Status, 0) << run.Err;
    // A substring search, so a case may give only part of the summary.
    EXPECT_NE(run.Err.find(c.Summary), std::string::npos) << run.Err;
    const TDecodedGIF gif = DecodeGIF(ReadBytes(FDir / "a.gif"));
    EXPECT_EQ(gif.ScreenWidth, c.Width);
    EXPECT_EQ(gif.ScreenHeight, c.Height);
    EXPECT_EQ(gif.Frames.size(), c.Frames);
    EXPECT_EQ(TotalDelay(gif), c.Hundredths);
  }

  // The window's stored frame rate applies unless --fps is given; --fps 0
  // keeps the video's own.
  std::filesystem::create_directories(FHome / ".config/vantabox");
  // Stored framerate 15 and quality 70; the summary shows quality 70 as Medium.
  std::ofstream(FHome / ".config/vantabox/vantacelfree.ini") << "[settings]\nframerate=15\nquality=70\n";
  const TCliRun stored = RunCli(FDir, "convert " + MediaPath(kRate60Mp4) + " -o " + (FDir / "b.gif"), Home());
  ASSERT_EQ(stored.Status, 0) << stored.Err;
  EXPECT_NE(stored.Err.find("frame rate: 15 fps (the video's 60 fps); quality: Medium"), std::string::npos)
      << stored.Err;
  // 15 frames a second over the clip's second.
  EXPECT_EQ(DecodeGIF(ReadBytes(FDir / "b.gif")).Frames.size(), 15u);
  const TCliRun own = RunCli(FDir, "convert " + MediaPath(kRate60Mp4) + " --fps 0 -o " + (FDir / "c.gif"), Home());
  ASSERT_EQ(own.Status, 0) << own.Err;
  // The video's own 60 a second, of which the GIF keeps at most one per 2/100 s.
  const TDecodedGIF own60 = DecodeGIF(ReadBytes(FDir / "c.gif"));
  // 40 frames whose delays add up to the full 100 hundredths.
  EXPECT_EQ(own60.Frames.size(), 40u);
  EXPECT_EQ(TotalDelay(own60), 100);
}

TEST_F(CliConvert, CtrlCStopsAndStillWritesTheFramesSoFar) {
  // Stopped at its first progress line ("frame N/100, ..."), which comes
  // after half a second: on the quality path the conversion lasts past it
  // even in an optimised build (Standard's 100 frames end before it there).
  const TCliRun run = RunCliAndSignal(FDir, "convert " + MediaPath(kH264Vga) + " --quality 90 -o " + (FDir / "s.gif"),
                                      "/" + std::to_string(kH264VgaFrames) + ", ", SIGINT, Home());
  // A stopped convert exits with 0 and keeps its output, unlike transcode below, which exits with
  // 1.
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(run.Err.find("stopping"), std::string::npos);
  const TDecodedGIF gif = DecodeGIF(ReadBytes(FDir / "s.gif"));
  EXPECT_GE(gif.Frames.size(), 1u);
  // At least one frame is written, yet fewer than the video holds, so it stopped early.
  EXPECT_LT(gif.Frames.size(), size_t(kH264VgaFrames));
}

TEST_F(CliConvert, BadInputAndUsageSayWhy) {
  struct Case {
    std::string Args;
    int Status;
    std::string Error;
  };
  // A regular file, so "file/sub" cannot be made a folder.
  std::ofstream(FDir / "file") << "x";
  // Status 2 marks a usage error and 1 a failure with the input or output.
  const Case cases[] = {
      {"convert", 2, "vantacel-cli convert: no video\n"},
      {"convert " + MediaPath(kMpeg4Avi) + " --start x", 2, "vantacel-cli convert: bad time \"x\" for --start"},
      {"convert " + MediaPath(kMpeg4Avi) + " --start 1e300", 2, "vantacel-cli convert: bad time \"1e300\""},
      {"convert " + MediaPath(kMpeg4Avi) + " --size 333x333", 2, "vantacel-cli convert: unknown size \"333x333\""},
      {"convert " + MediaPath(kMpeg4Avi) + " --start 1 --end 0.5", 2, "--end must come after --start"},
      {"convert " + MediaPath(kMpeg4Avi) + " --size qvga --width 160", 2,
       "vantacel-cli convert: --size, --width and --height exclude each other"},
      {"convert " + MediaPath(kMpeg4Avi) + " --width 160 --height 120", 2, "exclude each other"},
      {"convert " + MediaPath(kMpeg4Avi) + " --width 0", 2, "vantacel-cli convert: bad width \"0\" (whole pixels"},
      {"convert " + MediaPath(kMpeg4Avi) + " --height 12.5", 2, "vantacel-cli convert: bad height \"12.5\""},
      {"convert " + MediaPath(kMpeg4Avi) + " --fps -5", 2, "vantacel-cli convert: bad frame rate \"-5\" for --fps"},
      {"convert " + MediaPath(kMpeg4Avi) + " --fps 5000", 2, "bad frame rate \"5000\""},
      {"convert " + MediaPath(kMpeg4Avi) + " --fps 0.01", 2, "(frames a second from 0.1 to 1000; 0 keeps"},
      {"convert " + MediaPath(kMpeg4Avi) + " --width 480", 2,
       "vantacel-cli convert: A width of 480 is larger than the video (320x240 as shown); choose 320 or less\n"},
      {"convert " + MediaPath(kAnamorphicMp4) + " --height 600", 2,
       "vantacel-cli convert: A height of 600 is larger than the video (1047x576 as shown); choose 576 or less\n"},
      {"convert " + MediaPath(kMpeg4Avi) + " --start 5", 2, "--start lies at or beyond the video's end (2.000 s)"},
      {"convert " + MediaPath(kMpeg4Avi) + " --start 2", 2, "--start lies at or beyond the video's end (2.000 s)"},
      {"convert " + MediaPath("none.avi"), 1, "vantacel-cli convert: " + MediaPath("none.avi") + ": No such file"},
      {"convert " + MediaPath(kAudioOnly), 1,
       "vantacel-cli convert: Output file #0 does not contain any stream (the input has no video stream)\n"},
      {"convert " + MediaPath(kNegativeAspectMp4), 1,
       "vantacel-cli convert: Error opening filters: Math result not representable: the video's pixel aspect ratio "
       "-1:3 is negative, so its pictures cannot be scaled ("},
      {"convert " + MediaPath(kHugeTableMp4), 1,
       "vantacel-cli convert: " + MediaPath(kHugeTableMp4) +
           ": Not enough space / Out of memory: the file is damaged, its header gives a size beyond what memory can "
           "hold (mov: error reading header)\n"},
      {"convert " + MediaPath(kMpeg4Avi) + " --dir " + (FDir / "file/sub"), 1,
       "Cannot create output directory " + (FDir / "file/sub")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Args);
    const TCliRun run = RunCli(FDir, c.Args, Home());
    EXPECT_EQ(run.Status, c.Status) << run.Err;
    EXPECT_NE(run.Err.find(c.Error), std::string::npos) << run.Err;
    // A failed run prints nothing on stdout; the path appears only on success.
    EXPECT_EQ(run.Out, "");
  }
  // The failing --dir case left nothing behind.
  EXPECT_FALSE(std::filesystem::exists(FDir / "file/sub"));
}

TEST(CliTranscode, RunsATaskAndStopsCleanlyOnCtrlC) {
  // Loads the libraries into this process, where TFFDecoder reads the outputs below.
  LoadMediaLibraries();
  TTempFolder dir;
  const TCliRun run =
      RunCli(dir, "transcode " + MediaPath(kMpeg4Avi) + " " + (dir / "a.nut") + " --output-options '-c:v rawvideo'");
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(run.Err.find("Stream mapping:\n  Stream #0:0 -> #0:0 (mpeg4 -> rawvideo) (video)\n"), std::string::npos)
      << run.Err;
  // 50 frames: 2 s at 25 frames a second.
  EXPECT_NE(run.Err.find("frame=   50 "), std::string::npos) << run.Err;
  // 5625 kB × 1024 = 5 760 000 bytes, i.e. 50 frames of 320x240 at 1.5 bytes a pixel.
  EXPECT_NE(run.Err.find("video:5625kB audio:0kB"), std::string::npos) << run.Err;

  const TCliRun stopped = RunCliAndSignal(
      dir, "transcode " + MediaPath(kH264Vga) + " " + (dir / "b.avi") + " --output-options '-c:v mpeg4 -r 250 -s hd720'",
      "frame=", SIGINT);
  EXPECT_EQ(stopped.Status, 1);
  EXPECT_NE(stopped.Err.find("stopped; " + (dir / "b.avi") + " holds what was done so far"), std::string::npos)
      << stopped.Err;
  TFFDecoder decoder;
  // The part written before the stop is still a file that can be opened and decoded.
  ASSERT_TRUE(decoder.LoadFile(dir / "b.avi")) << decoder.LastErrorText();
  EXPECT_TRUE(decoder.Decode());

  const TCliRun bad =
      RunCli(dir, "transcode " + MediaPath(kMpeg4Avi) + " " + (dir / "c.avi") + " --output-options '-pix_fmt no'");
  EXPECT_EQ(bad.Status, 1);
  const std::string last = "vantacel-cli transcode: Unknown pixel format requested: no.\n";
  ASSERT_GE(bad.Err.size(), last.size());
  // The message must be the very last line of the error output.
  EXPECT_EQ(bad.Err.substr(bad.Err.size() - last.size()), last);
  // Without an output path, transcode is a usage error.
  EXPECT_EQ(RunCli(dir, "transcode " + MediaPath(kMpeg4Avi)).Status, 2);
}

TEST(CliTranscode, CarriesSoundAndSubtitlesAndCopiesStreams) {
  LoadMediaLibraries();
  TTempFolder dir;
  struct Case {
    std::string Input, Output, Options;
    std::vector<std::string> Lines; // in the log, in this order
  };
  const Case cases[] = {
      {kVideoAudioMp4, "a.mp4", "-c:v libx264 -preset ultrafast -c:a aac",
       {"  Stream #0:0 -> #0:0 (h264 -> libx264) (video)\n", "  Stream #0:1 -> #0:1 (aac -> aac) (audio)\n"}},
      {kVideoAudioMp4, "b.mkv", "-c copy",
       {"  Stream #0:0 -> #0:0 (copy) (video)\n", "  Stream #0:1 -> #0:1 (copy) (audio)\n"}},
      {kSubtitleMkv, "c.mkv", "-c:v mpeg4 -c:s srt",
       {"  Stream #0:0 -> #0:0 (mpeg4 -> mpeg4) (video)\n", "  Stream #0:1 -> #0:1 (srt -> srt) (subtitle)\n"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Output);
    const TCliRun run =
        RunCli(dir, "transcode " + MediaPath(c.Input) + " " + (dir / c.Output) + " --output-options '" + c.Options + "'");
    ASSERT_EQ(run.Status, 0) << run.Err;
    // Each line is searched from where the previous one was found, which enforces their order.
    // Once one is missing, npos makes the later searches fail as well.
    size_t at = run.Err.find("Stream mapping:\n");
    for (const std::string &line : c.Lines) {
      at = run.Err.find(line, at);
      EXPECT_NE(at, std::string::npos) << line << run.Err;
    }
    TFFDecoder decoder;
    ASSERT_TRUE(decoder.LoadFile(dir / c.Output)) << decoder.LastErrorText();
    // The video stream and the sound or subtitle stream both reach the output.
    EXPECT_EQ(decoder.StreamCount(), 2);
    EXPECT_TRUE(decoder.Decode());
  }
}
