/*
 * Checks the BMP encoder and decoder. It verifies the exact bytes of a one-pixel file and round
 * trips from several pixel formats, all encoded as 24 bits. It also reads hand-built top-down
 * 8-bit palette files and 32-bit files, and refuses damaged or unsupported input with a message
 * naming the file. Header builds the 54-byte file and info header that the hand-made inputs start
 * with.
 */
#include "platform/BitmapFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TestSupport.h"

namespace {

// Builds the 14-byte file header and 40-byte info header, little-endian. Offset 10 holds the pixel
// offset, 14 the info size, 18 and 22 width and height, 26 planes, 28 bits per pixel and 30
// compression. All other fields, the file size included, stay zero.
std::vector<uint8_t> Header(int width, int height, int bits, uint32_t offset, uint32_t compression = 0) {
  std::vector<uint8_t> h(54, 0);
  auto put = [&](size_t at, uint32_t v, int n) {
    // Stores the n low bytes of v, least significant first.
    for (int i = 0; i < n; ++i) h[at + i] = uint8_t(v >> (8 * i));
  };
  h[0] = 'B';
  h[1] = 'M';
  put(10, offset, 4);
  put(14, 40, 4);
  put(18, uint32_t(width), 4);
  put(22, uint32_t(height), 4);
  put(26, 1, 2);
  put(28, uint32_t(bits), 2);
  put(30, compression, 4);
  return h;
}

} // namespace

TEST(BitmapFile, OnePixelFileHasTheExactLayout) {
  TBitmap b(1, 1);
  b.SetPixel(0, 0, RGBColor(0x11, 0x22, 0x33));
  const std::vector<uint8_t> data = EncodeBMP(b);
  // 58 = 54 header bytes + one 3-byte pixel padded to a 4-byte row.
  ASSERT_EQ(data.size(), 58u);
  EXPECT_EQ(data[2], 58); // file size
  EXPECT_EQ(data[10], 54); // pixel offset
  EXPECT_EQ(data[28], 24); // bits per pixel
  // The pixel is stored blue, green, red, followed by one padding byte.
  EXPECT_EQ(std::vector<uint8_t>(data.begin() + 54, data.end()), (std::vector<uint8_t>{0x33, 0x22, 0x11, 0}));
}

TEST(BitmapFile, RoundTripsEveryFormatAsTwentyFourBits) {
  // Each result is compared with b.Pixel, the colour as the source format holds it, so 16-bit
  // quantisation does not count as a difference.
  for (TPixelFormat f : {TPixelFormat::pf16bit, TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
    TBitmap b(7, 5, f);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) b.SetPixel(x, y, RGBColor(uint8_t(x * 36), uint8_t(y * 60), 0));
    const TBitmap back = DecodeBMP(EncodeBMP(b), "mem");
    ASSERT_EQ(back.Width(), 7);
    ASSERT_EQ(back.Height(), 5);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) EXPECT_EQ(back.Pixel(x, y), b.Pixel(x, y));
  }
}

TEST(BitmapFile, ReadsTopDownEightAndThirtyTwoBitFiles) {
  // 2x2, 8 bits, top-down, two palette entries.
  std::vector<uint8_t> eight = Header(2, -2, 8, 54 + 8);
  // Offset 46 is the number of palette entries in use.
  eight[46] = 2; // colours used
  // Palette (blue, green, red, 0): entry 0 blue, entry 1 red.
  for (uint8_t v : {255, 0, 0, 0, 0, 0, 255, 0}) eight.push_back(v);
  // Top row first: red blue / blue red, each row padded to 4 bytes.
  for (uint8_t v : {1, 0, 0, 0, 0, 1, 0, 0}) eight.push_back(v);
  const TBitmap a = DecodeBMP(eight, "eight");
  EXPECT_EQ(a.Pixel(0, 0), RGBColor(255, 0, 0));
  EXPECT_EQ(a.Pixel(1, 0), RGBColor(0, 0, 255));
  EXPECT_EQ(a.Pixel(1, 1), RGBColor(255, 0, 0));

  std::vector<uint8_t> thirtyTwo = Header(1, 2, 32, 54);
  // A positive height means bottom-up, so the first four bytes are row 1. Bytes 1, 2, 3 in blue,
  // green, red order give RGB(3, 2, 1).
  for (uint8_t v : {1, 2, 3, 0, 4, 5, 6, 0}) thirtyTwo.push_back(v); // bottom row first
  const TBitmap c = DecodeBMP(thirtyTwo, "32");
  EXPECT_EQ(c.Pixel(0, 1), RGBColor(3, 2, 1));
  EXPECT_EQ(c.Pixel(0, 0), RGBColor(6, 5, 4));
}

TEST(BitmapFile, RefusesDamagedOrUnsupportedFiles) {
  const std::vector<uint8_t> good = EncodeBMP(TBitmap(4, 4));
  std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
  std::vector<uint8_t> badMagic = good;
  badMagic[0] = 'X';
  // Compression 1 is refused; the extra bytes make sure the refusal is not about length.
  std::vector<uint8_t> rle = Header(4, 4, 8, 54, 1);
  rle.resize(200);
  // Claims 100000 x 100000 pixels at 3 bytes each, about 30 GB, with no pixel data behind it.
  std::vector<uint8_t> huge = Header(100000, 100000, 24, 54);
  // The last input is only the two magic bytes.
  for (const auto &data : {truncated, badMagic, rle, huge, std::vector<uint8_t>{'B', 'M'}}) {
    try {
      DecodeBMP(data, "pic.bmp");
      ADD_FAILURE() << "accepted a bad file";
    } catch (const std::exception &e) {
      // A substring search, so the message may carry more detail after this text.
      EXPECT_NE(std::string(e.what()).find("pic.bmp: not a readable BMP picture"), std::string::npos);
    }
  }
}
