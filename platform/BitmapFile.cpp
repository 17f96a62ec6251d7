/*
 * Converts between bitmaps and the BMP file format. EncodeBMP always writes a 24-bit uncompressed
 * image; DecodeBMP checks each header field against the data's size before reading any pixel and
 * always yields a pf24bit bitmap. The file functions wrap the two with ReadWholeFile and
 * WriteWholeFile.
 */
#include "platform/BitmapFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/AtomicFile.h"
#include "platform/Exception.h"
#include "platform/Format.h"

namespace {

// BMP fields are little-endian: low byte first.
void Put16(std::vector<uint8_t> &out, unsigned v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t> &out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
uint32_t Get16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Get32(const uint8_t *p) { return Get16(p) | Get16(p + 2) << 16; }

// The 14-byte file header plus the 40-byte info header; pixels start right after them.
constexpr uint32_t kHeaderSize = 14 + 40;

} // namespace

std::vector<uint8_t> EncodeBMP(const TBitmap &bitmap) {
  const int w = bitmap.Width(), h = bitmap.Height();
  // File rows are padded to 4 bytes: width 5 gives 15 bytes, rounded to 16.
  const uint32_t rowBytes = (uint32_t(w) * 3 + 3) & ~3u;
  const uint32_t imageBytes = rowBytes * uint32_t(h);
  std::vector<uint8_t> out;
  out.reserve(kHeaderSize + imageBytes);
  out.push_back('B');
  out.push_back('M');
  Put32(out, kHeaderSize + imageBytes);
  Put32(out, 0);
  Put32(out, kHeaderSize);
  Put32(out, 40);
  Put32(out, uint32_t(w));
  // A positive height marks bottom-up rows.
  Put32(out, uint32_t(h));
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, 0); // BI_RGB
  Put32(out, imageBytes);
  Put32(out, 2835); // 72 dpi
  Put32(out, 2835);
  Put32(out, 0);
  Put32(out, 0);
  // The bottom row comes first; a pf24bit row already has the file's byte order and is copied
  // whole, other formats go through Pixel.
  for (int y = h - 1; y >= 0; --y) {
    const size_t start = out.size();
    if (bitmap.PixelFormat() == TPixelFormat::pf24bit) {
      const uint8_t *row = bitmap.ScanLine(y);
      out.insert(out.end(), row, row + 3 * w);
    } else {
      for (int x = 0; x < w; ++x) {
        const TColor c = bitmap.Pixel(x, y);
        out.push_back(BlueOf(c));
        out.push_back(GreenOf(c));
        out.push_back(RedOf(c));
      }
    }
    out.resize(start + rowBytes, 0);
  }
  return out;
}

void SaveBitmapToBMPFile(const TBitmap &bitmap, const std::string &path) {
  const std::vector<uint8_t> data = EncodeBMP(bitmap);
  WriteWholeFile(path, data.data(), data.size());
}

TBitmap DecodeBMP(const std::vector<uint8_t> &data, const std::string &name) {
  auto bad = [&](const char *why) -> Exception {
    return Exception(Format("%s: not a readable BMP picture (%s)", name.c_str(), why));
  };
  if (data.size() < kHeaderSize || data[0] != 'B' || data[1] != 'M') throw bad("no BMP header");
  const uint8_t *p = data.data();
  // Pixel data offset at byte 10 and info header size at 14; width, height, planes, bit depth and
  // compression follow at 18 to 30, colours used at 46.
  const uint32_t offset = Get32(p + 10), infoSize = Get32(p + 14);
  if (infoSize < 40 || 14 + uint64_t(infoSize) > data.size()) throw bad("unknown info header");
  const int32_t width = int32_t(Get32(p + 18)), rawHeight = int32_t(Get32(p + 22));
  const unsigned planes = Get16(p + 26), bits = Get16(p + 28);
  const uint32_t compression = Get32(p + 30);
  uint32_t colors = Get32(p + 46);
  if (planes != 1) throw bad("bad plane count");
  if (compression != 0) throw bad("compressed pictures are not supported");
  if (bits != 8 && bits != 24 && bits != 32) throw bad("unsupported bit depth");
  // INT32_MIN is rejected because negating it for a top-down height would overflow.
  if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN) throw bad("bad picture size");
  const bool topDown = rawHeight < 0;
  const int height = topDown ? -rawHeight : rawHeight;
  if (width > (1 << 15) || height > (1 << 15)) throw bad("picture too large");
  // Width 5 at 8 bits: 40 bits rounds up to 2 words, 8 bytes a row.
  const uint64_t rowBytes = (uint64_t(width) * bits + 31) / 32 * 4;
  // Compared as a difference after the offset check, so no sum can wrap.
  if (offset > data.size() || data.size() - offset < rowBytes * uint64_t(height))
    throw bad("file is truncated");

  TPaletteEntry palette[256]{};
  if (bits == 8) {
    // 0 means a full table and more than 256 is cut to 256; indexes past the table read zeroed
    // entries, which are black.
    if (colors == 0 || colors > 256) colors = 256;
    const uint64_t tableStart = 14 + uint64_t(infoSize);
    // The table sits between the info header and the pixels and must end before the pixels start.
    if (tableStart + 4ull * colors > offset) throw bad("colour table is truncated");
    for (uint32_t i = 0; i < colors; ++i) {
      const uint8_t *e = p + tableStart + 4 * i;
      palette[i] = {e[0], e[1], e[2], 0};
    }
  }

  TBitmap bitmap(width, height, TPixelFormat::pf24bit);
  for (int y = 0; y < height; ++y) {
    // A negative height stores the top row first.
    const int fileRow = topDown ? y : height - 1 - y;
    const uint8_t *src = p + offset + rowBytes * uint64_t(fileRow);
    uint8_t *dst = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      if (bits == 8) {
        const TPaletteEntry &e = palette[src[x]];
        dst[3 * x] = e.Blue;
        dst[3 * x + 1] = e.Green;
        dst[3 * x + 2] = e.Red;
      } else {
        // 24- and 32-bit pixels are already blue, green, red; for 32 bits the fourth byte is
        // dropped.
        std::memcpy(dst + 3 * x, src + (bits / 8) * x, 3);
      }
    }
  }
  return bitmap;
}

TBitmap LoadBitmapFromBMPFile(const std::string &path) {
  return DecodeBMP(ReadWholeFile(path), path);
}

std::vector<uint8_t> ReadWholeFile(const std::string &path) {
  // fclose runs on every exit, throws included.
  std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) throw Exception(Format("Cannot open file %s: %s", path.c_str(), std::strerror(errno)));
  std::vector<uint8_t> data;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) data.insert(data.end(), chunk, chunk + n);
  if (std::ferror(f.get()))
    throw Exception(Format("Cannot read file %s: %s", path.c_str(), std::strerror(errno)));
  return data;
}
