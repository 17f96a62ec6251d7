/*
 * Decides which pixels of a mapped frame must be sent over what the canvas already shows, cuts the
 * frame to the rectangle around them, and paints that rectangle back onto the canvas. FindChange
 * runs ChangeInputOf, MarkChanges over every row and then CutChange. Callers may instead mark
 * bands of rows themselves, thin the marks with KeepGatheredChanges, and then cut. DrawChange
 * updates the canvas that the next frame's MarkChanges compares against. Row work is split into
 * bands of kCutRows rows, which ShareBands hands to a parallel runner or runs in order.
 */
#include "gif/GIFInterFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gif/GIFQualityPalette.h"

namespace {
// A source pixel that changed by this many levels in a channel moved far.
constexpr int kFar = 6;
// Rows of a band of CutChange's and DrawChange's work.
constexpr int kCutRows = 32;

// Rounds up: 70 rows make 3 bands (32, 32 and 6 rows), and 0 rows make none.
int Bands(int rows) { return (rows + kCutRows - 1) / kCutRows; }

// job(band) for every band of kCutRows of `rows` rows, shared out when
// parallel is given.
void ShareBands(int rows, const TParallelFor &parallel, const std::function<void(int band)> &job) {
  // Each job writes only its own band's data, so bands may run in any order or at the same time.
  if (parallel) {
    parallel(Bands(rows), job);
    return;
  }
  for (int band = 0; band < Bands(rows); ++band) job(band);
}
} // namespace

void MarkChanges(const TChangeInput &in, int top, int bottom, uint8_t *changed, uint8_t *moving) {
  const size_t begin = size_t(top) * size_t(in.Width), end = size_t(bottom) * size_t(in.Width);
  // Nothing is shown yet, so every pixel in these rows is sent and rated 1 (moved).
  if (!in.Canvas) {
    std::fill(changed + begin, changed + end, uint8_t(1));
    std::fill(moving + begin, moving + end, uint8_t(1));
    return;
  }
  const std::vector<TGIFColor> &palette = *in.Palette;
  // Without both pictures, still stays false and far stays true, so with a canvas every pixel is
  // rated 2 and judged by the moving tolerances.
  const bool compare = in.Source && in.Previous;
  const TChangeTolerance tolerance = in.Tolerance;
  for (size_t i = begin; i < end; ++i) {
    bool still = false, drifting = false, far = true;
    if (compare) {
      const uint8_t *now = &in.Source[i * 3], *before = &in.Previous[i * 3];
      // With the same palette, an exactly repeated source pixel maps as before, so the earlier
      // decision stands: it is neither sent nor counted as moving.
      if (in.SamePalette && now[0] == before[0] && now[1] == before[1] && now[2] == before[2]) {
        changed[i] = moving[i] = 0;
        continue;
      }
      still = std::abs(now[0] - before[0]) < 2 && std::abs(now[1] - before[1]) < 2 && std::abs(now[2] - before[2]) < 2;
      // A pixel still in the raw pictures counts as still even when denoising moved it.
      // RawPrevious is read whenever RawSource is set, so it must be set too.
      if (in.RawSource) {
        const uint8_t *rawNow = &in.RawSource[i * 3], *rawBefore = &in.RawPrevious[i * 3];
        still = still || (std::abs(rawNow[0] - rawBefore[0]) < 2 && std::abs(rawNow[1] - rawBefore[1]) < 2 &&
                          std::abs(rawNow[2] - rawBefore[2]) < 2);
      }
      // Drifting means still, yet not identical in Source.
      drifting = still && (now[0] != before[0] || now[1] != before[1] || now[2] != before[2]);
      // For example, channel changes of (3, 7, 0) give a maximum of 7, which is at least 6, so the
      // pixel moved far.
      far = std::max({std::abs(now[0] - before[0]), std::abs(now[1] - before[1]), std::abs(now[2] - before[2])}) >= kFar;
    }
    moving[i] = still ? 0 : far ? 2 : 1;
    const TGIFColor c = palette[in.Indices[i]];
    const uint8_t *s = &in.Canvas[i * 3];
    // The new index shows exactly the canvas colour, so sending it would change nothing.
    if (s[0] == c.Red && s[1] == c.Green && s[2] == c.Blue) {
      changed[i] = 0;
      continue;
    }
    // Still pixels take Still, or Drifting when that is larger and the pixel drifts, plus the
    // StillRelative share. Moving pixels take Moving, or Near when that is larger and they did not
    // move far, with no relative share.
    changed[i] = still ? !CloseEnough(s, &in.Targets[i * 3], c,
                                      drifting ? std::max(tolerance.Still, tolerance.Drifting) : tolerance.Still,
                                      tolerance.StillRelative)
                       : !CloseEnough(s, &in.Targets[i * 3], c, far ? tolerance.Moving : std::max(tolerance.Moving, tolerance.Near));
  }
}

