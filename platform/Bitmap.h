#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A colour as 0x00BBGGRR: red in the lowest byte.
using TColor = uint32_t;
constexpr TColor RGBColor(uint8_t r, uint8_t g, uint8_t b) {
  return TColor(r) | TColor(g) << 8 | TColor(b) << 16;
}
constexpr uint8_t RedOf(TColor c) { return uint8_t(c); }
constexpr uint8_t GreenOf(TColor c) { return uint8_t(c >> 8); }
constexpr uint8_t BlueOf(TColor c) { return uint8_t(c >> 16); }

enum class TPixelFormat { pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };

int BitsPerPixel(TPixelFormat format);

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
};

// One palette entry, laid out as in a BMP colour table (blue first).
struct TPaletteEntry {
  uint8_t Blue = 0, Green = 0, Red = 0, Reserved = 0;
  bool operator==(const TPaletteEntry &) const = default;
};

// A device-independent bitmap. Rows are bottom-up in memory and each is
// padded to a multiple of 4 bytes, so the rows can be handed to code that
// expects that layout; ScanLine(0) is the top row all the same. Pixels are
// laid out as the media libraries' BGR8 (an index into the palette), BGR555
// and BGR565 (little-endian words with red in the low bits), BGR24 (bytes
// blue, green, red) and BGRA, so pictures convert straight into them.
class TBitmap {
public:
  TBitmap() = default;
  TBitmap(int width, int height, TPixelFormat format = TPixelFormat::pf24bit);

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  TPixelFormat PixelFormat() const { return FFormat; }
  int BitsPerPixel() const { return ::BitsPerPixel(FFormat); }
  // Bytes from one row to the next (the padded row size).
  int RowBytes() const { return FRowBytes; }
  bool Empty() const { return FWidth == 0 || FHeight == 0; }

  // Size changes keep the overlapping top-left part of the picture and zero
  // the rest; a format change clears the picture.
  void SetWidth(int width) { SetSize(width, FHeight); }
  void SetHeight(int height) { SetSize(FWidth, height); }
  void SetSize(int width, int height);
  void SetPixelFormat(TPixelFormat format);

  uint8_t *ScanLine(int y);
  const uint8_t *ScanLine(int y) const;
  // The whole pixel block, starting with the bottom row.
  uint8_t *Bits() { return FBits.data(); }
  const uint8_t *Bits() const { return FBits.data(); }

  // 256 entries, used by pf8bit.
  std::array<TPaletteEntry, 256> &Palette() { return FPalette; }
  const std::array<TPaletteEntry, 256> &Palette() const { return FPalette; }

  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor color);
  // Fills the part of rect that lies inside the bitmap.
  void FillRect(const TRect &rect, TColor color);
  void Fill(TColor color) { FillRect({0, 0, FWidth, FHeight}, color); }

  bool operator==(const TBitmap &other) const;

private:
  int FWidth = 0, FHeight = 0, FRowBytes = 0;
  TPixelFormat FFormat = TPixelFormat::pf24bit;
  std::vector<uint8_t> FBits;
  std::array<TPaletteEntry, 256> FPalette{};
};
