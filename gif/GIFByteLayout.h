#pragma once
// Where the bytes of a GIF file go: the head (signature, screen descriptor,
// global colour table), each image with the extensions that precede it, and
// the trailer. A size estimate reads its sample GIFs this way: the first
// image stands for a conversion's first frame, the others for the frames
// that follow one.
#include <cstddef>
#include <cstdint>
#include <vector>

struct TGIFByteLayout {
  size_t Head = 0;
  // Per image in file order: its descriptor, colour table and data, and
  // every extension between the image before it and this one.
  std::vector<size_t> Images;
  // Per image, the delay its graphic control extension gives (hundredths of
  // a second; 0 without one): where each image falls in the animation.
  std::vector<int> Delays;
  // The trailer and any extension after the last image.
  size_t Tail = 0;
};

// Walks the blocks of a whole GIF. Throws Exception for bytes that are not a
// GIF or end inside a block.
TGIFByteLayout GIFByteLayout(const uint8_t *data, size_t size);