void KeepGatheredChanges(const uint8_t *changed, int width, int height, int top, int bottom, int least,
                         uint8_t *kept) {
  constexpr int kAround = 2;
  const size_t w = size_t(width);
  for (int y = top; y < bottom; ++y) {
    const int first = std::max(0, y - kAround), last = std::min(height - 1, y + kAround);
    for (int x = 0; x < width; ++x) {
      const size_t i = size_t(y) * w + size_t(x);
      if (!changed[i]) {
        kept[i] = 0;
        continue;
      }
      const int left = std::max(0, x - kAround), right = std::min(width - 1, x + kAround);
      int others = -1; // (the pixel itself is counted below)
      // Counting stops as soon as `least` others are found. The window is clipped at the picture's
      // edges, so corner pixels have fewer neighbours. For example, with least 3, a pixel with
      // only 2 changed neighbours is dropped. Rows up to 2 beyond top and bottom are read, so
      // `changed` must already be complete there.
      for (int r = first; r <= last && others < least; ++r) {
        const uint8_t *row = changed + size_t(r) * w;
        for (int c = left; c <= right; ++c) others += row[c];
      }
      kept[i] = others >= least;
    }
  }
}

TFrameChange CutChange(const TChangeInput &in, const uint8_t *changed, const uint8_t *moving, uint8_t transparentIndex,
                       const TParallelFor &parallel) {
  TFrameChange change;
  const int width = in.Width, height = in.Height;
  // Per band of rows, the rectangle of its changes.
  struct TBox {
    int Left, Right, Top, Bottom;
  };
  // Left = width and Top = height lie above any real value, and Right = -1 marks a band with no
  // change.
  std::vector<TBox> boxes(size_t(Bands(height)), TBox{width, -1, height, -1});
  ShareBands(height, parallel, [&](int band) {
    TBox &box = boxes[size_t(band)];
    for (int y = band * kCutRows; y < std::min(height, (band + 1) * kCutRows); ++y) {
      const uint8_t *row = &changed[size_t(y) * size_t(width)];
      const uint8_t *first = std::find(row, row + width, 1);
      if (first == row + width) continue;
      int last = width - 1;
      while (!row[last]) --last;
      box.Left = std::min(box.Left, int(first - row));
      box.Right = std::max(box.Right, last);
      box.Top = std::min(box.Top, y);
      // Rows run in increasing y within a band, so the last changed row is the band's bottom.
      box.Bottom = y;
    }
  });
  TBox all{width, -1, height, -1};
  for (const TBox &box : boxes) {
    if (box.Right < 0) continue;
    // Bands come in row order, so the last non-empty band's Bottom is the overall bottom.
    all = {std::min(all.Left, box.Left), std::max(all.Right, box.Right), std::min(all.Top, box.Top), box.Bottom};
  }
  // With no changed pixel, the default 0 x 0 change is returned, which Empty() reports.
  if (all.Right < 0) return change;
  change.Left = all.Left;
  change.Top = all.Top;
  change.Width = all.Right - all.Left + 1;
  change.Height = all.Bottom - all.Top + 1;
  const size_t area = size_t(change.Width) * size_t(change.Height);
  change.Indices.resize(area);
  change.Targets.resize(area * 3);
  // Shown stays all zeros when there is no canvas.
  change.Shown.assign(area * 3, 0);
  change.Moving.resize(area);
  const size_t w = size_t(change.Width);
  ShareBands(change.Height, parallel, [&](int band) {
    for (int r = band * kCutRows; r < std::min(change.Height, (band + 1) * kCutRows); ++r) {
      const size_t i = size_t(all.Top + r) * size_t(width) + size_t(all.Left), k = size_t(r) * w;
      // Unchanged pixels inside the rectangle become transparent. Moving and Targets are copied
      // for every pixel of the rectangle.
      for (size_t x = 0; x < w; ++x) change.Indices[k + x] = changed[i + x] ? in.Indices[i + x] : transparentIndex;
      std::copy_n(moving + i, w, &change.Moving[k]);
      std::copy_n(in.Targets + i * 3, w * 3, &change.Targets[k * 3]);
      if (in.Canvas) std::copy_n(in.Canvas + i * 3, w * 3, &change.Shown[k * 3]);
    }
  });
  return change;
}

