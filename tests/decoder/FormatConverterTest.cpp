/*
 * Tests TFormatConverter against hand-built pictures. ToRGB either uses the caller's BGR24 picture
 * as it is, in which case CurrentPicture is that picture, or converts it into RGBPicture; Bitmap
 * exposes the result. SetBitsPixel picks the bitmap depth and the scaler's pixel format, and can
 * reset the current picture. CopyFromBitmap followed by FromRGB carries bitmap edits back into a
 * source picture. TTestPicture supplies a BGR24 buffer with a known per-pixel pattern, and
 * ExpectSamePixels samples it against the bitmap.
 */
#include "decoder/FFUtils.h"

#include <gtest/gtest.h>

#include <vector>

#include "media/Stubs.h"
#include "platform/Exception.h"
#include "tests/support/TestSupport.h"

namespace {

// A BGR24 picture over our own buffer, with a chosen line size.
struct TTestPicture {
  // The 64 spare bytes after the last row leave room for scaler writes past the end, as library
  // frames do.
  TTestPicture(int width, int height, int lineSize)
      : Width(width), Height(height), Bytes(size_t(lineSize) * height + 64) { // padded, as library frames are
    Picture.Data[0] = Bytes.data();
    Picture.Linesize[0] = lineSize;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) Set(x, y, Colour(x, y));
  }
  // The uint8_t casts wrap each channel modulo 256, so x = 40 gives red 280 - 256 = 24;
  // neighbouring pixels still differ in every channel.
  static TColor Colour(int x, int y) { return RGBColor(uint8_t(x * 7), uint8_t(y * 5), uint8_t(x + y)); }
  void Set(int x, int y, TColor c) {
    // Bytes are laid out as B, G, R at offset y * Linesize + 3 * x, so the line size, not the
    // width, sets where each row starts.
    uint8_t *p = Bytes.data() + size_t(y) * Picture.Linesize[0] + 3 * x;
    p[0] = BlueOf(c);
    p[1] = GreenOf(c);
    p[2] = RedOf(c);
  }
  TColor Get(int x, int y) const {
    const uint8_t *p = Bytes.data() + size_t(y) * Picture.Linesize[0] + 3 * x;
    return RGBColor(p[2], p[1], p[0]);
  }
  int Width, Height;
  std::vector<uint8_t> Bytes;
  TPicture Picture;
};

void ExpectSamePixels(const TBitmap &b, const TTestPicture &p) {
  ASSERT_EQ(b.Width(), p.Width);
  ASSERT_EQ(b.Height(), p.Height);
  // Samples a grid of every 7th row and 5th column rather than every pixel.
  for (int y = 0; y < p.Height; y += 7)
    for (int x = 0; x < p.Width; x += 5) ASSERT_EQ(b.Pixel(x, y), p.Get(x, y)) << x << "," << y;
  // The grid can miss the far corner (for a width of 640 the last sampled column is 635), so the
  // last pixel is checked on its own.
  ASSERT_EQ(b.Pixel(p.Width - 1, p.Height - 1), p.Get(p.Width - 1, p.Height - 1));
}

class FormatConverter : public ::testing::Test {
protected:
  void SetUp() override { LoadMediaLibraries(); }
  TFormatConverter converter;
};

} // namespace

TEST_F(FormatConverter, CopiesABitmapShapedPictureWithoutConverting) {
  TTestPicture picture(640, 480, 1920);
  // A line size of 1920 is exactly 3 * 640, so the bitmap can show the caller's bytes directly and
  // CurrentPicture stays the caller's pointer.
  ASSERT_TRUE(converter.ToRGB(&picture.Picture, AV_PIX_FMT_BGR24, true, 480, 640));
  EXPECT_EQ(converter.CurrentPicture(), &picture.Picture);
  ExpectSamePixels(converter.Bitmap(), picture);
}

