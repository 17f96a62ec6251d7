#include "tools/testmedia/FramePattern.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/Bitmap.h"

namespace {

// Draws a pattern in 4:2:0 and shows its luma as a grey bitmap of the given
// size (nearest-neighbour scaled), which is all the reader looks at.
TBitmap DrawAsBitmap(int number, int width, int height, int outWidth, int outHeight, int noise) {
  std::vector<uint8_t> y(size_t(width) * height), u(size_t((width + 1) / 2) * ((height + 1) / 2)), v(u.size());
  DrawFramePattern({{y.data(), u.data(), v.data()}, {width, (width + 1) / 2, (width + 1) / 2}, width, height, 1, 1},
                   number, noise);
  TBitmap b(outWidth, outHeight);
  for (int row = 0; row < outHeight; ++row)
    for (int col = 0; col < outWidth; ++col) {
      const uint8_t l = y[size_t(row * height / outHeight) * width + size_t(col * width / outWidth)];
      b.SetPixel(col, row, RGBColor(l, l, l));
    }
  return b;
}

} // namespace

TEST(FramePattern, ReadsBackEveryNumberAtAnySize) {
  for (int number : {0, 1, 2, 7, 10, 59, 255, 1000, 4095})
    for (auto [w, h, ow, oh] : {std::array{320, 240, 320, 240}, {853, 481, 853, 481}, {640, 480, 128, 96}, {320, 240, 852, 480}})
      EXPECT_EQ(ReadFrameNumber(DrawAsBitmap(number, w, h, ow, oh, 3)), number) << number << " at " << ow << "x" << oh;
}

TEST(FramePattern, RejectsPicturesWithoutAPattern) {
  TBitmap black(64, 48), white(64, 48), tiny(4, 4);
  white.Fill(RGBColor(255, 255, 255));
  EXPECT_EQ(ReadFrameNumber(black), -1);
  EXPECT_EQ(ReadFrameNumber(white), -1);
  EXPECT_EQ(ReadFrameNumber(tiny), -1);
  // One block flipped breaks the check bits.
  TBitmap damaged = DrawAsBitmap(5, 64, 48, 64, 48, 0);
  damaged.FillRect({16, 0, 32, 12}, RGBColor(255, 255, 255));
  EXPECT_EQ(ReadFrameNumber(damaged), -1);
}
