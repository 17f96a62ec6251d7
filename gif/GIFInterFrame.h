#pragma once
// Inter-frame transparency: what a viewer shows is kept in a picture of its
// own (the canvas), and a pixel of a new frame is left transparent when the
// colour already shown there is nearly as close to the colour meant as the
// new index's colour is. Then the frame is cut down to the rectangle of the
// pixels that do change, so a still background costs nothing after the
// first frame.
#include <cstdint>
#include <vector>

#include "gif/GIFTypes.h"

// A frame's pixels inside the changed rectangle.
struct TFrameChange {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  // One index a pixel, the transparent index where the frame shows what
  // is there; the colour each pixel means (red, green, blue); what is shown
  // under each pixel before the frame (red, green, blue).
  std::vector<uint8_t> Indices, Targets, Shown;
  bool Empty() const { return Width == 0 || Height == 0; }
};

// Whether a pixel may stay as shown: the shown colour is at most
// `tolerance` (weighted distance, not squared) further from the target than
// the colour of the new index is.
bool CloseEnough(const uint8_t *shown, const uint8_t *target, TGIFColor color, float tolerance);

// The part of a mapped frame (full-screen indices and targets) that differs
// from the canvas. With an empty canvas every pixel changes.
// transparentIndex must not be an index of the palette's colours.
TFrameChange FindChange(int width, int height, const std::vector<uint8_t> &indices, const std::vector<uint8_t> &targets,
                        const std::vector<TGIFColor> &palette, const std::vector<uint8_t> &canvas,
                        uint8_t transparentIndex, float tolerance);

// Draws a frame's pixels (as coded) onto the canvas (width x height, red,
// green, blue): opaque pixels take their palette colour.
void DrawChange(const TFrameChange &change, const std::vector<TGIFColor> &palette, uint8_t transparentIndex,
                int width, std::vector<uint8_t> &canvas);
