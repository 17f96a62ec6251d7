/*
 * Builds the pictures the GIF benchmarks use. PatternFrames reuses one set of Y'CbCr 4:2:0 planes,
 * has the shared pattern code draw each frame into them, converts them to BGR with ToBgr and
 * paints a moving disc and box over the result. DecodedFrames loads the decoder libraries, opens
 * the generated test file and aborts if either step fails.
 */
#include "bench/BenchFrames.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>

#include "decoder/FFDecode.h"
#include "media/FFLoad.h"
#include "tools/testmedia/FramePattern.h"
#include "tools/testmedia/TestMedia.h"

namespace {

uint8_t Clamp(int v) { return uint8_t(std::clamp(v, 0, 255)); }

// Limited-range BT.601 Y'CbCr to blue, green, red bytes.
void ToBgr(int y, int cb, int cr, uint8_t *p) {
  // The scaled luma c is shared by all three channels and the +128 rounds before the shift; for
  // example y=235 with cb=cr=128 gives c=65262, and (65262+128)>>8 = 255.
  const int c = 298 * (y - 16), d = cb - 128, e = cr - 128;
  p[2] = Clamp((c + 409 * e + 128) >> 8);
  p[1] = Clamp((c - 100 * d - 208 * e + 128) >> 8);
  p[0] = Clamp((c + 516 * d + 128) >> 8);
}

} // namespace

std::vector<TBitmap> PatternFrames(int width, int height, int count) {
  std::vector<TBitmap> frames;
  // The chroma planes are half size rounded up, so an odd width of 641 gives cw=321 and x/2 never
  // goes past the last column.
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  std::vector<uint8_t> luma(size_t(width) * size_t(height)), u(size_t(cw) * size_t(ch)), v(u.size());
  for (int n = 0; n < count; ++n) {
    TPlanarPicture planes{{luma.data(), u.data(), v.data()}, {width, cw, cw}, width, height, 1, 1};
    DrawFramePattern(planes, n, 6);
    TBitmap picture(width, height);
    // The disc moves 9 pixels right per frame and wraps at the width, while the box moves 6 pixels
    // left per frame.
    const int cx = (n * 9) % width, cy = height / 2 + (n * 4) % (height / 4), r = height / 7;
    const int bx = width - 1 - (n * 6) % width, by = height / 5;
    for (int y = 0; y < height; ++y) {
      uint8_t *row = picture.ScanLine(y);
      for (int x = 0; x < width; ++x) {
        uint8_t *p = row + 3 * x;
        ToBgr(luma[size_t(y) * size_t(width) + size_t(x)], u[size_t(y / 2) * size_t(cw) + size_t(x / 2)],
              v[size_t(y / 2) * size_t(cw) + size_t(x / 2)], p);
        const int dx = x - cx, dy = y - cy;
        // Where the disc and the box overlap, the disc wins because the box is only the else
        // branch.
        if (dx * dx + dy * dy < r * r) {
          p[2] = Clamp(p[2] / 4 + 180 - dy);
          p[1] = Clamp(p[1] / 4 + 60 + dx);
          p[0] = Clamp(p[0] / 4 + 20);
        } else if (x >= bx && x < bx + width / 8 && y >= by && y < by + height / 8) {
          p[2] = Clamp(p[2] / 3 + 10);
          p[1] = Clamp(p[1] / 3 + 100);
          p[0] = Clamp(p[0] / 3 + 150);
        }
      }
    }
    frames.push_back(std::move(picture));
  }
  return frames;
}

std::vector<TBitmap> DecodedFrames(int count) {
  if (!FFLoader().Load(DecoderLibraries)) {
    std::fprintf(stderr, "cannot load the media libraries\n");
    std::abort();
  }
  const std::string file = std::string(VANTACEL_TEST_MEDIA_DIR) + "/" + testmedia::kH264Vga;
  TFFDecoder decoder;
  if (!decoder.LoadFile(file)) {
    std::fprintf(stderr, "cannot open %s (build the test media first)\n", file.c_str());
    std::abort();
  }
  std::vector<TBitmap> frames;
  // The loop stops at count or when the file runs out, so fewer frames can come back.
  while (int(frames.size()) < count && decoder.Decode()) {
    TBitmap bitmap;
    decoder.CopyToBitmap(bitmap);
    frames.push_back(std::move(bitmap));
  }
  return frames;
}

void SetMegapixelRate(benchmark::State &state, double pixelsPerIteration) {
  // kIsRate divides by elapsed time, giving millions of pixels per second over all iterations.
  state.counters["MP/s"] =
      benchmark::Counter(pixelsPerIteration * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
