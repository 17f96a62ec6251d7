// vhook modules: loading with their entry points and results, the pictures
// they process on a real transcode, and their release at the end of a task.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "engine/VHookModules.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/TranscodeTestSupport.h"

using namespace testmedia;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

std::string Module(const std::string &name) { return std::string(VHOOK_MODULES_DIR) + "/" + name + ".so"; }

class VHookModulesTest : public TEngineTest {
protected:
  TTempFolder FDir;
};

TEST_F(VHookModulesTest, LoadingGivesTheResultOfEachFailure) {
  const std::string example = Module("ExampleModule"), noProcess = Module("NoProcessModule"),
                    processOnly = Module("ProcessOnlyModule"), missing = FDir / "missing.so";
  struct TCase {
    std::vector<std::string> Words;
    int Result;
    std::string Message; // logged at llError; "" for none
  } cases[] = {
      {{}, -2, ""},
      {{missing}, -1, missing + ": cannot open shared object file: No such file or directory\n"},
      {{noProcess}, -2, "Failed to find Process entrypoint in " + noProcess + "\n"},
      {{processOnly, "7"}, -2, "Failed to find Configure entrypoint in " + processOnly + "\n"},
      {{example, "refuse"}, -22, "Failed to Configure " + example + "\n"},
      {{processOnly}, 0, ""},
      {{example, "200", "16"}, 0, ""},
  };
  TObject sender;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Words.empty() ? "no words" : c.Words.back());
    FReports.clear();
    TVHookModules modules;
    EXPECT_EQ(modules.Add(&sender, c.Words), c.Result);
    EXPECT_EQ(modules.Count(), c.Result == 0 ? 1u : 0u);
    EXPECT_EQ(ReportsAt(&sender, llError),
              c.Message.empty() ? std::vector<std::string>() : std::vector<std::string>{c.Message});
  }
}

TEST_F(VHookModulesTest, AModuleThatCannotBeAddedFailsTheOption) {
  const std::string noProcess = Module("NoProcessModule");
  for (const std::string &arg : {noProcess, noProcess + "|-x|1", FDir / "missing.so", std::string()}) {
    SCOPED_TRACE(arg);
    FReports.clear(); // a new engine may take the place of the last
    TCustomFFmpeg engine;
    EXPECT_EQ(RaisedText<FFmpegException>(engine, "-vhook \"" + arg + "\""),
              "Failed to add video hook function: " + arg);
    EXPECT_FALSE(engine.VideoHookInUse());
    EXPECT_TRUE(engine.VHookModules().Empty());
  }
}

TEST_F(VHookModulesTest, ModulesProcessEveryDecodedPictureInTheirOrderAndAreReleasedAtTheEnd) {
  const std::string example = Module("ExampleModule");
  const std::string log = FDir / "calls.log";
  TCustomFFmpeg engine;
  // Words split at "|" when there is one, else at blanks. The first module
  // paints a 64-pixel square white, the second a 32-pixel one black, over
  // it.
  engine.ParseOptions("-vhook \"" + example + "|235|64|" + log + "\" -vhook \"" + example + " 16 32 " + log + "\"");
  EXPECT_TRUE(engine.VideoHookInUse());
  EXPECT_EQ(engine.VHookModules().Count(), 2u);
  EXPECT_EQ(ReadTextFile(log), "Configure 4 " + example + "\nConfigure 4 " + example + "\n");

  ASSERT_EQ(Transcode(engine, MediaPath(kMpeg4Avi), "", FDir / "painted.mkv", "-c:v ffv1 -frames 3"), "");
  EXPECT_FALSE(engine.VideoHookInUse());
  std::vector<std::string> lines;
  std::istringstream text(ReadTextFile(log));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  const std::string yuv420 = std::to_string(AV_PIX_FMT_YUV420P);
  // The decoder may hand over a picture or two more than the three written.
  ASSERT_GE(lines.size(), 2u + 6u + 2u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 8),
            (std::vector<std::string>{"Process 320x240 " + yuv420 + " 0", "Process 320x240 " + yuv420 + " 0",
                                      "Process 320x240 " + yuv420 + " 40000", "Process 320x240 " + yuv420 + " 40000",
                                      "Process 320x240 " + yuv420 + " 80000", "Process 320x240 " + yuv420 + " 80000"}));
  EXPECT_THAT(std::vector<std::string>(lines.end() - 2, lines.end()), ElementsAre("Release", "Release"));

  // What they painted is in the output: dark inside 32 pixels, light up to
  // 64 (luma only: the colours stay).
  TFFDecoder decoder;
  decoder.TriggerEventInMainThread = false;
  ASSERT_TRUE(decoder.LoadFile(FDir / "painted.mkv"));
  ASSERT_TRUE(decoder.Decode());
  TBitmap bitmap;
  ASSERT_TRUE(decoder.CopyToBitmap(bitmap));
  auto luma = [&](int x, int y) { return bitmap.ScanLine(y)[3 * x + 1]; };
  EXPECT_LT(luma(10, 10), 70);
  EXPECT_GT(luma(50, 50), 200);
  EXPECT_GT(luma(40, 10), 200);
}

} // namespace
