// Where the bytes of a GIF go, read back from GIFs the builder wrote.
#include <gtest/gtest.h>

#include <numeric>

#include "gif/GIFBuilder.h"
#include "gif/GIFByteLayout.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFStream.h"
#include "platform/Exception.h"

namespace {

std::vector<uint8_t> ThreeFrameGIF() {
  TGIFBuilder gif;
  gif.SetColorReduction(TColorReduction::rmQuantizeWindows);
  gif.Clear();
  for (int f = 0; f < 3; f++) {
    TBitmap picture;
    picture.SetPixelFormat(TPixelFormat::pf24bit);
    picture.SetSize(40, 30);
    for (int y = 0; y < 30; y++)
      for (int x = 0; x < 40; x++) {
        uint8_t *p = picture.ScanLine(y) + x * 3;
        p[0] = uint8_t(x * 6 + f * 40), p[1] = uint8_t(y * 8), p[2] = uint8_t((x ^ y) * 4);
      }
    TGIFFrame &frame = gif.Add(picture);
    if (f == 0) frame.AddExtension<TGIFAppExtNSLoop>().SetLoops(0);
    if (f < 2) frame.EnsureGraphicControlExtension().SetDelay(uint16_t(4 + f * 300)); // the last has none
  }
  TGIFMemoryStream stream;
  gif.SaveToStream(stream);
  return stream.TakeBytes();
}

} // namespace

TEST(GIFByteLayout, EveryByteBelongsToTheHeadAnImageOrTheTail) {
  const std::vector<uint8_t> bytes = ThreeFrameGIF();
  const TGIFByteLayout layout = GIFByteLayout(bytes.data(), bytes.size());
  ASSERT_EQ(layout.Images.size(), 3u);
  EXPECT_EQ(layout.Head + std::accumulate(layout.Images.begin(), layout.Images.end(), size_t(0)) + layout.Tail,
            bytes.size());
  EXPECT_EQ(layout.Head, 13u); // no global table: every frame has its own
  EXPECT_EQ(layout.Tail, 1u);
  // The first image carries the loop extension (19 bytes) besides its
  // control extension (8), descriptor (10) and table (768).
  EXPECT_GT(layout.Images[0], 19u + 8 + 10 + 768);
  EXPECT_GT(layout.Images[1], 8u + 10 + 768);
  // Where each image falls in time: both bytes of a delay count.
  EXPECT_EQ(layout.Delays, (std::vector<int>{4, 304, 0}));
}

TEST(GIFByteLayout, RefusesWhatIsNotAWholeGIF) {
  const std::vector<uint8_t> bytes = ThreeFrameGIF();
  EXPECT_THROW(GIFByteLayout(bytes.data(), bytes.size() - 5), Exception);
  EXPECT_THROW(GIFByteLayout(bytes.data(), 12), Exception);
  std::vector<uint8_t> wrong = bytes;
  wrong[0] = 'J';
  EXPECT_THROW(GIFByteLayout(wrong.data(), wrong.size()), Exception);
  wrong = bytes;
  wrong[bytes.size() - 1] = 0x77; // no trailer, an unknown block instead
  EXPECT_THROW(GIFByteLayout(wrong.data(), wrong.size()), Exception);
}
