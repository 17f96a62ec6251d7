#pragma once
// Mapping a picture to a palette with ordered dithering: every pixel is
// offset by a value that depends only on its place (a fixed 64 x 64 pattern
// of interleaved gradient noise, which spreads like blue noise), then
// looked up. A pixel whose colour does not change maps to the same index in
// every frame, so still areas do not shimmer as they do under error
// diffusion, and every pixel is mapped on its own, so any part of a picture
// can be mapped apart from the rest.
#include <cstdint>
#include <vector>

#include "gif/GIFRGBPicture.h"

class TPaletteLookup;

class TStableDither {
public:
  // amplitude: the spread of the offsets in levels (0: plain nearest
  // colour); the same offset is added to all three channels.
  explicit TStableDither(int amplitude);
  int Amplitude() const { return FAmplitude; }
  int Offset(int x, int y) const { return FOffsets[size_t(y & 63) << 6 | size_t(x & 63)]; }

  // Maps every pixel: indices gets one palette index a pixel, targets the
  // offset colour each pixel was looked up with (red, green, blue), which
  // is the colour the index stands for.
  void Map(const TRGBPicture &picture, TPaletteLookup &lookup, std::vector<uint8_t> &indices,
           std::vector<uint8_t> &targets) const;
  // The same for rows top to bottom-1 only, into indices and targets of
  // the picture's full size.
  void MapRows(const TRGBPicture &picture, TPaletteLookup &lookup, int top, int bottom, uint8_t *indices,
               uint8_t *targets) const;

private:
  int FAmplitude;
  std::vector<int8_t> FOffsets;
};