TEST_F(FormatConverter, ConvertsWhateverDiffersFromTheBitmapLayout) {
  struct Case {
    int width, height, lineSize;
  };
  // Another line size, odd sizes, and a row that is not a multiple of 4.
  for (const Case c : {Case{640, 480, 1952}, Case{641, 480, 1923}, Case{640, 481, 1920}, Case{854, 480, 2562}}) {
    SCOPED_TRACE(c.width);
    TTestPicture picture(c.width, c.height, c.lineSize);
    ASSERT_TRUE(converter.ToRGB(&picture.Picture, AV_PIX_FMT_BGR24, true, c.height, c.width));
    EXPECT_EQ(converter.CurrentPicture(), converter.RGBPicture());
    ExpectSamePixels(converter.Bitmap(), picture);
  }
  // Another pixel format.
  std::vector<uint8_t> bgra(4 * 4 * 2);
  // Every pixel is stored as B = 200, G = 100, R = 50 and A = 255, so any pixel must read back as
  // RGB(50, 100, 200); 16 bytes per line is 4 pixels of 4 bytes.
  for (size_t i = 0; i < bgra.size(); i += 4) bgra[i] = 200, bgra[i + 1] = 100, bgra[i + 2] = 50, bgra[i + 3] = 255;
  TPicture p;
  p.Data[0] = bgra.data();
  p.Linesize[0] = 16;
  ASSERT_TRUE(converter.ToRGB(&p, AV_PIX_FMT_BGRA, true, 2, 4));
  EXPECT_EQ(converter.Bitmap().Pixel(3, 1), RGBColor(50, 100, 200));
}

TEST_F(FormatConverter, FillsBitmapsOfEveryDepth) {
  const TColor primaries[] = {RGBColor(255, 0, 0), RGBColor(0, 255, 0), RGBColor(0, 0, 255), RGBColor(255, 255, 255),
                              RGBColor(0, 0, 0), RGBColor(255, 255, 0)};
  // Blocks of 16 x 16, so that chroma subsampling inside the scaler does not
  // blend neighbours.
  TTestPicture picture(6 * 16, 16, 6 * 16 * 3);
  // Colours each 16-pixel-wide block of the 96 x 16 picture with one entry of primaries, chosen by
  // x / 16.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 6 * 16; ++x) picture.Set(x, y, primaries[x / 16]);
  struct Case {
    int bits, stored;
    AVPixelFormat format;
    TPixelFormat bitmap;
    int tolerance; // per channel: the depth's step, plus dithering
  };
  for (const Case c : {Case{8, 8, AV_PIX_FMT_BGR8, TPixelFormat::pf8bit, 0},
                       Case{15, 16, AV_PIX_FMT_BGR555LE, TPixelFormat::pf15bit, 16},
                       Case{16, 16, AV_PIX_FMT_BGR565LE, TPixelFormat::pf16bit, 16},
                       Case{32, 32, AV_PIX_FMT_BGRA, TPixelFormat::pf32bit, 0},
                       Case{24, 24, AV_PIX_FMT_BGR24, TPixelFormat::pf24bit, 0}}) {
    SCOPED_TRACE(c.bits);
    // Asking for 15 bits stores 16 while still selecting the 5-5-5 format, as the first case row
    // shows.
    converter.SetBitsPixel(c.bits);
    EXPECT_EQ(converter.BitsPixel(), c.stored);
    EXPECT_EQ(converter.PixFmt(), c.format);
    EXPECT_EQ(converter.Bitmap().PixelFormat(), c.bitmap);
    ASSERT_TRUE(converter.ToRGB(&picture.Picture, AV_PIX_FMT_BGR24, true, 16, 6 * 16));
    for (int block = 0; block < 6; ++block) {
      // Reads the centre of each block, 8 pixels from its edges, away from any blending at block
      // borders.
      const TColor got = converter.Bitmap().Pixel(block * 16 + 8, 8), want = primaries[block];
      EXPECT_LE(std::abs(RedOf(got) - RedOf(want)), c.tolerance) << block;
      EXPECT_LE(std::abs(GreenOf(got) - GreenOf(want)), c.tolerance) << block;
      EXPECT_LE(std::abs(BlueOf(got) - BlueOf(want)), c.tolerance) << block;
    }
  }
}

