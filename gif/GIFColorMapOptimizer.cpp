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

void CountColors(std::vector<uint8_t> &pixels, int transparentIndex, int colors, std::array<uint64_t, 256> &counts,
                 bool &sawTransparent, bool &invalid) {
  if (transparentIndex == kNoTransparency && colors == 256) {
    // Nothing to check: count into four tables in turn, so that runs of one
    // colour do not wait on one counter.
    std::array<std::array<uint32_t, 256>, 4> partial{};
    const size_t n = pixels.size(), whole = n / 4 * 4;
    for (size_t i = 0; i < whole; i += 4) {
      ++partial[0][pixels[i]];
      ++partial[1][pixels[i + 1]];
      ++partial[2][pixels[i + 2]];
      ++partial[3][pixels[i + 3]];
    }
    for (size_t i = whole; i < n; ++i) ++partial[0][pixels[i]];
    for (size_t c = 0; c < 256; ++c) counts[c] += uint64_t(partial[0][c]) + partial[1][c] + partial[2][c] + partial[3][c];
    return;
  }
  for (uint8_t &pixel : pixels) {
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

void TColorMapOptimizer::CountFrame(TGIFFrame &frame, THistogram &histogram) {
  histogram.Frames.push_back(&frame);
  const bool transparent = frame.Transparent();
  std::array<uint64_t, 256> counts{};
  bool sawTransparent = false, invalid = false;
  CountColors(frame.Data(), transparent ? frame.TransparentIndex() : kNoTransparency, histogram.Map->Count(), counts,
              sawTransparent, invalid);
  for (size_t i = 0; i < histogram.Counts.size(); ++i) histogram.Counts[i] += counts[i];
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

namespace {

struct TEntry {
  // 64 bits: counts of several frames are added up when colours merge.
  uint64_t Count = 0;
  int OldIndex = 0;
  int NewIndex = 0;
  TGIFColor Color;
  TEntry *Link = nullptr; // the entry of the same colour that took this one's count
};

} // namespace

TColorMapChoice ChooseColorMap(const std::vector<TColorMapUse> &maps, bool transparencyUsed) {
  // 2, 3. Per map, the used colours by use; all of them gathered in map order.
  std::vector<std::vector<TEntry>> entries(maps.size());
  std::vector<TEntry *> list;
  for (size_t m = 0; m < maps.size(); ++m) {
    std::vector<TEntry> &e = entries[m];
    e.resize(maps[m].Colors.size());
    for (size_t i = 0; i < e.size(); ++i) {
      e[i].OldIndex = int(i);
      e[i].Color = maps[m].Colors[i];
      e[i].Count = maps[m].Counts[i];
    }
    StableSort(e, [](const TEntry &a, const TEntry &b) { return a.Count > b.Count; });
    e.erase(std::find_if(e.begin(), e.end(), [](const TEntry &x) { return x.Count == 0; }), e.end());
    for (TEntry &entry : e) list.push_back(&entry);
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
  const size_t limit = transparencyUsed ? 255 : 256;
  size_t kept = 0;
  while (kept < list.size() && kept < limit && list[kept]->Count > 0) ++kept;
  TColorMapChoice choice;
  for (size_t k = 0; k < kept; ++k) {
    list[k]->NewIndex = int(k);
    choice.Colors.push_back(list[k]->Color);
  }

  // 6. The others go to the nearest kept colour, or follow the entry that
  // took their count.
  for (size_t i = kept; i < list.size(); ++i) {
    if (list[i]->Count == 0) continue;
    int best = 3 * 255 * 255, bestIndex = 0;
    for (size_t k = 0; k < kept; ++k) {
      const int d = Distance(list[i]->Color, choice.Colors[k]);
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
  if (transparencyUsed) {
    choice.TransparentIndex = int(choice.Colors.size());
    choice.Colors.push_back({0, 0, 0});
  }
  for (const std::vector<TEntry> &e : entries) {
    std::array<uint8_t, 256> &table = choice.Tables.emplace_back();
    table.fill(0);
    for (const TEntry &entry : e) table[size_t(entry.OldIndex)] = uint8_t(entry.NewIndex);
  }
  return choice;
}

void TColorMapOptimizer::Optimize() {
  TGIFImageList &frames = FImage.Images();
  if (frames.Count() == 0) return;
  FTransparencyUsed = false;

  // 1. One histogram per colour map in use.
  std::vector<THistogram> histograms;
  auto newHistogram = [](const TGIFColorMap &map) {
    THistogram histogram;
    histogram.Map = &map;
    histogram.Counts.assign(size_t(map.Count()), 0);
    return histogram;
  };
  TGIFColorMap &global = FImage.Header().ColorMap();
  if (!global.Empty()) {
    THistogram histogram = newHistogram(global);
    for (int i = 0; i < frames.Count(); ++i)
      if (!frames[i].Empty() && frames[i].LocalColorMap().Empty()) CountFrame(frames[i], histogram);
    if (!histogram.Frames.empty()) histograms.push_back(std::move(histogram));
  }
  for (int i = 0; i < frames.Count(); ++i) {
    TGIFFrame &frame = frames[i];
    if (frame.Empty() || frame.LocalColorMap().Empty()) continue;
    THistogram histogram = newHistogram(frame.LocalColorMap());
    CountFrame(frame, histogram);
    histograms.push_back(std::move(histogram));
  }

  std::vector<TColorMapUse> maps;
  for (const THistogram &histogram : histograms) {
    TColorMapUse &use = maps.emplace_back();
    for (int i = 0; i < histogram.Map->Count(); ++i) use.Colors.push_back((*histogram.Map)[i]);
    use.Counts = histogram.Counts;
  }
  const TColorMapChoice choice = ChooseColorMap(maps, FTransparencyUsed);

  // 8, 9. Every frame remapped; one sorted global map. A transparent index
  // is never counted as a colour, so a frame's own copy of the table can
  // send it to the new transparent index.
  for (size_t h = 0; h < histograms.size(); ++h)
    for (TGIFFrame *frame : histograms[h].Frames) {
      std::array<uint8_t, 256> table = choice.Tables[h];
      const bool transparent = choice.TransparentIndex >= 0 && frame->Transparent();
      if (transparent) table[size_t(frame->TransparentIndex())] = uint8_t(choice.TransparentIndex);
      for (uint8_t &pixel : frame->Data()) pixel = table[pixel];
      if (transparent) frame->GraphicControlExtension()->SetTransparentColorIndex(uint8_t(choice.TransparentIndex));
    }
  for (int i = 0; i < frames.Count(); ++i) frames[i].LocalColorMap().Clear();
  global.Assign(choice.Colors);
  global.SetSorted(true);
  FImage.Changed();
}