TChangeInput ChangeInputOf(int width, int height, const std::vector<uint8_t> &indices,
                           const std::vector<uint8_t> &targets, const std::vector<TGIFColor> &palette,
                           const std::vector<uint8_t> &canvas, TChangeTolerance tolerance,
                           const std::vector<uint8_t> &source, const std::vector<uint8_t> &previous) {
  const size_t pixels = size_t(width) * size_t(height);
  // A vector is used only when it is exactly the picture's pixel count times three; otherwise it
  // is treated as absent. Source and previous are used only together. RawSource, RawPrevious and
  // SamePalette keep their defaults.
  const bool compare = source.size() == pixels * 3 && previous.size() == pixels * 3;
  TChangeInput in;
  in.Width = width;
  in.Height = height;
  in.Indices = indices.data();
  in.Targets = targets.data();
  in.Palette = &palette;
  in.Canvas = canvas.size() == pixels * 3 ? canvas.data() : nullptr;
  in.Tolerance = tolerance;
  in.Source = compare ? source.data() : nullptr;
  in.Previous = compare ? previous.data() : nullptr;
  return in;
}

TFrameChange FindChange(int width, int height, const std::vector<uint8_t> &indices, const std::vector<uint8_t> &targets,
                        const std::vector<TGIFColor> &palette, const std::vector<uint8_t> &canvas,
                        uint8_t transparentIndex, TChangeTolerance tolerance, const std::vector<uint8_t> &source,
                        const std::vector<uint8_t> &previous) {
  const TChangeInput in = ChangeInputOf(width, height, indices, targets, palette, canvas, tolerance, source, previous);
  std::vector<uint8_t> changed(size_t(width) * size_t(height)), moving(changed.size());
  MarkChanges(in, 0, height, changed.data(), moving.data());
  // No parallel runner is given, so both passes run serially.
  return CutChange(in, changed.data(), moving.data(), transparentIndex);
}

void DrawChange(const TFrameChange &change, const std::vector<TGIFColor> &palette, uint8_t transparentIndex,
                int width, std::vector<uint8_t> &canvas, const TParallelFor &parallel) {
  ShareBands(change.Height, parallel, [&](int band) {
    for (int y = band * kCutRows; y < std::min(change.Height, (band + 1) * kCutRows); ++y) {
      const uint8_t *index = &change.Indices[size_t(y) * size_t(change.Width)];
      uint8_t *to = &canvas[(size_t(change.Top + y) * size_t(width) + size_t(change.Left)) * 3];
      for (int x = 0; x < change.Width; ++x, to += 3) {
        // Transparent pixels leave the canvas as it was. The rectangle must lie inside a canvas of
        // `width` pixels a row. An empty change has zero bands and draws nothing.
        if (index[x] == transparentIndex) continue;
        const TGIFColor c = palette[index[x]];
        to[0] = c.Red;
        to[1] = c.Green;
        to[2] = c.Blue;
      }
    }
  });
}
