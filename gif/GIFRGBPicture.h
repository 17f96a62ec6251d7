#pragma once
// A true-colour picture as the quality path works on it: red, green, blue
// bytes a pixel, rows top to bottom, no padding.
#include <cstddef>
#include <cstdint>
#include <vector>

class TBitmap;

struct TRGBPicture {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Pixels;
  const uint8_t *At(int x, int y) const { return Pixels.data() + (size_t(y) * size_t(Width) + size_t(x)) * 3; }
};

// The picture's colours, whatever its pixel format.
TRGBPicture RGBPictureOf(const TBitmap &picture);
