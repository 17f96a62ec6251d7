/*
 * Holds a bitmap's pixels as one zero-initialised byte vector of bottom-up rows, each padded to 4
 * bytes, and ScanLine turns a top-based row number into that layout for every other method. Pixel
 * and SetPixel decode and encode a TColor per format, and FillRect encodes once through SetPixel
 * and then copies bytes. SetSize and SetPixelFormat rebuild the vector, so row pointers taken
 * before them no longer point into it.
 */
#include "platform/Bitmap.h"

#include <algorithm>
#include <cstring>

#include "platform/Exception.h"
#include "platform/Format.h"

// Both 15- and 16-bit formats take two bytes a pixel; 24 is returned for a value outside the
// enumeration.
int BitsPerPixel(TPixelFormat format) {
  switch (format) {
  case TPixelFormat::pf8bit: return 8;
  case TPixelFormat::pf15bit:
  case TPixelFormat::pf16bit: return 16;
  case TPixelFormat::pf24bit: return 24;
  case TPixelFormat::pf32bit: return 32;
  }
  return 24;
}

namespace {

// Rounds a row's bits up to whole 32-bit words in 64-bit arithmetic, so width times bits cannot
// overflow: width 5 at 24 bits is 120 bits, 4 words, 16 bytes.
int PaddedRowBytes(int width, TPixelFormat format) {
  return static_cast<int>((int64_t(width) * BitsPerPixel(format) + 31) / 32 * 4);
}

// The largest picture side accepted; keeps every size product inside 32 bits
// of row bytes and far from exhausting memory by accident.
constexpr int kMaxSide = 1 << 15;

} // namespace

TBitmap::TBitmap(int width, int height, TPixelFormat format) : FFormat(format) {
  SetSize(width, height);
}

// The size is checked before anything changes, so a throw leaves the bitmap as it was. The copy
// reads old rows through ScanLine, which still uses the old height and row size because the fields
// change only afterwards; top row y lands at new memory row height-1-y, so growing 2 rows to 3
// puts the old top row at offset 2*rowBytes.
void TBitmap::SetSize(int width, int height) {
  if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide)
    throw Exception(Format("Invalid bitmap size %dx%d", width, height));
  if (width == FWidth && height == FHeight) return;
  const int rowBytes = PaddedRowBytes(width, FFormat);
  std::vector<uint8_t> bits(size_t(rowBytes) * size_t(height), 0);
  const int keepRows = std::min(height, FHeight);
  const size_t keepBytes = size_t(std::min(rowBytes, FRowBytes));
  for (int y = 0; y < keepRows; ++y)
    std::memcpy(bits.data() + size_t(height - 1 - y) * size_t(rowBytes), ScanLine(y), keepBytes);
  FBits = std::move(bits);
  FWidth = width;
  FHeight = height;
  FRowBytes = rowBytes;
}

// Keeps the palette but zeroes every pixel.
void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == FFormat) return;
  FFormat = format;
  FRowBytes = PaddedRowBytes(FWidth, FFormat);
  FBits.assign(size_t(FRowBytes) * size_t(FHeight), 0);
}

// y counts from the top and must lie in 0..Height()-1; it is not checked.
uint8_t *TBitmap::ScanLine(int y) {
  return FBits.data() + size_t(FHeight - 1 - y) * size_t(FRowBytes);
}

const uint8_t *TBitmap::ScanLine(int y) const {
  return FBits.data() + size_t(FHeight - 1 - y) * size_t(FRowBytes);
}

