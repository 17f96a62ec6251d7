/*
 * Draws a frame number into the three planes of a Y'CbCr picture as a grid of light and dark luma
 * blocks. It reads the number back from a bitmap by averaging the middle of each block. The 12
 * number bits and 4 check bits make a 16-bit word, one bit per block.
 */
#include "tools/testmedia/FramePattern.h"

#include "platform/Bitmap.h"

namespace {

constexpr int kGrid = 4;

// XORs the three nibbles of a 12-bit number with 5. Number 0 gives 5, so an all-dark picture,
// whose word is 0, fails the check.
int CheckBits(int value) { return (value ^ (value >> 4) ^ (value >> 8) ^ 0x5) & 0xF; }

// The 16 block values: 12 bits of number, then the check bits; block i is at
// column i % 4, row i / 4.
bool BlockBit(int number, int block) {
  const int word = number | CheckBits(number) << 12;
  return (word >> block) & 1;
}

int BlockAt(int x, int y, int width, int height) {
  // x * 4 / width maps 0..width-1 onto columns 0..3; rows work the same way.
  const int col = x * kGrid / width, row = y * kGrid / height;
  return row * kGrid + col;
}

} // namespace

void DrawFramePattern(const TPlanarPicture &p, int number, int noise) {
  uint32_t seed = 0x9E3779B9u ^ uint32_t(number) * 2654435761u;
  for (int y = 0; y < p.Height; ++y) {
    uint8_t *row = p.Data[0] + y * p.Linesize[0];
    for (int x = 0; x < p.Width; ++x) {
      const bool on = BlockBit(number, BlockAt(x, y, p.Width, p.Height));
      // Light blocks span 190..230, dark ones 25..65: a soft diagonal ramp.
      int v = (on ? 190 : 25) + (x + y) * 40 / (p.Width + p.Height);
      if (noise > 0) {
        seed = seed * 1664525u + 1013904223u;
        // The top 8 bits of the seed, modulo 2 * noise + 1, minus noise, give a value from -noise
        // to noise.
        v += int(seed >> 24) % (2 * noise + 1) - noise;
      }
      // Luma is kept within 16..235.
      row[x] = uint8_t(v < 16 ? 16 : v > 235 ? 235 : v);
    }
  }
  // Chroma sizes round up: width 33 with shift 1 gives 17.
  const int cw = (p.Width + (1 << p.ChromaShiftX) - 1) >> p.ChromaShiftX;
  const int ch = (p.Height + (1 << p.ChromaShiftY) - 1) >> p.ChromaShiftY;
  for (int y = 0; y < ch; ++y) {
    uint8_t *u = p.Data[1] + y * p.Linesize[1];
    uint8_t *v = p.Data[2] + y * p.Linesize[2];
    for (int x = 0; x < cw; ++x) {
      // Gentle blue-yellow across and red-green down, drifting with time.
      u[x] = uint8_t(98 + (x * 60 / cw + number) % 60);
      v[x] = uint8_t(98 + (y * 60 / ch + 2 * number) % 60);
    }
  }
}

int ReadFrameNumber(const TBitmap &bitmap) {
  const int w = bitmap.Width(), h = bitmap.Height();
  if (w < kGrid * 2 || h < kGrid * 2) return -1;
  int word = 0;
  for (int block = 0; block < kGrid * kGrid; ++block) {
    const int col = block % kGrid, row = block / kGrid;
    // Average the middle half of the block.
    const int x0 = (4 * col + 1) * w / (4 * kGrid), x1 = (4 * col + 3) * w / (4 * kGrid);
    const int y0 = (4 * row + 1) * h / (4 * kGrid), y1 = (4 * row + 3) * h / (4 * kGrid);
    long sum = 0, count = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const TColor c = bitmap.Pixel(x, y);
        sum += 299 * RedOf(c) + 587 * GreenOf(c) + 114 * BlueOf(c);
        ++count;
      }
    // The luma weights add up to 1000, so this test asks for a mean luma above 128.
    if (count > 0 && sum / count > 128 * 1000) word |= 1 << block;
  }
  const int number = word & 0xFFF;
  return (word >> 12) == CheckBits(number) ? number : -1;
}
