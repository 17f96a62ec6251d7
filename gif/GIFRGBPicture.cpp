/*
 * Turns a bitmap into packed red, green, blue bytes: RGBPictureOf sizes the buffer and fills every
 * row, while RGBRowsOf fills only rows [top, bottom) of an already sized picture, so row bands can
 * be filled separately.
 */
#include "gif/GIFRGBPicture.h"

#include "platform/Bitmap.h"

TRGBPicture RGBPictureOf(const TBitmap &picture) {
  TRGBPicture out;
  out.Width = picture.Width();
  out.Height = picture.Height();
  out.Pixels.resize(size_t(out.Width) * size_t(out.Height) * 3);
  RGBRowsOf(picture, 0, out.Height, out);
  return out;
}

void RGBRowsOf(const TBitmap &picture, int top, int bottom, TRGBPicture &out) {
  // Each output row is Width * 3 bytes, so writing starts at row top.
  uint8_t *to = out.Pixels.data() + size_t(top) * size_t(out.Width) * 3;
  const TPixelFormat format = picture.PixelFormat();
  for (int y = top; y < bottom; ++y) {
    if (format == TPixelFormat::pf24bit || format == TPixelFormat::pf32bit) {
      const int step = format == TPixelFormat::pf24bit ? 3 : 4;
      const uint8_t *from = picture.ScanLine(y);
      for (int x = 0; x < out.Width; ++x, from += step, to += 3) {
        // Scan lines hold blue, green, red, so the bytes are swapped; a 32-bit pixel's fourth byte
        // is skipped.
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
      }
    } else {
      for (int x = 0; x < out.Width; ++x, to += 3) {
        const TColor c = picture.Pixel(x, y);
        // Other formats go through Pixel, whose low byte becomes red.
        to[0] = uint8_t(c & 0xFF);
        to[1] = uint8_t(c >> 8 & 0xFF);
        to[2] = uint8_t(c >> 16 & 0xFF);
      }
    }
  }
}
