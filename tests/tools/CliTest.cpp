/*
 * Runs vantacel-cli's frame, info and --loglevel handling as a separate program on generated test
 * media, and checks exit statuses, standard output, error output and the files written. Pictures
 * saved by frame are decoded again with TFFDecoder, and ReadFrameNumber reads back the number
 * drawn into each test frame, so a case knows exactly which source frame was saved. Status 2 marks
 * bad usage and adds a usage line after the message. Status 1 marks input that cannot be used and
 * prints the message alone. Both leave standard output empty.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "decoder/FFDecode.h"
#include "platform/BitmapFile.h"
#include "tests/support/TestSupport.h"
#include "tools/testmedia/FramePattern.h"
#include "tools/testmedia/TestMedia.h"

using namespace testmedia;

namespace {

using TRun = TCliRun;

// The first line of a command's error output, its message; a usage line
// follows it for a command line that makes no command.
std::string Message(const std::string &err) { return err.substr(0, err.find('\n') + 1); }

// Reads a saved picture back with the libraries' own decoders (BMP or
// MJPEG) and returns the frame number drawn in it.
int FrameNumberOfPicture(const std::string &path, std::string *codec) {
  // A failed library load is recorded as a test failure, but the function carries on.
  TFFDecoder decoder;
  EXPECT_TRUE(decoder.LoadLibraries(""));
  // -10 marks a file that won't open and -11 a frame that won't decode. Both differ from
  // ReadFrameNumber's -1 for a picture without a pattern.
  if (!decoder.LoadFile(path)) return -10;
  TVideoStreamInfo info;
  decoder.GetVideoStreamInfo(info);
  *codec = info.CodecDesc.substr(0, info.CodecDesc.find('('));
  TBitmap bitmap;
  // Only the first decoded frame is read; a saved picture holds one.
  if (!decoder.Decode() || !decoder.CopyToBitmap(bitmap)) return -11;
  return ReadFrameNumber(bitmap);
}

} // namespace

TEST(CliFrame, SavesTheFrameTheWindowWouldShow) {
  TTempFolder dir;
  struct Case {
    std::string args, time;
    int frame;
    std::string codec;
  };
  const std::string h264 = MediaPath(kH264Mp4);
  const Case cases[] = {
      // The slider's first seek lands on the key frame at or after 1 s.
      {h264 + " --at 1.0 --step prev --step prev -o " + (dir / "a.jpg"), "00:00:01.120\n", 28, "mjpeg"},
      {h264 + " --at 0 -o " + (dir / "b.BMP"), "00:00:00.000\n", 0, "bmp"},
      {h264 + " --step nextkey --step next -o " + (dir / "c.bmp"), "00:00:00.440\n", 11, "bmp"},
      {MediaPath(kMpeg4Avi) + " --at 1.5 --step prevkey -o " + (dir / "d.jpeg"), "00:00:01.440\n", 36, "mjpeg"},
      {MediaPath(kOddMkv) + " --step next -o " + (dir / "e.jpg"), "00:00:00.040\n", 1, "mjpeg"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    const TRun run = RunCli(dir, "frame " + c.args);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, c.time);
    // The picture's path is the last word of the arguments, the value of -o.
    const std::string picture = c.args.substr(c.args.rfind(' ') + 1);
    std::string codec;
    EXPECT_EQ(FrameNumberOfPicture(picture, &codec), c.frame);
    EXPECT_EQ(codec, c.codec);
  }
  // An upper-case .BMP extension still gives a BMP, here at the test media's full width.
  EXPECT_EQ(LoadBitmapFromBMPFile(dir / "b.BMP").Width(), kWidth);
}

TEST(CliFrame, FailsClearlyOnBadInput) {
  TTempFolder dir;
  const std::string out = dir / "x.bmp";
  struct Case {
    std::string args;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {MediaPath(kAudioOnly) + " -o " + out, 1, "vantacel-cli frame: no video stream.\n"},
      {MediaPath(kGarbageAvi) + " -o " + out, 1,
       "vantacel-cli frame: " + MediaPath(kGarbageAvi) + ": Invalid data found when processing input\n"},
      {MediaPath("none.avi") + " -o " + out, 1,
       "vantacel-cli frame: " + MediaPath("none.avi") + ": No such file or directory\n"},
      {MediaPath(kH264Mp4) + " --at 99 -o " + out, 1,
       "vantacel-cli frame: nothing to show at 00:01:39.000: stream eof reached.\n"},
      {MediaPath(kStillTga) + " --at 1 -o " + out, 1,
       "vantacel-cli frame: nothing to show at 00:00:01.000: \"image2\" format cannot to be seeked.\n"},
      {MediaPath(kH264Mp4) + " --step sideways -o " + out, 2,
       "vantacel-cli frame: bad step \"sideways\" (next, prev, nextkey or prevkey)\n"},
      {MediaPath(kH264Mp4) + " --at -o " + out, 2, "vantacel-cli frame: bad time \"-o\" (seconds, less than 9223372036854.775808 either way)\n"},
      {MediaPath(kH264Mp4) + " " + MediaPath(kMpeg4Avi) + " -o " + out, 2,
       "vantacel-cli frame: unexpected argument \"" + MediaPath(kMpeg4Avi) + "\"\n"},
      {MediaPath(kH264Mp4) + " -o " + (dir / "missing/x.jpg"), 1,
       "vantacel-cli frame: Cannot create file " + (dir / "missing/x.jpg") + ": No such file or directory\n"},
  };
  for (const Case &c : cases) {
    const TRun run = RunCli(dir, "frame " + c.args);
    EXPECT_EQ(run.Status, c.status) << c.args;
    EXPECT_EQ(Message(run.Err), c.error);
    // Bad usage (status 2) puts a usage line after the message, so the error output is longer than
    // the message. Status 1 output is the message alone.
    EXPECT_EQ(run.Err.size() > c.error.size(), c.status == 2) << run.Err; // the usage line
    EXPECT_EQ(run.Out, "");
  }
  // No failing case may leave the output picture behind.
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(RunCli(dir, "frame " + MediaPath(kH264Mp4)).Status, 2); // no output named
}

TEST(CliFrame, RefusesTimesThatAreNoTimes) {
  TTempFolder dir;
  // Too large for the limit in the message (1e18, 1e300, -1e14), empty, not a plain number, or not
  // finite. The shell turns "" into an empty argument.
  for (const char *at : {"1e18", "1e300", "-1e14", "\"\"", "abc", "1.5s", "nan", "inf"}) {
    SCOPED_TRACE(at);
    const TRun run = RunCli(dir, "frame " + MediaPath(kH264Mp4) + " --at " + at + " -o " + (dir / "x.bmp"));
    EXPECT_EQ(run.Status, 2);
    // The message quotes the argument as received, so the empty one shows as two quotes with
    // nothing between.
    const std::string shown = std::string(at) == "\"\"" ? "" : at;
    EXPECT_EQ(Message(run.Err), "vantacel-cli frame: bad time \"" + shown +
                                    "\" (seconds, less than 9223372036854.775808 either way)\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "x.bmp"));
  }
  // The largest time that fits is a time, one beyond the file's end.
  const TRun run = RunCli(dir, "frame " + MediaPath(kH264Mp4) + " --at 9223372036854 -o " + (dir / "x.bmp"));
  EXPECT_EQ(run.Status, 1);
  // 2562047788 h is 9223372036800 s, leaving 54 s, shown as 53.999. The time is accepted, so this
  // is status 1 for input, not 2 for usage.
  EXPECT_EQ(run.Err, "vantacel-cli frame: nothing to show at 2562047788:00:53.999: stream eof reached.\n");
}

TEST(CliInfo, DescribesAFileOrSaysWhyNot) {
  TTempFolder dir;
  const TRun run = RunCli(dir, "info " + MediaPath(kVideoAudioMp4));
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out.find("File Name: " + MediaPath(kVideoAudioMp4) + "\n"), 0u);
  // Lines end in bare newlines, with no carriage returns.
  EXPECT_EQ(run.Out.find('\r'), std::string::npos);
  // Each line is searched with its leading newline, so it must start a line. The indented lines
  // belong to the stream heading above them.
  for (const char *line : {"\nFile Size: 55355\n", "\nFile Duration: 00:00:02.021\n", "\nStream #0: Video\n",
                           "\n  Video Length: 00:00:02.000\n", "\n  Video Frame Rate: 25.00\n",
                           "\n  Frame size (width X height): 320x240\n", "\nStream #1: Audio\n",
                           "\n  Audio Sample Rate: 44100 hz\n", "\n  Audio Bit Rate: 64 kb\n"})
    EXPECT_NE(run.Out.find(line), std::string::npos) << line;

  const TRun missing = RunCli(dir, "info " + MediaPath("none.avi"));
  EXPECT_EQ(missing.Status, 1);
  EXPECT_EQ(missing.Err, "vantacel-cli info: " + MediaPath("none.avi") + ": No such file or directory\n");
  // A cut-off file fails with the library's own message and status 1, like a missing one.
  const TRun truncated = RunCli(dir, "info " + MediaPath(kTruncatedMp4));
  EXPECT_EQ(truncated.Status, 1);
  EXPECT_EQ(truncated.Err, "vantacel-cli info: " + MediaPath(kTruncatedMp4) + ": Invalid data found when processing input\n");
}

TEST(CliLogLevel, ShowsLibraryAndComponentLines) {
  TTempFolder dir;
  const TRun run = RunCli(dir, "--loglevel debug frame " + MediaPath(kH264Mp4) + " --at 0.5 -o " + (dir / "x.bmp"));
  ASSERT_EQ(run.Status, 0) << run.Err;
  // A library line with its object's prefix, and the decoder's own reports.
  EXPECT_NE(run.Err.find("[Debug] ["), std::string::npos);
  EXPECT_NE(run.Err.find("[h264 @ 0x"), std::string::npos);
  EXPECT_NE(run.Err.find("] decode PTS: 0.800"), std::string::npos); // the key frame after 0.5 s
  EXPECT_NE(run.Err.find("] seek to position "), std::string::npos);
  const TRun quiet = RunCli(dir, "--loglevel error frame " + MediaPath(kH264Mp4) + " -o " + (dir / "y.bmp"));
  // At error level a successful run writes nothing to error output.
  EXPECT_EQ(quiet.Err, "");
  // An unknown level is bad usage before info even looks at its file x.
  EXPECT_EQ(RunCli(dir, "--loglevel loud info x").Status, 2);
}
