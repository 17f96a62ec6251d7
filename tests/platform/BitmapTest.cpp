/*
 * Checks TBitmap's memory layout and pixel access. Rows are padded to four bytes and stored bottom
 * row first, and colours are stored per format. 8-bit pixels are matched to the nearest palette
 * entry, a resize keeps the top-left part, and filling is clipped. Copies are independent and
 * compare by pixel content.
 */
#include "platform/Bitmap.h"

#include <gtest/gtest.h>

TEST(Bitmap, RowsAreBottomUpAndPaddedToFourBytes) {
  struct Case {
    TPixelFormat format;
    int width, rowBytes;
  };
  // Row bytes are width times bytes per pixel rounded up to a multiple of 4: 5→8, 3·2=6→8, 2·2=4,
  // 5·3=15→16, 854·3=2562→2564 and 3·4=12.
  for (const Case c : {Case{TPixelFormat::pf8bit, 5, 8}, Case{TPixelFormat::pf15bit, 3, 8},
                       Case{TPixelFormat::pf16bit, 2, 4}, Case{TPixelFormat::pf24bit, 5, 16},
                       Case{TPixelFormat::pf24bit, 854, 2564}, Case{TPixelFormat::pf32bit, 3, 12}}) {
    TBitmap b(c.width, 3, c.format);
    EXPECT_EQ(b.RowBytes(), c.rowBytes) << c.width;
    // ScanLine(0) lies one row stride above ScanLine(1) in memory.
    EXPECT_EQ(b.ScanLine(0) - b.ScanLine(1), c.rowBytes);
    EXPECT_EQ(b.ScanLine(2), b.Bits()); // the bottom row comes first in memory
  }
}

TEST(Bitmap, PixelsRoundTripInEveryFormat) {
  const TColor colours[] = {RGBColor(0, 0, 0), RGBColor(255, 255, 255), RGBColor(255, 0, 0),
                            RGBColor(0, 255, 0), RGBColor(0, 0, 255)};
  // pf8bit is left out because its colours depend on the palette.
  for (TPixelFormat f : {TPixelFormat::pf15bit, TPixelFormat::pf16bit, TPixelFormat::pf24bit,
                         TPixelFormat::pf32bit}) {
    TBitmap b(5, 1, f);
    for (int x = 0; x < 5; ++x) b.SetPixel(x, 0, colours[x]);
    // Channels of 0 or 255 survive 5- and 6-bit quantisation unchanged, so exact equality holds.
    for (int x = 0; x < 5; ++x) EXPECT_EQ(b.Pixel(x, 0), colours[x]) << BitsPerPixel(f) << " x=" << x;
  }
  // 16-bit words keep red in the low bits, as the libraries' BGR555/BGR565.
  TBitmap w(2, 1, TPixelFormat::pf15bit);
  w.SetPixel(0, 0, RGBColor(255, 0, 0));
  w.SetPixel(1, 0, RGBColor(0, 0, 255));
  // The bytes are read as a little-endian word: full red fills bits 0–4 (0x001F) and full blue
  // bits 10–14 (0x7C00).
  EXPECT_EQ(w.ScanLine(0)[0] | w.ScanLine(0)[1] << 8, 0x001F);
  EXPECT_EQ(w.ScanLine(0)[2] | w.ScanLine(0)[3] << 8, 0x7C00);
  // 24-bit pixels are stored blue, green, red.
  TBitmap b(1, 1);
  b.SetPixel(0, 0, RGBColor(1, 2, 3));
  EXPECT_EQ(b.ScanLine(0)[0], 3);
  EXPECT_EQ(b.ScanLine(0)[2], 1);
}

TEST(Bitmap, EightBitPixelsGoThroughThePalette) {
  TBitmap b(2, 1, TPixelFormat::pf8bit);
  b.Palette()[0] = {0, 0, 0, 0};
  // Entries are stored blue, green, red, reserved, so entry 7 is RGB(10, 20, 30).
  b.Palette()[7] = {30, 20, 10, 0};
  for (int i = 1; i < 256; ++i)
    if (i != 7) b.Palette()[i] = {255, 255, 255, 0};
  // (12, 19, 29) lies within a few units of (10, 20, 30) on every channel, far nearer than the
  // black and white entries.
  b.SetPixel(1, 0, RGBColor(12, 19, 29)); // nearest to entry 7
  EXPECT_EQ(b.ScanLine(0)[1], 7);
  // Reading back yields the palette colour, not the colour that was set.
  EXPECT_EQ(b.Pixel(1, 0), RGBColor(10, 20, 30));
}

TEST(Bitmap, ResizeKeepsTheTopLeftPart) {
  TBitmap b(4, 4);
  b.FillRect({0, 0, 2, 2}, RGBColor(9, 9, 9));
  // Shrinking to width 3 and growing to height 5 keeps the filled top-left square. Row 4 is new
  // and reads zero.
  b.SetSize(3, 5);
  EXPECT_EQ(b.Pixel(1, 1), RGBColor(9, 9, 9));
  EXPECT_EQ(b.Pixel(2, 0), 0u);
  EXPECT_EQ(b.Pixel(0, 4), 0u);
  b.SetSize(0, 0);
  EXPECT_TRUE(b.Empty());
  // A zero size empties the bitmap, while a negative size throws.
  EXPECT_THROW(b.SetSize(-1, 2), std::exception);
}

TEST(Bitmap, FillRectIsClippedToThePicture) {
  TBitmap b(3, 3, TPixelFormat::pf32bit);
  // The rectangle runs from x −5 to 2 and y 1 to 99; clipped to the 3x3 picture, it covers x < 2,
  // y ≥ 1, as the loop below expects.
  b.FillRect({-5, 1, 2, 99}, RGBColor(1, 2, 3));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(b.Pixel(x, y), (y >= 1 && x < 2) ? RGBColor(1, 2, 3) : 0u) << x << "," << y;
}

TEST(Bitmap, CopiesAreIndependentAndCompareByPixels) {
  TBitmap a(3, 2);
  a.Fill(RGBColor(5, 6, 7));
  // The copy owns its own pixels: changing b leaves a unchanged, and == compares the pixel
  // content.
  TBitmap b = a;
  EXPECT_TRUE(a == b);
  b.SetPixel(2, 1, 0);
  EXPECT_FALSE(a == b);
  EXPECT_EQ(a.Pixel(2, 1), RGBColor(5, 6, 7));
}
