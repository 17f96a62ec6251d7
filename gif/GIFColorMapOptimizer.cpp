#include <algorithm>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFOptimizer.h"

namespace {
constexpr int kNoTransparency = -1;
// Sorting keeps the earlier order among equals, so the result depends only
// on the image.
template <class T, class Less> void StableSort(std::vector<T> &items, Less less) {
  std::stable_sort(items.begin(), items.end(), less);
}
inline uint32_t ColorKey(const TGIFColor &c) { return uint32_t(c.Red) + 256u * c.Green + 65536u * c.Blue; }
inline int Distance(const TGIFColor &a, const TGIFColor &b) {
  const int dr = a.Red - b.Red, dg = a.Green - b.Green, db = a.Blue - b.Blue;
  return dr * dr + dg * dg + db * db;
}
} // namespace

std::unique_ptr<TColorMapOptimizer::THistogram> TColorMapOptimizer::NewHistogram(const TGIFColorMap &map) const {
  auto histogram = std::make_unique<THistogram>();
  histogram->Map = &map;
  histogram->Entries.resize(size_t(map.Count()));
  for (int i = 0; i < map.Count(); ++i) {
    histogram->Entries[size_t(i)].OldIndex = i;
    histogram->Entries[size_t(i)].Color = map[i];
  }
  return histogram;
}

void TColorMapOptimizer::CountFrame(TGIFFrame &frame, THistogram &histogram) {
  histogram.Frames.push_back(&frame);
  const bool transparent = frame.Transparent();
  const int transparentIndex = transparent ? frame.TransparentIndex() : kNoTransparency;
  const int colors = histogram.Map->Count();
  std::array<uint64_t, 256> counts{};
  bool sawTransparent = false, invalid = false;
  std::vector<uint8_t> &data = frame.Data();
  if (transparentIndex == kNoTransparency && colors == 256) {
    // Nothing to check: count into four tables in turn, so that runs of one
    // colour do not wait on one counter.
    std::array<std::array<uint32_t, 256>, 4> partial{};
    const size_t n = data.size(), whole = n / 4 * 4;
    for (size_t i = 0; i < whole; i += 4) {
      ++partial[0][data[i]];
      ++partial[1][data[i + 1]];
      ++partial[2][data[i + 2]];
      ++partial[3][data[i + 3]];
    }
    for (size_t i = whole; i < n; ++i) ++partial[0][data[i]];
    for (size_t c = 0; c < 256; ++c) counts[c] = uint64_t(partial[0][c]) + partial[1][c] + partial[2][c] + partial[3][c];
  } else {
    for (uint8_t &pixel : data) {
      if (pixel == transparentIndex) {
        sawTransparent = true;
        continue;
      }
      if (pixel >= colors) {
        pixel = 0;
        invalid = true;
      }
      ++counts[pixel];
    }
  }
  for (int i = 0; i < colors; ++i) histogram.Entries[size_t(i)].Count += counts[size_t(i)];
  if (invalid) FImage.Warning("Color not in color table");
  if (transparent) {
    if (sawTransparent) {
      FTransparencyUsed = true;
    } else {
      frame.GraphicControlExtension()->SetTransparent(false);
      frame.GraphicControlExtension()->SetTransparentColorIndex(0);
    }
  }
}

