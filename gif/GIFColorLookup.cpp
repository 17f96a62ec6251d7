#include "gif/GIFColorLookup.h"

#include <algorithm>

#include "platform/Exception.h"

namespace {

inline int Square(int v) { return v * v; }

// Squared distance from v to the nearest and the farthest point of lo..hi.
inline int NearAxis(int v, int lo, int hi) { return v < lo ? Square(lo - v) : v > hi ? Square(v - hi) : 0; }
inline int FarAxis(int v, int lo, int hi) { return std::max(Square(v - lo), Square(hi - v)); }

constexpr int kShifts[3] = {5, 4, 3}; // cells of 32, 16 and 8 levels a side

} // namespace

TColorLookup::TColorLookup(const std::vector<TGIFColor> &palette) : FPalette(palette) {
  if (palette.empty() || palette.size() > 256) throw Exception("A color lookup needs 1 to 256 colors");
  for (size_t i = 0; i < palette.size(); ++i)
    FEntries.push_back({palette[i].Red, palette[i].Green, palette[i].Blue, uint8_t(i), 0});
  FEntries.push_back({0, 0, 0, 0, INT_MAX});
  for (size_t l = 0; l < FLevels.size(); ++l) {
    TLevel &level = FLevels[l];
    level.Shift = kShifts[l];
    const size_t perAxis = size_t(256 >> level.Shift);
    level.Cells.assign(perAxis * perAxis * perAxis, kNotBuilt);
  }
}

const TColorLookup::TCandidate *TColorLookup::BuildCells(int red, int green, int blue) {
  const TCandidate *from = FEntries.data();
  for (TLevel &level : FLevels) {
    uint32_t &first = level.Cells[size_t(CellIndex(red, green, blue, level.Shift))];
    if (first == kNotBuilt) {
      const int size = 1 << level.Shift;
      const int r0 = red >> level.Shift << level.Shift, g0 = green >> level.Shift << level.Shift,
                b0 = blue >> level.Shift << level.Shift;
      const int r1 = r0 + size - 1, g1 = g0 + size - 1, b1 = b0 + size - 1;
      // Every colour of the cell lies within `cover` of some entry.
      int cover = INT_MAX;
      for (const TCandidate *c = from; c->CellDistance != INT_MAX; ++c)
        cover = std::min(cover, FarAxis(c->Red, r0, r1) + FarAxis(c->Green, g0, g1) + FarAxis(c->Blue, b0, b1));
      const size_t start = level.Candidates.size();
      for (const TCandidate *c = from; c->CellDistance != INT_MAX; ++c) {
        const int near = NearAxis(c->Red, r0, r1) + NearAxis(c->Green, g0, g1) + NearAxis(c->Blue, b0, b1);
        if (near <= cover) level.Candidates.push_back({c->Red, c->Green, c->Blue, c->Index, near});
      }
      std::sort(level.Candidates.begin() + long(start), level.Candidates.end(),
                [](const TCandidate &a, const TCandidate &b) {
                  return a.CellDistance != b.CellDistance ? a.CellDistance < b.CellDistance : a.Index < b.Index;
                });
      level.Candidates.push_back({0, 0, 0, 0, INT_MAX});
      first = uint32_t(start);
    }
    from = level.Candidates.data() + first;
  }
  return from;
}
