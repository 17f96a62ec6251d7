#include "gif/GIFColorLookup.h"

#include <algorithm>
#include <climits>

#include "gif/GIFNearest.h"
#include "platform/Exception.h"

namespace {

inline int Square(int v) { return v * v; }

// Squared distance from v to the nearest and the farthest point of lo..hi.
inline int NearAxis(int v, int lo, int hi) { return v < lo ? Square(lo - v) : v > hi ? Square(v - hi) : 0; }
inline int FarAxis(int v, int lo, int hi) { return std::max(Square(v - lo), Square(hi - v)); }

constexpr int kCoarseShifts[2] = {5, 4}; // cells of 32 and 16 levels a side; the finest have 8
constexpr int kFineShift = 3;

} // namespace

TColorLookup::TColorLookup(const std::vector<TGIFColor> &palette) : FPalette(palette) {
  if (palette.empty() || palette.size() > 256) throw Exception("A color lookup needs 1 to 256 colors");
  for (size_t i = 0; i < palette.size(); ++i)
    FEntries.push_back({palette[i].Red, palette[i].Green, palette[i].Blue, uint8_t(i)});
  for (size_t l = 0; l < FLevels.size(); ++l) {
    TLevel &level = FLevels[l];
    level.Shift = kCoarseShifts[l];
    const size_t perAxis = size_t(256 >> level.Shift);
    level.Cells.assign(perAxis * perAxis * perAxis, UINT32_MAX);
    level.Counts.assign(level.Cells.size(), 0);
  }
  const size_t perAxis = size_t(256 >> kFineShift);
  FFineCells.assign(perAxis * perAxis * perAxis, kNotBuilt);
  FBlocks.reserve(1024);
  FBlocks.emplace_back();
}

int TColorLookup::Nearest(int red, int green, int blue) {
  return nearest::Portable(Cell(red, green, blue), red, green, blue).Index();
}

TColorLookup::TCell TColorLookup::BuildCells(int red, int green, int blue) {
  // Keeps, of the entries in `from`, those that may be nearest to some
  // colour of the cell of the given size holding the colour.
  auto keep = [&](const TCandidate *from, size_t count, int shift, std::vector<TCandidate> &to) {
    const int size = 1 << shift;
    const int r0 = red >> shift << shift, g0 = green >> shift << shift, b0 = blue >> shift << shift;
    const int r1 = r0 + size - 1, g1 = g0 + size - 1, b1 = b0 + size - 1;
    // Every colour of the cell lies within `cover` of some entry.
    int cover = INT_MAX;
    for (size_t i = 0; i < count; ++i)
      cover = std::min(cover, FarAxis(from[i].Red, r0, r1) + FarAxis(from[i].Green, g0, g1) +
                                  FarAxis(from[i].Blue, b0, b1));
    for (size_t i = 0; i < count; ++i)
      if (NearAxis(from[i].Red, r0, r1) + NearAxis(from[i].Green, g0, g1) + NearAxis(from[i].Blue, b0, b1) <= cover)
        to.push_back(from[i]);
  };
  const TCandidate *from = FEntries.data();
  size_t count = FEntries.size();
  for (TLevel &level : FLevels) {
    const size_t cell = size_t(CellIndex(red, green, blue, level.Shift));
    if (level.Cells[cell] == UINT32_MAX) {
      const size_t start = level.Candidates.size();
      keep(from, count, level.Shift, level.Candidates);
      level.Cells[cell] = uint32_t(start);
      level.Counts[cell] = uint16_t(level.Candidates.size() - start);
    }
    from = level.Candidates.data() + level.Cells[cell];
    count = level.Counts[cell];
  }
  FScratch.clear();
  keep(from, count, kFineShift, FScratch);

  // Blocks of eight in index order; the last one padded with its last entry.
  const size_t first = FBlocks.size();
  const int blocks = int((FScratch.size() + 7) / 8);
  FBlocks.resize(first + size_t(blocks));
  for (size_t i = 0; i < size_t(blocks) * 8; ++i) {
    const TCandidate &c = FScratch[std::min(i, FScratch.size() - 1)];
    TBlock &block = FBlocks[first + i / 8];
    block.Red[i % 8] = c.Red;
    block.Green[i % 8] = c.Green;
    block.Blue[i % 8] = c.Blue;
    block.Index[i % 8] = c.Index;
  }
  for (int b = 0; b < blocks; ++b)
    FBlocks[first + size_t(b)].Count = uint8_t(std::min<size_t>(8, FScratch.size() - size_t(b) * 8));
  FFineCells[size_t(FineIndex(red, green, blue))] = uint32_t(first) << kCountBits | uint32_t(blocks);
  return {FBlocks.data() + first, blocks};
}
