#pragma once
// Inter-frame transparency: what a viewer shows is kept in a picture of its
// own (the canvas), and a pixel of a new frame is left transparent when the
// colour already shown there is nearly as close to the colour meant as the
// new index's colour is. Then the frame is cut down to the rectangle of the
// pixels that do change, so a still background costs nothing after the
// first frame.
#include <cmath>
#include <cstdint>
#include <vector>

#include "gif/GIFQualityPalette.h"
#include "gif/GIFTypes.h"

// A frame's pixels inside the changed rectangle.
struct TFrameChange {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  // One index a pixel, the transparent index where the frame shows what
  // is there; the colour each pixel means (red, green, blue); what is shown
  // under each pixel before the frame (red, green, blue).
  std::vector<uint8_t> Indices, Targets, Shown;
  // 0 where the source pixel stood still, 1 where it moved (see
  // TChangeTolerance), 2 where it moved far (by 6 levels or more in a
  // channel: motion, noise, not a slow fade).
  std::vector<uint8_t> Moving;
  bool Empty() const { return Width == 0 || Height == 0; }
};

// Whether a pixel may stay as shown: the shown colour's distance from the
// target (weighted, not squared) is at most `relative` times more, plus
// `tolerance`, than the distance of the new index's colour.
// (Inline: MarkChanges asks it of most pixels of a frame.)
inline bool CloseEnough(const uint8_t *shown, const uint8_t *target, TGIFColor color, float tolerance,
                        float relative = 0) {
  const int kept = WeightedDistance(shown[0], shown[1], shown[2], target[0], target[1], target[2]);
  const int fresh = WeightedDistance(color.Red, color.Green, color.Blue, target[0], target[1], target[2]);
  if (kept <= fresh) return true;
  const float limit = std::sqrt(float(fresh)) * (1 + relative) + tolerance;
  return float(kept) <= limit * limit;
}

// How much better a new colour must be before a pixel is sent again: by
// `Moving` where the source pixel changed since the frame before (by 2
// levels or more in a channel); where it did not, by `Still` and the share
// `StillRelative` of the new colour's own distance, so that still pixels do
// not flicker between the near colours of successive palettes but are still
// sent when a palette shows them much better.
// A still pixel whose source changed a little (by 1 level in a channel,
// as in a slow fade) takes `Drifting` instead of `Still` when that is
// larger: sent again as soon as it drifts past `Still`, it would change
// colour every few frames.
struct TChangeTolerance {
  float Moving = 0, Still = 0, StillRelative = 0;
  float Drifting = 0;
  // Pixels whose source moved by less than 6 levels (not far) take Near
  // instead of Moving when that is larger.
  float Near = 0;
};

// What the change of a mapped frame is worked out from (see FindChange).
struct TChangeInput {
  int Width = 0, Height = 0;
  const uint8_t *Indices = nullptr, *Targets = nullptr; // of every pixel
  const std::vector<TGIFColor> *Palette = nullptr;
  const uint8_t *Canvas = nullptr; // nullptr: nothing shown yet
  TChangeTolerance Tolerance;
  // The frame's and the frame before's pictures; nullptr: every pixel
  // counts as moving.
  const uint8_t *Source = nullptr, *Previous = nullptr;
  // Where the pictures were denoised, the frame's and the frame before's
  // pictures as they came (or nullptr): a pixel still there counts as still.
  const uint8_t *RawSource = nullptr, *RawPrevious = nullptr;
  // The frame before was mapped with the same palette: a pixel whose
  // source is exactly as before then maps as before, and what was decided
  // for it then stands (it stays as shown).
  bool SamePalette = false;
};

// The input of the frame's vectors (FindChange's arguments).
TChangeInput ChangeInputOf(int width, int height, const std::vector<uint8_t> &indices,
                           const std::vector<uint8_t> &targets, const std::vector<TGIFColor> &palette,
                           const std::vector<uint8_t> &canvas, TChangeTolerance tolerance,
                           const std::vector<uint8_t> &source, const std::vector<uint8_t> &previous);

// Marks the pixels of rows top to bottom-1: changed 1 where a pixel must
// be sent, moving 0, 1 or 2 as TFrameChange::Moving (both of the
// picture's size).
// Rows are independent of each other, so bands of rows may be marked on
// several threads.
void MarkChanges(const TChangeInput &in, int top, int bottom, uint8_t *changed, uint8_t *moving);
// Of the changed pixels (1 in `changed`, width x height) in rows top to
// bottom-1, those with at least `least` other changed pixels in the 5 x 5
// pixels around: kept 1 in the same rows of `kept`, the rest 0. A few
// scattered changes (the coding noise of sharp edges in a still picture)
// would otherwise stretch a frame's rectangle over the picture.
void KeepGatheredChanges(const uint8_t *changed, int width, int height, int top, int bottom, int least,
                         uint8_t *kept);
// The rectangle of the changed pixels and their data (the same with or
// without `parallel`, which shares out bands of rows).
TFrameChange CutChange(const TChangeInput &in, const uint8_t *changed, const uint8_t *moving, uint8_t transparentIndex,
                       const TParallelFor &parallel = nullptr);

// The part of a mapped frame (full-screen indices and targets) that differs
// from the canvas: MarkChanges of every row, then CutChange. With an empty
// canvas every pixel changes. `source` and `previous` are the frame's and
// the frame before's pictures (red, green, blue); without the previous one
// every pixel counts as moving. transparentIndex must not be an index of
// the palette's colours.
TFrameChange FindChange(int width, int height, const std::vector<uint8_t> &indices, const std::vector<uint8_t> &targets,
                        const std::vector<TGIFColor> &palette, const std::vector<uint8_t> &canvas,
                        uint8_t transparentIndex, TChangeTolerance tolerance,
                        const std::vector<uint8_t> &source = {}, const std::vector<uint8_t> &previous = {});

// Draws a frame's pixels (as coded) onto the canvas (width x height, red,
// green, blue): opaque pixels take their palette colour.
void DrawChange(const TFrameChange &change, const std::vector<TGIFColor> &palette, uint8_t transparentIndex,
                int width, std::vector<uint8_t> &canvas, const TParallelFor &parallel = nullptr);
