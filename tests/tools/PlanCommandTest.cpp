// vantacel-cli plan: the input and output streams a task would have, on
// generated media, with nothing left behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/TestSupport.h"
#include "tools/testmedia/TestMedia.h"

using ::testing::HasSubstr;
using namespace testmedia;

namespace {

// The second argument stands where OUTPUT goes. With -f rawrgb it is a frame-output name rather
// than a file, as the last test relies on. So the only files in play are in the temporary folder.
TEST(CliPlan, PrintsTheStreamsOfTheApplicationsConversion) {
  TTempFolder dir;
  const TCliRun run = RunCli(dir, "plan " + MediaPath(kVideoAudioMp4) +
                                   " 140737488355328 --output-options "
                                   "' -s 320x240 -f rawrgb -c:v rawvideo -pix_fmt bgr24 -ss 1.5 -t 2'");
  ASSERT_EQ(run.Status, 0) << run.Err;
  // The whole of standard output is compared exactly. The audio stream is marked "(not used)"
  // because no output stream draws on it, and -ss 1.5 and -t 2 come out as the output's start and
  // length.
  EXPECT_EQ(run.Out, "Input #0 mov,mp4,m4a,3gp,3g2,mj2, duration 00:00:02.021\n"
                     "  #0:0 video h264 320x240 yuv420p 25 fps\n"
                     "  #0:1 audio aac 44100 Hz 2 channels (not used)\n"
                     "Output #0 rawrgb, start 00:00:01.500, length 00:00:02.000\n"
                     "  #0:0 video rawvideo 320x240 bgr24 source rate from #0:0\n");
}

// Explicit -map choices are shown as given, including the same input stream mapped twice. The
// output folder is checked after each run, because a plan must remove any file its opening made.
TEST(CliPlan, ShowsTheChoicesAndLeavesNoFileBehind) {
  TTempFolder dir, out;
  const std::string file = out / "out.mkv";
  const TCliRun run = RunCli(dir, "plan " + MediaPath(kStreamsMkv) + " " + file +
                                   " --output-options '-map 0:1 -map 0:1 -map 0:4 -c:v copy -c:a pcm_s16le -ar 8000 "
                                   "-map 0:8'");
  ASSERT_EQ(run.Status, 0) << run.Err;
  // Only #0:1 is mapped as video, so it is listed as used and the 160x120 stream #0:0 as "(not
  // used)".
  EXPECT_THAT(run.Out, HasSubstr("  #0:1 video mpeg4 320x240 yuv420p 25 fps\n"));
  EXPECT_THAT(run.Out, HasSubstr("  #0:0 video mpeg4 160x120 yuv420p 25 fps (not used)\n"));
  // Output streams are numbered in -map order. -c:v copy shows as "copy", and the audio keeps its
  // channel count from the source while -ar sets 8000 Hz.
  EXPECT_THAT(run.Out, HasSubstr("Output #0 matroska\n"
                                 "  #0:0 video copy from #0:1\n"
                                 "  #0:1 video copy from #0:1\n"
                                 "  #0:2 audio pcm_s16le 8000 Hz source channels from #0:4\n"
                                 "  #0:3 attachment copy from #0:8\n"));
  EXPECT_TRUE(FilesIn(out.Path()).empty());

  // Without -map or codecs the engine chooses for itself: one video stream from the 320x240 #0:1,
  // encoded with libx264. The input's -t 1 appears as the output's length.
  const TCliRun automatic = RunCli(dir, "plan " + MediaPath(kStreamsMkv) + " --input-options '-t 1' " + file);
  ASSERT_EQ(automatic.Status, 0) << automatic.Err;
  EXPECT_THAT(automatic.Out, HasSubstr("Output #0 matroska, length 00:00:01.000\n"
                                       "  #0:0 video libx264 source size source format source rate from #0:1\n"));
  EXPECT_TRUE(FilesIn(out.Path()).empty());
}

// Every failure here must exit 1, put its message on standard error, print nothing to standard
// output and leave the output folder empty.
TEST(CliPlan, BadOptionsFormatsAndFoldersFailWithTheirMessages) {
  TTempFolder dir, out;
  const std::string avi = MediaPath(kMpeg4Avi);
  struct TCase {
    std::string Args, Message;
  };
  const TCase cases[] = {
      {avi + " " + (out / "a.mkv") + " --output-options '-pix_fmt nosuch'", "Unknown pixel format requested: nosuch.\n"},
      {avi + " " + (out / "a.mkv") + " --output-options '-s 12x'", "Invalid frame size: 12x.\n"},
      {avi + " " + (out / "a.mkv") + " --output-options '-c:v nosuch'", "Unknown encoder 'nosuch'\n"},
      {avi + " --input-options '-f nosuch' " + (out / "a.mkv"), "Unknown input format: \"nosuch\"\n"},
      {avi + " " + (out / "missing/a.mkv"), (out / "missing/a.mkv") + ": No such file or directory\n"},
      {avi + " " + (out / "a.mkv") + " --output-options '-bogus 1'", "Unrecognized option"},
      {MediaPath("none.avi") + " " + (out / "a.mkv"), MediaPath("none.avi") + ": No such file or directory\n"},
  };
  // SCOPED_TRACE names the arguments of the case when an expectation fails, since the cases share
  // one loop.
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Args);
    const TCliRun run = RunCli(dir, "plan " + c.Args);
    EXPECT_EQ(run.Status, 1);
    EXPECT_THAT(run.Err, HasSubstr(c.Message));
    EXPECT_EQ(run.Out, "");
    EXPECT_TRUE(FilesIn(out.Path()).empty());
  }
  // Status 2 is bad usage, not a bad input: OUTPUT missing, or --output-options given before any
  // file it could follow.
  EXPECT_EQ(RunCli(dir, "plan " + avi).Status, 2); // no output named
  EXPECT_EQ(RunCli(dir, "plan --output-options -vn " + avi + " " + (out / "a.mkv")).Status, 2);
}

// An output file that is already there makes plan fail with status 1 and a message mentioning
// "exists". The file's contents must come through unchanged.
TEST(CliPlan, AnExistingOutputFileIsLeftAlone) {
  TTempFolder dir, out;
  const std::string file = out / "kept.mkv";
  std::ofstream(file) << "precious";
  const TCliRun run = RunCli(dir, "plan " + MediaPath(kMpeg4Avi) + " " + file);
  EXPECT_EQ(run.Status, 1);
  EXPECT_THAT(run.Err, HasSubstr("exists"));
  EXPECT_EQ(ReadTextFile(file), "precious");
  // A frame-output name is no file: a file of that name does not matter.
  std::ofstream(out / "7") << "precious";
  // With -f rawrgb the name "7" is not opened as a file, so the existing file of that name neither
  // blocks the plan nor is touched.
  EXPECT_EQ(RunCli(dir, "plan " + MediaPath(kMpeg4Avi) + " " + (out / "7") + " --output-options '-f rawrgb'").Status, 0);
  EXPECT_EQ(ReadTextFile(out / "7"), "precious");
}

} // namespace
