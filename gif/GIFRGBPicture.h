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
// The same for rows top to bottom-1 only, into a picture of the bitmap's
// size (whose other rows are left as they are): pictures are converted in
// bands on several threads.
void RGBRowsOf(const TBitmap &picture, int top, int bottom, TRGBPicture &out);
