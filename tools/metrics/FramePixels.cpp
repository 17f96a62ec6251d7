/*
 * Converts one decoded frame pixel by pixel into a 24-bit bitmap: each supported format is first
 * read as RGBA, then drawn over black.
 */
#include "tools/metrics/FramePixels.h"

#include <cstring>

#include "platform/Exception.h"
#include "platform/Format.h"

namespace {

// A colour as a viewer shows it over a black backdrop.
uint8_t OverBlack(uint8_t value, uint8_t alpha) { return uint8_t((value * alpha + 127) / 255); }

} // namespace

TBitmap FramePicture(const AVFrame &frame) {
  if (frame.width <= 0 || frame.height <= 0) throw Exception("A decoded picture without pixels");
  TBitmap picture(frame.width, frame.height, TPixelFormat::pf24bit);
  const auto format = AVPixelFormat(frame.format);
  for (int y = 0; y < frame.height; ++y) {
    // Rows are linesize[0] bytes apart, which can be more than the pixel bytes of a row.
    const uint8_t *in = frame.data[0] + ptrdiff_t(y) * frame.linesize[0];
    uint8_t *out = picture.ScanLine(y);
    for (int x = 0; x < frame.width; ++x, out += 3) {
      uint8_t rgba[4];
      switch (format) {
      case AV_PIX_FMT_RGB24:
        std::memcpy(rgba, in + 3 * x, 3);
        rgba[3] = 255;
        break;
      case AV_PIX_FMT_RGBA:
        std::memcpy(rgba, in + 4 * x, 4);
        break;
      case AV_PIX_FMT_BGRA: {
        const uint8_t *p = in + 4 * x;
        rgba[0] = p[2], rgba[1] = p[1], rgba[2] = p[0], rgba[3] = p[3];
        break;
      }
      case AV_PIX_FMT_PAL8: {
        // Palette entries are native 32-bit words 0xAARRGGBB.
        uint32_t argb;
        // Each index byte selects a 4-byte entry of the palette in data[1].
        std::memcpy(&argb, frame.data[1] + 4 * size_t(in[x]), 4);
        rgba[0] = uint8_t(argb >> 16), rgba[1] = uint8_t(argb >> 8), rgba[2] = uint8_t(argb), rgba[3] = uint8_t(argb >> 24);
        break;
      }
      case AV_PIX_FMT_GRAY8:
        rgba[0] = rgba[1] = rgba[2] = in[x];
        rgba[3] = 255;
        break;
      default:
        // The throw comes from the first pixel, so no part of an unsupported frame is converted.
        throw Exception(Format("Decoded pictures of format %d are not taken", int(format)));
      }
      // The bitmap's pixels are stored blue first, hence the reversed order from RGBA.
      out[0] = OverBlack(rgba[2], rgba[3]);
      out[1] = OverBlack(rgba[1], rgba[3]);
      out[2] = OverBlack(rgba[0], rgba[3]);
    }
  }
  return picture;
}
