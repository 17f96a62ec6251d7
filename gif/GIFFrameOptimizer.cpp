#include <algorithm>
#include <cstring>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFOptimizer.h"

namespace {

constexpr TGIFColor kTransparentColor{0, 0, 0};

TDisposalMethod DisposalOf(const TGIFFrame &frame) {
  const TGIFGraphicControlExtension *control = frame.GraphicControlExtension();
  return control ? control->Disposal() : TDisposalMethod::dmNone;
}

// A frame can take a transparent colour when its active map has room.
bool CanTakeTransparentColor(const TGIFFrame &frame) {
  const int local = frame.LocalColorMap().Count();
  if (local > 0) return local < TGIFColorMap::kMaxColors;
  const int global = frame.Image().Header().ColorMap().Count();
  return global >= 1 && global < TGIFColorMap::kMaxColors;
}

} // namespace

void TFrameOptimizer::Optimize(TGIFOptimizeOptions options, int first) {
  TGIFImageList &frames = FImage.Images();
  if (frames.Count() == 0) return;

  if (options & ooMerge) {
    for (int i = frames.Count() - 1; i >= std::max(1, first + 1); --i) {
      // Frames restored to what was before them do not count as the
      // picture underneath.
      int previous = i - 1;
      while (previous > 0 && DisposalOf(frames[previous]) == TDisposalMethod::dmPrevious) --previous;
      Merge(frames[i], frames[previous]);
    }
  }

  if (options & ooCrop) {
    for (int i = frames.Count() - 1; i >= first; --i) {
      TGIFFrame &frame = frames[i];
      if (frame.Empty() || !frame.Transparent()) continue;
      // A frame restored to the background clears its whole rectangle after
      // it is shown: a smaller rectangle, or no frame, would leave pixels of
      // earlier frames on the screen.
      if (DisposalOf(frame) == TDisposalMethod::dmBackground) continue;
      if (Crop(frame)) continue;
      const int delay = frame.Delay();
      frames.Delete(i);
      if (i > 0 && frames[i - 1].Transparent()) {
        TGIFGraphicControlExtension *control = frames[i - 1].GraphicControlExtension();
        control->SetDelay(uint16_t(std::min(control->Delay() + delay, 0xFFFF)));
      }
    }
  }
  FImage.Changed();
}

int TFrameOptimizer::CreateTransparentIndex(TGIFFrame &frame) {
  if (!frame.LocalColorMap().Empty()) return frame.LocalColorMap().Add(kTransparentColor);
  // Frames on the global map share one transparent colour.
  const TGIFImageList &frames = FImage.Images();
  for (int i = 0; i < frames.Count(); ++i) {
    const TGIFFrame &other = frames[i];
    if (&other != &frame && other.Transparent() && other.LocalColorMap().Empty()) return other.TransparentIndex();
  }
  return FImage.Header().ColorMap().Add(kTransparentColor);
}

void TFrameOptimizer::Merge(TGIFFrame &frame, const TGIFFrame &previous) {
  if (frame.Empty() || previous.Empty()) return;
  const TDisposalMethod disposal = DisposalOf(previous);
  if (disposal == TDisposalMethod::dmBackground || disposal == TDisposalMethod::dmPrevious) return;
  const int left = std::max(frame.Left(), previous.Left());
  const int top = std::max(frame.Top(), previous.Top());
  const int right = std::min(frame.Left() + frame.Width(), previous.Left() + previous.Width());
  const int bottom = std::min(frame.Top() + frame.Height(), previous.Top() + previous.Height());
  if (left >= right || top >= bottom) return;

  const bool wasTransparent = frame.Transparent();
  if (!wasTransparent && !CanTakeTransparentColor(frame)) return;
  // Chosen at the first matching pixel, so a frame that matches nowhere
  // gains no transparent colour.
  int target = wasTransparent ? frame.TransparentIndex() : -1;

  const TGIFColorMap &map = frame.ActiveColorMap();
  const TGIFColorMap &previousMap = previous.ActiveColorMap();
  const bool sameMap = &map == &previousMap;
  const int previousTransparent = previous.Transparent() ? previous.TransparentIndex() : -1;
  for (int y = top; y < bottom; ++y) {
    uint8_t *row = frame.Data().data() + size_t(y - frame.Top()) * size_t(frame.Width()) + (left - frame.Left());
    const uint8_t *below = previous.Data().data() + size_t(y - previous.Top()) * size_t(previous.Width()) +
                           (left - previous.Left());
    for (int i = 0; i < right - left; ++i) {
      const int p = row[i], q = below[i];
      if (p == target || q == previousTransparent) continue;
      const bool match = (sameMap && p == q) ||
                         (p < map.Count() && q < previousMap.Count() && map[p] == previousMap[q]);
      if (!match) continue;
      if (target < 0) target = CreateTransparentIndex(frame);
      row[i] = uint8_t(target);
    }
  }
  if (!wasTransparent && target >= 0) {
    TGIFGraphicControlExtension &control = frame.EnsureGraphicControlExtension();
    control.SetTransparent(true);
    control.SetTransparentColorIndex(uint8_t(target));
  }
}

bool TFrameOptimizer::Crop(TGIFFrame &frame) {
  const int width = frame.Width(), height = frame.Height();
  const uint8_t transparent = uint8_t(frame.TransparentIndex());
  const std::vector<uint8_t> &data = frame.Data();
  // The smallest rectangle holding every opaque pixel, in one pass.
  int x0 = width, x1 = 0, y0 = height, y1 = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t *row = data.data() + size_t(y) * size_t(width);
    int first = 0;
    while (first < width && row[first] == transparent) ++first;
    if (first == width) continue;
    int last = width - 1;
    while (row[last] == transparent) --last;
    x0 = std::min(x0, first);
    x1 = std::max(x1, last + 1);
    y0 = std::min(y0, y);
    y1 = y + 1;
  }
  if (y0 == height) {
    // Nothing opaque: keep one transparent pixel where the frame carries a
    // delay (or is the only frame), otherwise let it go.
    const int frames = FImage.FrameCount();
    if ((frames > 1 && frame.Delay() != 0) || frames == 1) {
      frame.SetBounds(0, 0, 1, 1);
      frame.Data()[0] = transparent;
      return true;
    }
    frame.Clear();
    return false;
  }
  if (x0 == 0 && y0 == 0 && x1 == width && y1 == height) return true;

  std::vector<uint8_t> cropped(size_t(x1 - x0) * size_t(y1 - y0));
  for (int y = y0; y < y1; ++y)
    std::memcpy(cropped.data() + size_t(y - y0) * size_t(x1 - x0), data.data() + size_t(y) * size_t(width) + x0,
                size_t(x1 - x0));
  frame.SetBounds(frame.Left() + x0, frame.Top() + y0, x1 - x0, y1 - y0);
  frame.Data() = std::move(cropped);
  return true;
}
