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
  // 1 where the source pixel moved (see TChangeTolerance), 0 where it
  // stood still.
  std::vector<uint8_t> Moving;
  bool Empty() const { return Width == 0 || Height == 0; }
};

// Whether a pixel may stay as shown: the shown colour's distance from the
// target (weighted, not squared) is at most `relative` times more, plus
// `tolerance`, than the distance of the new index's colour.
bool CloseEnough(const uint8_t *shown, const uint8_t *target, TGIFColor color, float tolerance, float relative = 0);

// How much better a new colour must be before a pixel is sent again: by
// `Moving` where the source pixel changed since the frame before (by 2
// levels or more in a channel); where it did not, by `Still` and the share
// `StillRelative` of the new colour's own distance, so that still pixels do
// not flicker between the near colours of successive palettes but are still
// sent when a palette shows them much better.
struct TChangeTolerance {
  float Moving = 0, Still = 0, StillRelative = 0;
};

// The part of a mapped frame (full-screen indices and targets) that differs
// from the canvas. With an empty canvas every pixel changes. `source` and
// `previous` are the frame's and the frame before's pictures (red, green,
// blue); without the previous one every pixel counts as moving.
// transparentIndex must not be an index of the palette's colours.
TFrameChange FindChange(int width, int height, const std::vector<uint8_t> &indices, const std::vector<uint8_t> &targets,
                        const std::vector<TGIFColor> &palette, const std::vector<uint8_t> &canvas,
                        uint8_t transparentIndex, TChangeTolerance tolerance,
                        const std::vector<uint8_t> &source = {}, const std::vector<uint8_t> &previous = {});

// Draws a frame's pixels (as coded) onto the canvas (width x height, red,
// green, blue): opaque pixels take their palette colour.
void DrawChange(const TFrameChange &change, const std::vector<TGIFColor> &palette, uint8_t transparentIndex,
                int width, std::vector<uint8_t> &canvas);
