#pragma once
// LZW coding of a frame's image data that may change pixels a little for
// longer strings: while a string grows, when the dictionary has no entry
// for the string plus the next pixel but has one for the string plus a
// pixel that is allowed there, the string goes on through that one. The
// decoder sees exactly the indices the encoder reports, so what a viewer
// shows is known.
//
// What is allowed at a pixel:
// - an opaque pixel (wanting index p, meaning the colour `target`): an
//   opaque index whose colour is at most `tolerance` (weighted distance,
//   plus `relative` times p's own distance) further from the target than
//   p's colour is; or the transparent index, when the colour shown there is
//   within the same bound;
// - a transparent pixel: an opaque index of exactly the colour shown there.
// With tolerance 0 a pixel only takes what shows its colour at least as
// well as the index it wants.
// Without a palette and targets the coding is plain LZW.
#include <cstdint>
#include <vector>

#include "gif/GIFTypes.h"

struct TLossyLZWInput {
  int Bits = 8; // the colour table holds 2^Bits entries; minimum code size max(2, Bits)
  int Width = 0, Height = 0;
  const uint8_t *Indices = nullptr; // wanted, one a pixel
  const uint8_t *Targets = nullptr; // the colour each pixel means (red, green, blue)
  // What shows under each pixel (red, green, blue); nullptr when nothing
  // is shown yet (no pixel may then become transparent).
  const uint8_t *Shown = nullptr;
  const std::vector<TGIFColor> *Palette = nullptr;
  int TransparentIndex = -1; // -1: none
  float Tolerance = 0;
  // The tolerance grows by this share of the wanted index's own distance
  // from the target for pixels that moved far: where the palette misses
  // the colour anyway (noise, texture in motion), a little more loss does
  // not show.
  float Relative = 0;
  // When given, per pixel: 0 where the picture stands still (such pixels
  // take StillTolerance instead: loss shows more where nothing moves), 1
  // where it moves, 2 where it moved far. Without it every pixel counts as
  // moved far.
  const uint8_t *Moving = nullptr;
  float StillTolerance = 0;
};

class TLossyLZWEncoder {
public:
  TLossyLZWEncoder();
  // The image data block (minimum code size, codes in sub-blocks,
  // terminator); `coded` receives the index of every pixel as coded.
  std::vector<uint8_t> Encode(const TLossyLZWInput &input, std::vector<uint8_t> &coded);

private:
  // The code of (prefix, pixel), or 0 for none: an open-addressed hash
  // table of (prefix << 8 | pixel) << 12 | code, small enough to stay in
  // the processor's cache (a direct table of every prefix and pixel is 2 MB
  // and misses the cache on most look-ups).
  uint32_t Child(int prefix, int pixel) const;
  void AddChild(int prefix, int pixel, int code);
  std::vector<uint32_t> FSlots;
  // Per code its prefix, its pixel, its first child and next sibling (0:
  // none), so the strings that go on from a prefix can be walked.
  std::vector<uint16_t> FPrefix, FFirst, FSibling;
  std::vector<uint8_t> FPixel;
};
