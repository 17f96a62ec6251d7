#pragma once
// The picture every generated test frame shows: its own frame number as a
// 4 x 4 grid of large light or dark blocks (12 bits of number and 4 check
// bits) over soft colour gradients, so that a test can tell which frame a
// decoder returned even after lossy coding and scaling.
#include <cstdint>

class TBitmap;

constexpr int kMaxFrameNumber = 4095;

struct TPlanarPicture {
  uint8_t *Data[3];
  int Linesize[3];
  int Width, Height;
  int ChromaShiftX, ChromaShiftY; // 1, 1 for 4:2:0
};

// Draws frame `number` into an 8-bit Y'CbCr picture. `noise` adds a
// deterministic luma texture of +-noise levels, which makes the pictures
// costlier to code, like real footage.
void DrawFramePattern(const TPlanarPicture &picture, int number, int noise = 0);

// Reads the number back from a decoded 24-bit bitmap of any size; -1 when
// the picture does not carry a valid pattern.
int ReadFrameNumber(const TBitmap &bitmap);
