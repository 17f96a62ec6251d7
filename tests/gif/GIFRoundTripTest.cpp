// GIFs built the way the window builds them, read back by two decoders that
// share no code with the writer: the test reader and FFmpeg's GIF decoder.
#include <gtest/gtest.h>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "tests/gif/GifTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

// Clears the image first, so that it ends up with exactly one frame per picture, in the same
// order, each appended the way the window appends it.
void BuildLikeTheWindow(TGIFImage &gif, const std::vector<TBitmap> &pictures) {
  gif.Clear();
  for (const TBitmap &picture : pictures) AppendLikeTheWindow(gif, picture);
}

// Packs a colour as opaque 0xAARRGGBB so it can be compared with FFmpeg's pixels; for example,
// {10, 200, 30} becomes 0xFF0AC81E.
uint32_t Argb(TGIFColor c) { return 0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue; }

TEST(GIFRoundTrip, TestReaderGetsBackEveryIndexAndColor) {
  std::vector<TBitmap> pictures;
  // Sizes include a single pixel, a single column and a single row. The expected screen of 127 by
  // 70 is the largest width (from 127x9) and the largest height (from 90x70).
  const int sizes[][2] = {{64, 48}, {1, 1}, {1, 37}, {53, 1}, {127, 9}, {90, 70}};
  uint32_t seed = 1;
  for (const auto &size : sizes) {
    // Each picture gets its own seed, 1 to 6, so no two frames are built from the same arguments.
    pictures.push_back(GradientPicture(size[0], size[1], seed, int(seed * 9 % 60)));
    ++seed;
  }
  TGIFImage gif;
  BuildLikeTheWindow(gif, pictures);
  const TDecodedGIF decoded = DecodeGIF(SaveToBytes(gif));

  EXPECT_EQ(decoded.Signature, "GIF89a");
  EXPECT_EQ(decoded.ScreenWidth, 127);
  EXPECT_EQ(decoded.ScreenHeight, 70);
  // The window's path puts a full local table on every frame, so no global table is expected, and
  // every frame has minimum code size 8.
  EXPECT_TRUE(decoded.GlobalTable.empty());
  // The loop block is written once, ahead of frame 0, with a count of 0.
  EXPECT_EQ(decoded.LoopBlocks, 1);
  EXPECT_EQ(decoded.LoopBlockFrame, 0);
  EXPECT_EQ(decoded.LoopCount, 0);
  ASSERT_EQ(decoded.Frames.size(), pictures.size());
  for (size_t i = 0; i < pictures.size(); ++i) {
    const TDecodedFrame &f = decoded.Frames[i];
    const TGIFFrame &written = gif.Images()[int(i)];
    SCOPED_TRACE(testing::Message() << "frame " << i);
    EXPECT_EQ(f.Width, pictures[i].Width());
    EXPECT_EQ(f.Height, pictures[i].Height());
    EXPECT_FALSE(f.HasControl);
    EXPECT_EQ(f.MinCodeSize, 8);
    ASSERT_EQ(f.LocalTable.size(), 256u);
    // The reader must give back the written local map entry by entry and the written index array
    // unchanged. That is a check on indices, not only on the colours they show.
    for (int c = 0; c < 256; ++c) EXPECT_EQ(f.LocalTable[size_t(c)], written.LocalColorMap()[c]);
    EXPECT_EQ(f.Pixels, written.Data());
  }
}

TEST(GIFRoundTrip, FFmpegShowsTheColorsOfTheWrittenIndices) {
  std::vector<TBitmap> pictures;
  for (uint32_t seed = 1; seed <= 4; ++seed) pictures.push_back(GradientPicture(160, 120, seed, int(seed * 15)));
  TGIFImage gif;
  BuildLikeTheWindow(gif, pictures);
  TTempFolder folder;
  const std::string path = folder / "window.gif";
  gif.SaveToFile(path);

  const std::vector<TFFmpegFrame> frames = DecodeWithFFmpeg(path);
  ASSERT_EQ(frames.size(), pictures.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    const TGIFFrame &written = gif.Images()[int(i)];
    ASSERT_EQ(frames[i].Width, 160);
    ASSERT_EQ(frames[i].Height, 120);
    int wrong = 0;
    // Every mismatch is counted, but only the first three per frame are reported, so a broken
    // frame does not flood the output; the count is still checked afterwards.
    for (size_t p = 0; p < frames[i].Pixels.size(); ++p)
      if (frames[i].Pixels[p] != Argb(written.LocalColorMap()[written.Data()[p]]) && ++wrong <= 3)
        ADD_FAILURE() << "frame " << i << " pixel " << p << ": " << std::hex << frames[i].Pixels[p];
    EXPECT_EQ(wrong, 0) << "frame " << i;
  }
}

TEST(GIFRoundTrip, FFmpegReadsHandMadeMapsAndSizes) {
  // Global-map frames with small tables, frames placed inside the screen,
  // and an interlaced one: FFmpeg's canvas must match the test compositor.
  TGIFImage gif;
  // Five colours on the global map, which the writer pads to a table of eight.
  gif.Header().ColorMap().Assign({{250, 0, 0}, {0, 250, 0}, {0, 0, 250}, {9, 9, 9}, {200, 200, 200}});
  // The rectangles are left, top, width and height. The third ends at x 40 and y 30, the far edges
  // of the first.
  const int rects[][4] = {{0, 0, 40, 30}, {5, 7, 20, 10}, {13, 2, 27, 28}};
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> pixels(size_t(rects[i][2] * rects[i][3]));
    // The formula takes values from 0 to 4 only, so every index falls among the five global
    // colours.
    for (size_t p = 0; p < pixels.size(); ++p) pixels[p] = uint8_t((p * 7 + p / 9 + size_t(i)) % 5);
    // The empty colour list leaves each frame on the global map, and only the third frame is
    // interlaced.
    AddIndexedFrame(gif, rects[i][0], rects[i][1], rects[i][2], rects[i][3], pixels, {}).SetInterlaced(i == 2);
  }
  gif.Images()[0].AddExtension<TGIFAppExtNSLoop>();
  TTempFolder folder;
  gif.SaveToFile(folder / "maps.gif");
  const std::vector<TFFmpegFrame> frames = DecodeWithFFmpeg(folder / "maps.gif");
  // The expected canvases come from the test reader and compositor, run over the same bytes that
  // FFmpeg reads from the file.
  const std::vector<TCanvas> expected = Composite(DecodeGIF(SaveToBytes(gif)));
  ASSERT_EQ(frames.size(), expected.size());
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].Pixels, expected[i].Pixels) << "frame " << i;
}

} // namespace
