// vantacel-cli's manners as a command: help for the program and for every
// command, the version, and the exit statuses and error lines of command
// lines that make no command (2) and of input that cannot be used (1).
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/TestSupport.h"
#include "tools/testmedia/TestMedia.h"

using namespace testmedia;

namespace {

// Every command must have help, refuse a bare call, and be listed both in the program's help and
// in the usage printed after a program-level error.
const char *const kCommands[] = {"info", "frame", "options", "convert", "transcode", "plan", "gif"};

// rfind from position 0 matches only at the start. An empty start always matches.
bool StartsWith(const std::string &text, const std::string &start) { return text.rfind(start, 0) == 0; }

} // namespace

TEST(CliUsage, EveryCommandDescribesItselfAndRefusesAnEmptyCommandLine) {
  TTempFolder dir;
  // Each name is copied into a std::string so that command + " --help" concatenates strings rather
  // than pointers.
  for (const std::string command : kCommands) {
    SCOPED_TRACE(command);
    const TCliRun help = RunCli(dir, command + " --help");
    EXPECT_EQ(help.Status, 0);
    EXPECT_TRUE(StartsWith(help.Out, "usage: vantacel-cli " + command + " ")) << help.Out;
    EXPECT_NE(help.Out.find("\nArguments:\n"), std::string::npos) << help.Out;
    EXPECT_NE(help.Out.find("\nExit status:\n"), std::string::npos) << help.Out;
    EXPECT_EQ(help.Err, "");
    // -h must print exactly the help that --help does.
    EXPECT_EQ(RunCli(dir, command + " -h").Out, help.Out);

    // Nothing after the command: what is missing, then how to call it.
    const TCliRun bare = RunCli(dir, command);
    EXPECT_EQ(bare.Status, 2);
    EXPECT_TRUE(StartsWith(bare.Err, "vantacel-cli " + command + ": ")) << bare.Err;
    // The usage comes after the message's first line, hence the leading newline.
    EXPECT_NE(bare.Err.find("\nusage: vantacel-cli " + command + " "), std::string::npos) << bare.Err;
    EXPECT_EQ(bare.Out, "");
  }
}

TEST(CliUsage, ProgramHelpVersionAndCommandLinesWithoutACommand) {
  TTempFolder dir;
  const TCliRun help = RunCli(dir, "--help");
  EXPECT_EQ(help.Status, 0);
  EXPECT_TRUE(StartsWith(help.Out, "usage: vantacel-cli [--loglevel LEVEL] COMMAND")) << help.Out;
  for (const std::string command : kCommands) EXPECT_NE(help.Out.find("\n  " + command + " "), std::string::npos);
  EXPECT_EQ(RunCli(dir, "-h").Out, help.Out);

  const TCliRun version = RunCli(dir, "--version");
  EXPECT_EQ(version.Status, 0);
  // VANTACEL_VERSION comes from the build. The program prints its name, a space, that version and
  // a newline.
  EXPECT_EQ(version.Out, std::string("vantacel-cli ") + VANTACEL_VERSION + "\n");

  struct Case {
    std::string Args, Error;
  };
  // With no arguments at all the error output starts directly with the usage, with no message line
  // before it.
  for (const Case &c : {Case{"", "usage: vantacel-cli "}, Case{"draw x", "vantacel-cli: unknown command \"draw\"\n"},
                        Case{"--fast info x", "vantacel-cli: unknown option --fast\n"},
                        Case{"--loglevel", "vantacel-cli: --loglevel needs a level\n"},
                        Case{"--loglevel loud info x", "vantacel-cli: unknown log level \"loud\"\n"}}) {
    SCOPED_TRACE(c.Args);
    const TCliRun run = RunCli(dir, c.Args);
    EXPECT_EQ(run.Status, 2);
    EXPECT_TRUE(StartsWith(run.Err, c.Error)) << run.Err;
    // Then every command's usage.
    for (const std::string command : kCommands)
      EXPECT_NE(run.Err.find("\n  vantacel-cli " + command + " "), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out, "");
  }
}