void TColorMapOptimizer::Optimize() {
  TGIFImageList &frames = FImage.Images();
  if (frames.Count() == 0) return;
  FTransparencyUsed = false;

  // 1. One histogram per colour map in use.
  std::vector<std::unique_ptr<THistogram>> histograms;
  TGIFColorMap &global = FImage.Header().ColorMap();
  if (!global.Empty()) {
    auto histogram = NewHistogram(global);
    for (int i = 0; i < frames.Count(); ++i)
      if (!frames[i].Empty() && frames[i].LocalColorMap().Empty()) CountFrame(frames[i], *histogram);
    if (!histogram->Frames.empty()) histograms.push_back(std::move(histogram));
  }
  for (int i = 0; i < frames.Count(); ++i) {
    TGIFFrame &frame = frames[i];
    if (frame.Empty() || frame.LocalColorMap().Empty()) continue;
    auto histogram = NewHistogram(frame.LocalColorMap());
    CountFrame(frame, *histogram);
    histograms.push_back(std::move(histogram));
  }

  // 2, 3. Drop unused colours; gather the rest in histogram order.
  std::vector<TEntry *> list;
  for (auto &histogram : histograms) {
    std::vector<TEntry> &entries = histogram->Entries;
    StableSort(entries, [](const TEntry &a, const TEntry &b) { return a.Count > b.Count; });
    const auto unused = std::find_if(entries.begin(), entries.end(), [](const TEntry &e) { return e.Count == 0; });
    entries.erase(unused, entries.end());
    for (TEntry &entry : entries) list.push_back(&entry);
  }

  // 4. Equal colours pool their counts in the first entry of their run.
  StableSort(list, [](const TEntry *a, const TEntry *b) { return ColorKey(a->Color) > ColorKey(b->Color); });
  for (size_t i = 0, head = 0; i < list.size(); ++i) {
    if (ColorKey(list[i]->Color) != ColorKey(list[head]->Color)) {
      head = i;
      continue;
    }
    if (i == head) continue;
    list[head]->Count += list[i]->Count;
    list[i]->Count = 0;
    list[i]->Link = list[head];
  }

  // 5. The most used colours make the new map.
  StableSort(list, [](const TEntry *a, const TEntry *b) { return a->Count > b->Count; });
  const size_t limit = FTransparencyUsed ? 255 : 256;
  size_t kept = 0;
  while (kept < list.size() && kept < limit && list[kept]->Count > 0) ++kept;
  std::vector<TGIFColor> colors;
  for (size_t k = 0; k < kept; ++k) {
    list[k]->NewIndex = int(k);
    colors.push_back(list[k]->Color);
  }

  // 6. The others go to the nearest kept colour, or follow the entry that
  // took their count.
  for (size_t i = kept; i < list.size(); ++i) {
    if (list[i]->Count == 0) continue;
    int best = 3 * 255 * 255, bestIndex = 0;
    for (size_t k = 0; k < kept; ++k) {
      const int d = Distance(list[i]->Color, colors[k]);
      if (d < best) {
        best = d;
        bestIndex = int(k);
      }
    }
    list[i]->NewIndex = bestIndex;
  }
  for (size_t i = kept; i < list.size(); ++i)
    if (list[i]->Count == 0) list[i]->NewIndex = list[i]->Link->NewIndex;

  // 7. The transparent colour follows the kept ones.
  int newTransparentIndex = kNoTransparency;
  if (FTransparencyUsed) {
    newTransparentIndex = int(colors.size());
    colors.push_back({0, 0, 0});
  }

  // 8, 9. One sorted global map; every frame remapped to it.
  for (auto &histogram : histograms) Remap(*histogram, newTransparentIndex);
  for (int i = 0; i < frames.Count(); ++i) frames[i].LocalColorMap().Clear();
  global.Assign(colors);
  global.SetSorted(true);
  FImage.Changed();
}

void TColorMapOptimizer::Remap(const THistogram &histogram, int newTransparentIndex) const {
  std::array<uint8_t, 256> table{};
  for (const TEntry &entry : histogram.Entries) table[size_t(entry.OldIndex)] = uint8_t(entry.NewIndex);
  for (TGIFFrame *frame : histogram.Frames) {
    // A transparent index is never counted as a colour, so the frame's own
    // copy of the table can send it to the new transparent index.
    std::array<uint8_t, 256> frameTable = table;
    const bool transparent = newTransparentIndex != kNoTransparency && frame->Transparent();
    if (transparent) frameTable[size_t(frame->TransparentIndex())] = uint8_t(newTransparentIndex);
    for (uint8_t &pixel : frame->Data()) pixel = frameTable[pixel];
    if (transparent) frame->GraphicControlExtension()->SetTransparentColorIndex(uint8_t(newTransparentIndex));
  }
}
