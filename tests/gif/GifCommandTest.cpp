// vantacel-cli gif, run as a program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "platform/BitmapFile.h"
#include "tests/gif/GifTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

// The command-line program is looked up in the build tree; the tests skip themselves when it is
// absent.
const std::string kCli = std::string(VANTACEL_BINARY_DIR) + "/tools/vantacel-cli";

class GifCommand : public testing::Test {
protected:
  // Builds four identical gradients, each with a red box placed 8 pixels further right. It saves
  // each one as a BMP input in the temporary folder.
  void SetUp() override {
    if (!std::filesystem::exists(kCli)) GTEST_SKIP() << kCli << " is not built";
    for (uint32_t i = 0; i < 4; ++i) {
      // Frames that repeat in part, so the optimisations have work to do.
      TBitmap picture = GradientPicture(48, 32, 1, 0);
      picture.FillRect({int(i) * 8, 10, int(i) * 8 + 12, 22}, RGBColor(200, 30, 30));
      FPictures.push_back(picture);
      FInputs.push_back(FFolder / ("frame" + std::to_string(i) + ".bmp"));
      SaveBitmapToBMPFile(picture, FInputs.back());
    }
  }

  // The trailing space is needed: callers append "-o " directly after the list.
  std::string Inputs() const {
    std::string all;
    for (const std::string &input : FInputs) all += input + " ";
    return all;
  }

  // What the window would write for the same pictures.
  std::vector<uint8_t> WindowBytes(bool optimizeColorMap, bool optimize) const {
    TGIFImage gif;
    for (const TBitmap &picture : FPictures) {
      AppendLikeTheWindow(gif, picture);
      if (optimizeColorMap) gif.OptimizeColorMaps();
      if (optimize) gif.OptimizeFrames(ooCrop | ooMerge);
    }
    TGIFImage saved;
    saved.Assign(gif);
    return SaveToBytes(saved);
  }

  TTempFolder FFolder;
  std::vector<TBitmap> FPictures;
  std::vector<std::string> FInputs;
};

TEST_F(GifCommand, WritesWhatTheWindowWrites) {
  struct Case {
    const char *options;
    bool colorMap, frames;
  };
  // Each of the four option sets must give the window's exact bytes at every thread setting, so
  // the thread count must never change the output.
  for (const Case c : {Case{"", false, false}, Case{"--optimize-colormap", true, false},
                       Case{"--optimize --optimize-colormap", true, true}, Case{"--optimize", false, true}})
    for (const char *threads : {"", " --threads 1", " --threads 3"}) {
      const std::string out = FFolder / "out.gif";
      const TCliRun run = RunCli(FFolder, "gif " + Inputs() + "-o " + out + " " + c.options + threads);
      ASSERT_EQ(run.Status, 0) << run.Err;
      const std::vector<uint8_t> bytes = ReadWholeFile(out);
      EXPECT_EQ(bytes, WindowBytes(c.colorMap, c.frames)) << c.options << threads;
      const TDecodedGIF decoded = DecodeGIF(bytes);
      EXPECT_EQ(decoded.LoopBlockFrame, 0);
      // Compositing must still give four distinct pictures, so the optimisations dropped or merged
      // none of them.
      EXPECT_EQ(DistinctPictures(Composite(decoded)).size(), FPictures.size()) << c.options;
    }
}

// A broken second input must make the program exit with 1 and an error naming that file. The
// folder must be left with only the inputs and the broken file, with no .gif of any name.
TEST_F(GifCommand, UnreadablePictureFailsAndWritesNothing) {
  const std::string broken = FFolder / "broken.bmp";
  std::ofstream(broken) << "not a picture";
  const std::string out = FFolder / "out.gif";
  const TCliRun run = RunCli(FFolder, "gif " + FInputs[0] + " " + broken + " -o " + out);
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("broken.bmp"), std::string::npos) << run.Err;
  EXPECT_FALSE(std::filesystem::exists(out));
  for (const auto &entry : std::filesystem::directory_iterator(FFolder.Path()))
    EXPECT_NE(entry.path().extension(), ".gif") << entry.path();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FFolder.Path()), {}), long(FInputs.size()) + 1);
}

// Thread counts 1, 2 and 0 must all produce byte-identical files. The first run's bytes serve as
// the reference.
TEST_F(GifCommand, AQualityTakesTheQualityPathWithTheSameFileForAnyThreads) {
  std::vector<uint8_t> first;
  for (const char *threads : {"1", "2", "0"}) {
    const std::string out = FFolder / "quality.gif";
    const TCliRun run = RunCli(FFolder, "gif " + Inputs() + "-o " + out + " --quality 80 --threads " + threads);
    ASSERT_EQ(run.Status, 0) << run.Err;
    std::ifstream in(out, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    if (first.empty()) first = bytes;
    EXPECT_EQ(bytes, first) << threads << " threads";
  }
  const TDecodedGIF gif = DecodeGIF(first);
  // The quality path's frames: each with a graphic control block, a tenth
  // of a second each, only the changing box after the first.
  ASSERT_GE(gif.Frames.size(), 2u);
  for (const TDecodedFrame &f : gif.Frames) EXPECT_TRUE(f.HasControl && f.Transparent);
  int total = 0;
  for (const TDecodedFrame &f : gif.Frames) total += f.Delay;
  // The delays together must equal 10 for each input picture.
  EXPECT_EQ(total, 10 * int(FInputs.size()));
  // After the first frame, only the region around the moving box is stored, so the second frame is
  // narrower than the 48-pixel picture.
  EXPECT_LT(gif.Frames[1].Width, 48);
}

// Each line here lacks a needed part or has a bad option: no output, -o with no path, an unknown
// option, or a missing, non-numeric or negative thread count. Each must give exit status 2 with a
// message on the error stream.
TEST_F(GifCommand, IncompleteCommandLinesAreRefused) {
  const std::string out = " -o " + (FFolder / "x.gif");
  for (const std::string &arguments : {FInputs[0], "-o " + (FFolder / "x.gif"), FInputs[0] + " -o",
                                       FInputs[0] + " --fast" + out, FInputs[0] + out + " --threads",
                                       FInputs[0] + out + " --threads two", FInputs[0] + out + " --threads -1"}) {
    const TCliRun run = RunCli(FFolder, "gif " + arguments);
    EXPECT_EQ(run.Status, 2) << arguments;
    EXPECT_FALSE(run.Err.empty());
  }
  // None of the refused runs may create the output file.
  EXPECT_FALSE(std::filesystem::exists(FFolder / "x.gif"));
}

} // namespace