TEST(CliUsage, HelpAnywhereAmongTheArgumentsButNotAsAnOptionsValue) {
  TTempFolder dir;
  // --help after other options still wins: status 0, frame's help, and no picture written.
  const TCliRun help = RunCli(dir, "frame " + MediaPath(kH264Mp4) + " --at 1 --help -o x.bmp");
  EXPECT_EQ(help.Status, 0);
  EXPECT_TRUE(StartsWith(help.Out, "usage: vantacel-cli frame ")) << help.Out;
  EXPECT_FALSE(std::ifstream(dir / "x.bmp").good());
  // Here --help is the value of --size, which is no size.
  const TCliRun value = RunCli(dir, "convert " + MediaPath(kMpeg4Avi) + " --size --help");
  EXPECT_EQ(value.Status, 2);
  // After --size the next word is taken as its value, even --help, so the size is refused rather
  // than help shown.
  EXPECT_TRUE(StartsWith(value.Err, "vantacel-cli convert: unknown size \"--help\"")) << value.Err;
  EXPECT_EQ(value.Out, "");
}

TEST(CliUsage, BadUsageExitsWith2AndBadInputWith1) {
  TTempFolder dir;
  // A file with a .bmp name but text inside, for the case where gif gets an input it cannot read
  // (status 1).
  std::ofstream(dir / "broken.bmp") << "not a picture";
  struct Case {
    std::string Args;
    int Status;
    std::string Message; // the first line of the error output
  };
  const Case cases[] = {
      {"info a.mp4 b.mp4", 2, "vantacel-cli info: one file at a time"},
      {"options -r 10", 2, "vantacel-cli options: the option text is one argument (quote it)"},
      {"options '-r 10 -nosuch 1'", 1, "vantacel-cli options: Unrecognized option \"nosuch\""},
      {"plan " + MediaPath(kMpeg4Avi) + " out.avi more.avi", 2, "vantacel-cli plan: needs an input and an output"},
      {"plan " + MediaPath(kMpeg4Avi), 2, "vantacel-cli plan: needs an input and an output"},
      {"transcode " + MediaPath(kMpeg4Avi) + " --output-options '-r 5' out.avi", 2,
       "vantacel-cli transcode: needs an input and an output"},
      {"gif " + (dir / "broken.bmp") + " -o " + (dir / "x.gif"), 1, "vantacel-cli gif: "},
      {"gif " + (dir / "broken.bmp"), 2, "vantacel-cli gif: no GIF to write (-o)"},
      {"gif -o " + (dir / "x.gif") + " --fast", 2, "vantacel-cli gif: unknown option --fast"},
      {"gif a.bmp -o " + (dir / "x.gif") + " --quality 0", 2, "vantacel-cli gif: --quality needs a whole number from 1 to 100"},
      {"gif a.bmp -o " + (dir / "x.gif") + " --quality", 2, "vantacel-cli gif: --quality needs a value"},
      {"convert " + MediaPath(kMpeg4Avi) + " --quality 101", 2, "vantacel-cli convert: --quality needs a whole number from 1 to 100"},
      {"convert " + MediaPath(kMpeg4Avi) + " --quality 9x", 2, "vantacel-cli convert: --quality needs a whole number from 1 to 100"},
      {"convert " + MediaPath(kMpeg4Avi) + " --quality -5", 2, "vantacel-cli convert: --quality needs a whole number from 1 to 100"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Args);
    const TCliRun run = RunCli(dir, c.Args);
    EXPECT_EQ(run.Status, c.Status);
    // Only the start of the error output is compared, so a message may go on past the given text,
    // as gif's reason does after "vantacel-cli gif: ".
    EXPECT_TRUE(StartsWith(run.Err, c.Message)) << run.Err;
    // A usage line follows a command line that makes no command, only then.
    EXPECT_EQ(run.Err.find("\nusage: vantacel-cli ") != std::string::npos, c.Status == 2) << run.Err;
    // No failing case writes anything to standard output.
    EXPECT_EQ(run.Out, "");
  }
}
