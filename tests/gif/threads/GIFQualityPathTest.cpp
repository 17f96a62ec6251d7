// The quality path behind the conversion's interface, with its worker:
// the same file for any number of threads, failures handed back in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "gif/GIFEncodingPath.h"
#include "tests/gif/GifTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

std::vector<uint8_t> ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A box moving over a picture, a cut after 6 frames; with grain, fresh
// noise of +-6 levels in every frame (which the quality path denoises, in
// bands of rows too).
std::vector<TBitmap> Pictures(bool grain) {
  std::vector<TBitmap> pictures;
  for (uint32_t i = 0; i < 12; ++i) {
    TBitmap picture = GradientPicture(120, 90, i < 6 ? 1 : 2, grain ? 0 : 6);
    picture.FillRect({int(i) * 7, 30, int(i) * 7 + 20, 50}, RGBColor(20, 200, 40));
    if (grain) {
      TTestRandom random(100 + i);
      for (int y = 0; y < picture.Height(); ++y) {
        uint8_t *row = picture.ScanLine(y);
        for (int x = 0; x < 3 * picture.Width(); x += 3) {
          const int noise = random.Next(13) - 6;
          for (int c = 0; c < 3; ++c) row[x + c] = uint8_t(std::clamp(row[x + c] + noise, 0, 255));
        }
      }
    }
    pictures.push_back(picture);
  }
  return pictures;
}

} // namespace

TEST(GIFQualityPath, TheSameFileForAnyNumberOfThreads) {
  TTempFolder folder;
  for (const bool grain : {false, true}) {
    const std::vector<TBitmap> pictures = Pictures(grain);
    std::vector<uint8_t> first;
    for (const int threads : {1, 2, 4, 0}) {
      TGIFPathSettings settings;
      settings.Quality = 75;
      settings.Threads = threads;
      const std::unique_ptr<TGIFEncodingPath> path = MakeGIFEncodingPath(settings);
      EXPECT_EQ(path->Name(), "quality 75");
      for (size_t i = 0; i < pictures.size(); ++i) path->AppendFrame(pictures[i], int(i % 3) + 2);
      path->Finish();
      EXPECT_EQ(path->FramesAppended(), int(pictures.size()));
      const std::string file = folder / ("q" + std::to_string(threads) + ".gif");
      path->SaveToFile(file);
      const std::vector<uint8_t> bytes = ReadFile(file);
      if (first.empty()) first = bytes;
      EXPECT_EQ(bytes, first) << threads << " threads" << (grain ? ", grain" : "");
    }
    // The delays arrive in order: 2, 3, 4, 2 ... hundredths, 36 in all.
    const TDecodedGIF gif = DecodeGIF(first);
    int total = 0;
    for (const TDecodedFrame &f : gif.Frames) total += f.Delay;
    EXPECT_EQ(total, 36);
  }
}

TEST(GIFQualityPath, AFailingFrameFailsTheCallThatReachesItAndEveryLaterOne) {
  TGIFPathSettings settings;
  settings.Quality = 60;
  const std::unique_ptr<TGIFEncodingPath> path = MakeGIFEncodingPath(settings);
  path->AppendFrame(GradientPicture(40, 30, 1), 4);
  path->AppendFrame(GradientPicture(30, 40, 1), 4); // another size
  bool failed = false;
  try {
    for (int i = 0; i < 8; ++i) path->AppendFrame(GradientPicture(40, 30, 2), 4);
    path->Finish();
  } catch (const std::exception &e) {
    failed = true;
    EXPECT_NE(std::string(e.what()).find("one size"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(failed);
  EXPECT_THROW(path->Finish(), std::exception);
  EXPECT_EQ(path->FramesAppended(), 1);
}
