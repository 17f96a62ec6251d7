// vantacel-cli convert --estimate and --max-size, run as programs.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TestSupport.h"
#include "tools/testmedia/TestMedia.h"

using namespace testmedia;

namespace {

// Gives each test its own empty home folder and working folder, so no run sees files left by
// another.
class CliSizeLimit : public testing::Test {
protected:
  // Prefixed to each run's environment: HOME points at the test's own folder and XDG_CONFIG_HOME
  // is set empty, so the command does not run against the user's real home.
  std::string Home() const { return "HOME=" + FHome.Path() + " XDG_CONFIG_HOME="; }
  TTempFolder FHome, FDir;
};

} // namespace

TEST_F(CliSizeLimit, EstimatePrintsOneLineAndWritesNoFile) {
  const TCliRun estimate = RunCli(FDir, "convert " + MediaPath(kH264Vga) + " --estimate --dir " + (FDir / "out"), Home());
  ASSERT_EQ(estimate.Status, 0) << estimate.Err;
  // One line: "estimated size: N bytes".
  const std::string prefix = "estimated size: ", suffix = " bytes\n";
  // rfind from position 0 can only match at the very start, so this is a starts-with check.
  ASSERT_EQ(estimate.Out.rfind(prefix, 0), 0u) << estimate.Out;
  // Requires at least one character between prefix and suffix, so the number cut out below can't
  // be empty and the size arithmetic can't wrap.
  ASSERT_GT(estimate.Out.size(), prefix.size() + suffix.size()) << estimate.Out;
  ASSERT_EQ(estimate.Out.substr(estimate.Out.size() - suffix.size()), suffix) << estimate.Out;
  const std::string number = estimate.Out.substr(prefix.size(), estimate.Out.size() - prefix.size() - suffix.size());
  // Digits only: no sign, point or exponent, so stod below reads a whole count of bytes.
  ASSERT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << estimate.Out;
  // --estimate must not even create the --dir folder, and FDir itself must stay empty.
  EXPECT_FALSE(std::filesystem::exists(FDir / "out"));
  EXPECT_TRUE(FilesIn(FDir.Path()).empty());

  const TCliRun convert = RunCli(FDir, "convert " + MediaPath(kH264Vga) + " -o " + (FDir / "whole.gif"), Home());
  ASSERT_EQ(convert.Status, 0) << convert.Err;
  const double actual = double(std::filesystem::file_size(FDir / "whole.gif"));
  // The estimate must be within 10% of the real GIF. For example, 1000000 estimated against 950000
  // written gives a ratio of about 1.053, which passes.
  EXPECT_NEAR(std::stod(number) / actual, 1.0, 0.10) << number << " against " << actual;
}

TEST_F(CliSizeLimit, TheGIFIsNeverOverTheLimit) {
  // The whole video at its size and rate weighs about 10 MB; 64x48 at 10
  // frames a second, the smallest settings, about 125 KB.
  struct Case {
    const char *Limit;
    double Bytes;
    const char *Chosen; // in the line that says what was chosen
  };
  const Case cases[] = {
      {"20M", 20e6, "the chosen settings fit"},
      {"5M", 5e6, "frame rate"},
      {"1000K", 1e6, "picture"},
      {"135000", 135e3, "frame rate 10 fps (of 25), picture "}, // only about the smallest fits
  };
  // Each limit writes its own GIF, named after the limit, such as 5M.gif.
  for (const Case &c : cases) {
    const std::string gif = FDir / (std::string(c.Limit) + ".gif");
    const TCliRun run = RunCli(FDir, "convert " + MediaPath(kH264Vga) + " --max-size " + c.Limit + " -o " + gif, Home());
    ASSERT_EQ(run.Status, 0) << c.Limit << ": " << run.Err;
    // Only the GIF's path goes to standard output. The chosen settings and the estimate go to
    // error output.
    EXPECT_EQ(run.Out, gif + "\n");
    EXPECT_NE(run.Err.find(c.Chosen), std::string::npos) << c.Limit << ": " << run.Err;
    EXPECT_NE(run.Err.find("(estimated "), std::string::npos) << run.Err;
    const double bytes = double(std::filesystem::file_size(gif));
    EXPECT_LE(bytes, c.Bytes) << c.Limit;
    // 20 MB is more than the whole video's roughly 10 MB, so that limit needs no trimming. Tighter
    // limits must also be well used: for 5M the GIF has to land between 4.25 MB and 5 MB.
    if (c.Bytes < 10e6) {
      EXPECT_GE(bytes, 0.85 * c.Bytes) << c.Limit << ": " << run.Err;
    }
  }
}

TEST_F(CliSizeLimit, ALimitNothingFitsIsAClearErrorAndNoFile) {
  const TCliRun run =
      RunCli(FDir, "convert " + MediaPath(kH264Vga) + " --max-size 1000 --dir " + (FDir / "out"), Home());
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("Nothing fits in 1 KB: the smallest GIF (64x48 at 10 fps) would weigh about"),
            std::string::npos)
      << run.Err;
  // Passes if out was never made or holds no files.
  EXPECT_FALSE(std::filesystem::exists(FDir / "out") && !FilesIn(FDir / "out").empty());
}

TEST_F(CliSizeLimit, AFileThatCannotBeCreatedIsSaidBeforeTheEstimates) {
  const std::string gif = FDir / "missing/out.gif";
  const TCliRun run = RunCli(FDir, "convert " + MediaPath(kH264Vga) + " --max-size 5M -o " + gif, Home());
  EXPECT_EQ(run.Status, 1);
  // The output file is tried before anything is estimated, so this error is the whole of the error
  // output.
  EXPECT_EQ(run.Err, "vantacel-cli convert: Cannot create file " + gif + ": No such file or directory\n");
}

TEST_F(CliSizeLimit, BadLimitsAreBadUsage) {
  // An unknown suffix, zero, a negative, an empty value and an overflowing count. Single quotes
  // keep the empty value as an argument of its own.
  for (const char *bad : {"5X", "0", "-3M", "", "1e20"}) {
    const TCliRun run = RunCli(FDir, "convert " + MediaPath(kH264Vga) + " --max-size '" + bad + "'", Home());
    EXPECT_EQ(run.Status, 2) << bad;
    EXPECT_NE(run.Err.find("--max-size"), std::string::npos) << run.Err;
  }
  // Asking for a limit and an estimate in one call is bad usage.
  const TCliRun both = RunCli(FDir, "convert " + MediaPath(kH264Vga) + " --max-size 5M --estimate", Home());
  EXPECT_EQ(both.Status, 2);
}
