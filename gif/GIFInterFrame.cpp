#include "gif/GIFInterFrame.h"

#include <algorithm>
#include <cmath>

#include "gif/GIFQualityPalette.h"

bool CloseEnough(const uint8_t *shown, const uint8_t *target, TGIFColor color, float tolerance) {
  const int kept = WeightedDistance(shown[0], shown[1], shown[2], target[0], target[1], target[2]);
  const int fresh = WeightedDistance(color.Red, color.Green, color.Blue, target[0], target[1], target[2]);
  if (kept <= fresh) return true;
  const float limit = std::sqrt(float(fresh)) + tolerance;
  return float(kept) <= limit * limit;
}

TFrameChange FindChange(int width, int height, const std::vector<uint8_t> &indices, const std::vector<uint8_t> &targets,
                        const std::vector<TGIFColor> &palette, const std::vector<uint8_t> &canvas,
                        uint8_t transparentIndex, float tolerance) {
  TFrameChange change;
  const size_t pixels = size_t(width) * size_t(height);
  // Per pixel: does it change? Then the rectangle of the changes.
  std::vector<uint8_t> changed(pixels, 1);
  if (canvas.size() == pixels * 3) {
    for (size_t i = 0; i < pixels; ++i) {
      const TGIFColor c = palette[indices[i]];
      const uint8_t *s = &canvas[i * 3];
      if (s[0] == c.Red && s[1] == c.Green && s[2] == c.Blue) changed[i] = 0;
      else changed[i] = !CloseEnough(s, &targets[i * 3], c, tolerance);
    }
  }
  int left = width, right = -1, top = height, bottom = -1;
  for (int y = 0; y < height; ++y) {
    const uint8_t *row = &changed[size_t(y) * size_t(width)];
    const uint8_t *first = std::find(row, row + width, 1);
    if (first == row + width) continue;
    int last = width - 1;
    while (!row[last]) --last;
    left = std::min(left, int(first - row));
    right = std::max(right, last);
    top = std::min(top, y);
    bottom = y;
  }
  if (right < 0) return change;
  change.Left = left;
  change.Top = top;
  change.Width = right - left + 1;
  change.Height = bottom - top + 1;
  const size_t area = size_t(change.Width) * size_t(change.Height);
  change.Indices.resize(area);
  change.Targets.resize(area * 3);
  change.Shown.assign(area * 3, 0);
  const bool haveCanvas = canvas.size() == pixels * 3;
  size_t k = 0;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x, ++k) {
      const size_t i = size_t(y) * size_t(width) + size_t(x);
      change.Indices[k] = changed[i] ? indices[i] : transparentIndex;
      std::copy_n(&targets[i * 3], 3, &change.Targets[k * 3]);
      if (haveCanvas) std::copy_n(&canvas[i * 3], 3, &change.Shown[k * 3]);
    }
  return change;
}

void DrawChange(const TFrameChange &change, const std::vector<TGIFColor> &palette, uint8_t transparentIndex,
                int width, std::vector<uint8_t> &canvas) {
  size_t k = 0;
  for (int y = 0; y < change.Height; ++y)
    for (int x = 0; x < change.Width; ++x, ++k) {
      const uint8_t index = change.Indices[k];
      if (index == transparentIndex) continue;
      uint8_t *to = &canvas[(size_t(change.Top + y) * size_t(width) + size_t(change.Left + x)) * 3];
      const TGIFColor c = palette[index];
      to[0] = c.Red;
      to[1] = c.Green;
      to[2] = c.Blue;
    }
}
