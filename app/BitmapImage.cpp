/*
 * Copies a bitmap into a QImage with three bytes per pixel in blue, green, red order, and turns a
 * packed colour into a QColor.
 */
#include "app/BitmapImage.h"

#include <cstring>

QImage BitmapToImage(const TBitmap &bitmap) {
  const int w = bitmap.Width(), h = bitmap.Height();
  if (w == 0 || h == 0) return {};
  QImage image(w, h, QImage::Format_BGR888);
  // A 24-bit bitmap's rows are copied whole, w * 3 bytes each; every other format is read pixel by
  // pixel.
  if (bitmap.PixelFormat() == TPixelFormat::pf24bit) {
    for (int y = 0; y < h; ++y) std::memcpy(image.scanLine(y), bitmap.ScanLine(y), size_t(w) * 3);
  } else {
    for (int y = 0; y < h; ++y) {
      uchar *row = image.scanLine(y);
      for (int x = 0; x < w; ++x) {
        const TColor c = bitmap.Pixel(x, y);
        row[3 * x] = BlueOf(c);
        row[3 * x + 1] = GreenOf(c);
        row[3 * x + 2] = RedOf(c);
      }
    }
  }
  return image;
}

QColor ToQColor(TColor color) { return QColor(RedOf(color), GreenOf(color), BlueOf(color)); }