TEST_F(FormatConverter, ChoosesDepthsByTheirFormat) {
  TTestPicture picture(4, 4, 12);
  converter.SetBitsPixel(15);
  ASSERT_TRUE(converter.ToRGB(&picture.Picture, AV_PIX_FMT_BGR24, false, 4, 4));
  // The stored depth for 15 is 16, so asking 15 again counts as a change and drops the current
  // picture.
  converter.SetBitsPixel(15); // stored 16, asked 15: resets again
  EXPECT_EQ(converter.CurrentPicture(), nullptr);
  converter.SetBitsPixel(16); // 16 after 15 switches to 5-6-5
  EXPECT_EQ(converter.PixFmt(), AV_PIX_FMT_BGR565LE);
  ASSERT_TRUE(converter.ToRGB(&picture.Picture, AV_PIX_FMT_BGR24, false, 4, 4));
  converter.SetBitsPixel(16); // the same format: nothing happens
  EXPECT_NE(converter.CurrentPicture(), nullptr);
  // Each of these depths must raise Exception with the rejected value in its message.
  for (int bits : {0, 1, 12, 64}) {
    try {
      converter.SetBitsPixel(bits);
      FAIL() << bits;
    } catch (const Exception &e) {
      EXPECT_EQ(std::string(e.what()), "Invalid BitsPixel " + std::to_string(bits));
    }
  }
}

TEST_F(FormatConverter, WritesAnEditedBitmapBack) {
  // Converted: a Y'CbCr picture, edited as a bitmap, converted back.
  const int w = 8, h = 4;
  // Padded like the library's own frames: the scaler writes whole vectors.
  std::vector<uint8_t> y(w * h + 64, 16), u(w * h / 4 + 64, 128), v(w * h / 4 + 64, 128);
  TPicture yuv;
  yuv.Data[0] = y.data(), yuv.Data[1] = u.data(), yuv.Data[2] = v.data();
  yuv.Linesize[0] = w, yuv.Linesize[1] = yuv.Linesize[2] = w / 2;
  ASSERT_TRUE(converter.ToRGB(&yuv, AV_PIX_FMT_YUV420P, true, h, w));
  EXPECT_EQ(converter.Bitmap().Pixel(0, 0), RGBColor(0, 0, 0));
  // Whitens the left half of the 8 x 4 bitmap. After writing back, luma should be near 235 in the
  // white columns and stay near 16 in the untouched ones.
  converter.Bitmap().FillRect({0, 0, w / 2, h}, RGBColor(255, 255, 255));
  converter.CopyFromBitmap();
  ASSERT_EQ(converter.CurrentPicture(), converter.RGBPicture());
  ASSERT_TRUE(converter.FromRGB(&yuv, AV_PIX_FMT_YUV420P, h, w));
  EXPECT_NEAR(y[0], 235, 2);
  EXPECT_NEAR(y[w - 1], 16, 2);

  // In place: the copy writes straight into the caller's picture.
  TTestPicture picture(4, 2, 12);
  ASSERT_TRUE(converter.ToRGB(&picture.Picture, AV_PIX_FMT_BGR24, true, 2, 4));
  // ToRGB used the caller's picture here, so CopyFromBitmap's write lands straight in picture's
  // own buffer.
  converter.Bitmap().SetPixel(1, 1, RGBColor(9, 8, 7));
  converter.CopyFromBitmap();
  EXPECT_EQ(picture.Get(1, 1), RGBColor(9, 8, 7));
}

TEST_F(FormatConverter, ReportsWhenNoConversionContextCanBeMade) {
  TTestPicture picture(4, 2, 12);
  EXPECT_FALSE(converter.ToRGB(&picture.Picture, AV_PIX_FMT_NONE, true, 2, 4));
  EXPECT_FALSE(converter.ToRGB(&picture.Picture, AV_PIX_FMT_VAAPI, true, 2, 4)); // a hardware surface
  EXPECT_EQ(converter.LastErrorText(), "Cannot initialize the toRGB conversion context");
  // After a failed ToRGB no picture is kept.
  EXPECT_EQ(converter.CurrentPicture(), nullptr);
  ASSERT_TRUE(converter.ToRGB(&picture.Picture, AV_PIX_FMT_BGR24, false, 2, 4));
  // A good ToRGB does not stop FromRGB from failing on its own context, with its own message.
  EXPECT_FALSE(converter.FromRGB(&picture.Picture, AV_PIX_FMT_NONE, 2, 4));
  EXPECT_EQ(converter.LastErrorText(), "Cannot initialize the fromRGB conversion context");
}