TColor TBitmap::Pixel(int x, int y) const {
  const uint8_t *row = ScanLine(y);
  switch (FFormat) {
  case TPixelFormat::pf8bit: {
    const TPaletteEntry &e = FPalette[row[x]];
    return RGBColor(e.Red, e.Green, e.Blue);
  }
  case TPixelFormat::pf15bit: {
    // Red sits in the low five bits; each field is stretched to 0..255 by times 255 over 31, so 31
    // gives 255 and 16 gives 131.
    const unsigned v = row[2 * x] | row[2 * x + 1] << 8;
    return RGBColor(uint8_t((v & 31) * 255 / 31), uint8_t((v >> 5 & 31) * 255 / 31),
                    uint8_t((v >> 10 & 31) * 255 / 31));
  }
  case TPixelFormat::pf16bit: {
    const unsigned v = row[2 * x] | row[2 * x + 1] << 8;
    return RGBColor(uint8_t((v & 31) * 255 / 31), uint8_t((v >> 5 & 63) * 255 / 63),
                    uint8_t((v >> 11 & 31) * 255 / 31));
  }
  case TPixelFormat::pf24bit: return RGBColor(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
  case TPixelFormat::pf32bit: return RGBColor(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
  }
  return 0;
}

namespace {

// Uses the smallest squared RGB distance; only a strictly smaller one replaces the best, so ties
// go to the lowest index.
uint8_t NearestPaletteIndex(const std::array<TPaletteEntry, 256> &palette, TColor c) {
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < 256; ++i) {
    const long dr = long(palette[i].Red) - RedOf(c), dg = long(palette[i].Green) - GreenOf(c),
               db = long(palette[i].Blue) - BlueOf(c);
    const long d = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return uint8_t(best);
}

} // namespace

void TBitmap::SetPixel(int x, int y, TColor c) {
  uint8_t *row = ScanLine(y);
  switch (FFormat) {
  case TPixelFormat::pf8bit: row[x] = NearestPaletteIndex(FPalette, c); break;
  case TPixelFormat::pf15bit: {
    // Keeps each channel's top five bits: red 200 becomes 25.
    const unsigned v = (BlueOf(c) >> 3) << 10 | (GreenOf(c) >> 3) << 5 | RedOf(c) >> 3;
    row[2 * x] = uint8_t(v);
    row[2 * x + 1] = uint8_t(v >> 8);
    break;
  }
  case TPixelFormat::pf16bit: {
    const unsigned v = (BlueOf(c) >> 3) << 11 | (GreenOf(c) >> 2) << 5 | RedOf(c) >> 3;
    row[2 * x] = uint8_t(v);
    row[2 * x + 1] = uint8_t(v >> 8);
    break;
  }
  case TPixelFormat::pf24bit:
    row[3 * x] = BlueOf(c);
    row[3 * x + 1] = GreenOf(c);
    row[3 * x + 2] = RedOf(c);
    break;
  case TPixelFormat::pf32bit:
    row[4 * x] = BlueOf(c);
    row[4 * x + 1] = GreenOf(c);
    row[4 * x + 2] = RedOf(c);
    row[4 * x + 3] = 0;
    break;
  }
}

// Right and Bottom are exclusive. The first pixel is written by SetPixel so each format's encoding
// lives in one place; its 1 to 4 bytes are then copied across the clipped rectangle.
void TBitmap::FillRect(const TRect &rect, TColor color) {
  const int left = std::max(rect.Left, 0), right = std::min(rect.Right, FWidth);
  const int top = std::max(rect.Top, 0), bottom = std::min(rect.Bottom, FHeight);
  if (left >= right || top >= bottom) return;
  // Encode the colour once, then copy its bytes across the rows.
  SetPixel(left, top, color);
  const int bytes = BitsPerPixel() / 8;
  uint8_t pattern[4];
  std::memcpy(pattern, ScanLine(top) + left * bytes, size_t(bytes));
  for (int y = top; y < bottom; ++y) {
    uint8_t *p = ScanLine(y) + left * bytes;
    for (int x = left; x < right; ++x, p += bytes) std::memcpy(p, pattern, size_t(bytes));
  }
}

bool TBitmap::operator==(const TBitmap &other) const {
  if (FWidth != other.FWidth || FHeight != other.FHeight || FFormat != other.FFormat) return false;
  // Only each row's pixel bytes are compared, never the padding; the palette matters only for
  // pf8bit.
  const size_t used = size_t(FWidth) * size_t(BitsPerPixel()) / 8;
  for (int y = 0; y < FHeight; ++y)
    if (std::memcmp(ScanLine(y), other.ScanLine(y), used) != 0) return false;
  return FFormat != TPixelFormat::pf8bit || FPalette == other.FPalette;
}
