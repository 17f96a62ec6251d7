/*
 * Maps a picture to palette indices with a fixed 64 x 64 table of offsets, which is built once in
 * the constructor. Map sizes the outputs and runs MapRows over every row. MapRows adds one offset
 * to all three channels of a pixel, clamps each channel, then stores the offset colour and its
 * nearest palette index.
 */
#include "gif/GIFStableDither.h"

#include <algorithm>
#include <cmath>

#include "gif/GIFPaletteLookup.h"

// With the amplitude clamped to 64, (t - 0.5) * 64 lies in [-32, 32), so every offset fits in
// int8_t.
TStableDither::TStableDither(int amplitude) : FAmplitude(std::clamp(amplitude, 0, 64)), FOffsets(64 * 64) {
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // Interleaved gradient noise: a fraction of a fraction of a linear
      // form of the place, in [0, 1).
      const double inner = std::fmod(0.06711056 * x + 0.00583715 * y, 1.0);
      const double t = std::fmod(52.9829189 * inner, 1.0);
      FOffsets[size_t(y) << 6 | size_t(x)] = int8_t(std::lround((t - 0.5) * FAmplitude));
    }
}

void TStableDither::Map(const TRGBPicture &picture, TPaletteLookup &lookup, std::vector<uint8_t> &indices,
                        std::vector<uint8_t> &targets) const {
  const size_t pixels = size_t(picture.Width) * size_t(picture.Height);
  indices.resize(pixels);
  targets.resize(pixels * 3);
  MapRows(picture, lookup, 0, picture.Height, indices.data(), targets.data());
}

void TStableDither::MapRows(const TRGBPicture &picture, TPaletteLookup &lookup, int top, int bottom, uint8_t *indices,
                            uint8_t *targets) const {
  // The pointers start at row top, so a band writes only its own rows of the full-size outputs.
  const size_t first = size_t(top) * size_t(picture.Width);
  const uint8_t *from = picture.Pixels.data() + first * 3;
  uint8_t *to = targets + first * 3;
  uint8_t *index = indices + first;
  for (int y = top; y < bottom; ++y) {
    const int8_t *offsets = &FOffsets[size_t(y & 63) << 6];
    for (int x = 0; x < picture.Width; ++x, from += 3, to += 3) {
      const int o = offsets[x & 63];
      // Each channel is clamped on its own; for example, 250 with an offset of +10 becomes 255.
      const int r = std::clamp(from[0] + o, 0, 255), g = std::clamp(from[1] + o, 0, 255),
                b = std::clamp(from[2] + o, 0, 255);
      to[0] = uint8_t(r);
      to[1] = uint8_t(g);
      to[2] = uint8_t(b);
      *index++ = lookup.Nearest(r, g, b);
    }
  }
}
