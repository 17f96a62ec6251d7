#include "gif/GIFColorLookup.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "gif/GIFKernels.h"
#include "gif/GIFNearest.h"
#include "platform/Exception.h"

namespace {

constexpr int kCoarseShifts[] = {5, 4}; // cells of 32 and 16 levels a side

// Eight entries at once, in the compiler's vector types: plain code that
// becomes SSE2, SSE4.1 or AVX2 instructions, whichever the function is
// compiled for. (The vectors never cross a call that is not inlined, so the
// warning about how they would be passed does not apply.)
#pragma GCC diagnostic ignored "-Wpsabi"
constexpr int kLanes = 8;
using TVec = int32_t __attribute__((vector_size(4 * kLanes)));
constexpr TVec kLaneNumbers = {0, 1, 2, 3, 4, 5, 6, 7};

inline TVec Load(const int32_t *p) {
  TVec v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store(int32_t *p, const TVec &v) { std::memcpy(p, &v, sizeof v); }
inline TVec Splat(int32_t x) { return TVec{} + x; }
inline TVec Max(const TVec &a, const TVec &b) { return a > b ? a : b; }
inline TVec Min(const TVec &a, const TVec &b) { return a < b ? a : b; }

// Entries channel by channel; the arrays can be read kLanes - 1 entries
// past Count.
struct TView {
  const int32_t *Red, *Green, *Blue, *Index;
  size_t Count;
};
struct TOut {
  int32_t *Red, *Green, *Blue, *Index;
};
// The cell of `Size` levels a side whose first colour is (Red, Green, Blue).
struct TBox {
  int Red, Green, Blue, Size;
};

// Keeps of `from` the entries that can be nearest to some colour of the
// cell, in their order, and returns how many. `to` has room for Count +
// kLanes entries, `scratch` for 8 times as many values.
//
// Cover: every colour of the cell lies within `cover` of some entry, so an
// entry whose smallest distance to the cell is above `cover` is strictly
// farther than that entry everywhere in the cell.
//
// Dominance: over the cell, distance(f) - distance(e) is at most
//   N(f) - N(e) - 2 s (min(f.red - e.red, 0) + min(f.green - e.green, 0) +
//                      min(f.blue - e.blue, 0)),
// N(x) = |x|^2 - 2 x.corner, s = Size - 1: along each axis the difference
// is f^2 - e^2 - 2 p (f - e), largest at p = corner when f > e and at
// p = corner + s when f < e, and the maximum is reached at a corner of the
// cell, a colour of the cell. Where it is below 0, f is strictly nearer
// than e at every colour of the cell; where it is 0 or below and f comes
// before e (entries are in index order), f is never farther and wins a tie.
// Either way e is never the answer in the cell.
//
// The loops have no branches: entries are written at `kept` whether they
// pass or not, and `kept` moves on past those that pass.
inline size_t Keep(const TView &from, const TBox &box, TOut to, int32_t *scratch) {
  const int s = box.Size - 1;
  const TVec red0 = Splat(box.Red), green0 = Splat(box.Green), blue0 = Splat(box.Blue), side = Splat(s);
  TVec covers = Splat(INT_MAX);
  for (size_t i = 0; i < from.Count; i += kLanes) {
    const TVec r = Load(from.Red + i) - red0, g = Load(from.Green + i) - green0, b = Load(from.Blue + i) - blue0;
    const TVec fr = Max(Max(r, -r), side - r), fg = Max(Max(g, -g), side - g), fb = Max(Max(b, -b), side - b);
    const TVec far = fr * fr + fg * fg + fb * fb;
    covers = Min(covers, kLaneNumbers + int32_t(i) < int32_t(from.Count) ? far : Splat(INT_MAX));
    const TVec nr = Max(Max(-r, r - side), TVec{}), ng = Max(Max(-g, g - side), TVec{}),
               nb = Max(Max(-b, b - side), TVec{});
    Store(scratch + i, nr * nr + ng * ng + nb * nb);
  }
  int cover = INT_MAX;
  for (int lane = 0; lane < kLanes; ++lane) cover = std::min(cover, int(covers[lane]));
  size_t kept = 0;
  for (size_t i = 0; i < from.Count; ++i) {
    to.Red[kept] = from.Red[i];
    to.Green[kept] = from.Green[i];
    to.Blue[kept] = from.Blue[i];
    to.Index[kept] = from.Index[i];
    kept += scratch[i] <= cover;
  }
  // Dominance. f can only dominate e when it is at most as far from the
  // cell's centre (at the centre, a maximum of 0 or below can only be 0, and
  // then f comes first in index order), so in the order of distance from
  // the centre, then index, every entry comes after those that dominate it.
  // And dominance is transitive, so an entry that is dominated at all is
  // dominated by one that is not. So each entry is tested only against the
  // entries found undominated before it.
  const size_t n = kept;
  int32_t *norm = scratch, *order = scratch + n + kLanes, *lost = order + n + kLanes;
  int32_t *uRed = lost + n + kLanes, *uGreen = uRed + n + kLanes, *uBlue = uGreen + n + kLanes,
          *uNorm = uBlue + n + kLanes, *uIndex = uNorm + n + kLanes;
  const TVec twiceCentreRed = 2 * red0 + side, twiceCentreGreen = 2 * green0 + side,
             twiceCentreBlue = 2 * blue0 + side;
  for (size_t i = 0; i < n; i += kLanes) {
    const TVec r = Load(to.Red + i), g = Load(to.Green + i), b = Load(to.Blue + i);
    Store(norm + i, r * (r - 2 * red0) + g * (g - 2 * green0) + b * (b - 2 * blue0));
    const TVec cr = 2 * r - twiceCentreRed, cg = 2 * g - twiceCentreGreen, cb = 2 * b - twiceCentreBlue;
    // Distance (doubled, below 2^20) above, place (below 256) below.
    Store(order + i, (cr * cr + cg * cg + cb * cb) << 8 | (kLaneNumbers + int32_t(i)));
  }
  std::sort(order, order + n);
  size_t undominated = 0;
  for (size_t k = 0; k < n; ++k) {
    const size_t e = size_t(order[k] & 0xFF);
    const TVec er = Splat(to.Red[e]), eg = Splat(to.Green[e]), eb = Splat(to.Blue[e]), ne = Splat(norm[e]),
               ei = Splat(to.Index[e]);
    TVec any = {};
    for (size_t u = 0; u < undominated; u += kLanes) {
      const TVec lower = Min(Load(uRed + u) - er, TVec{}) + Min(Load(uGreen + u) - eg, TVec{}) +
                         Min(Load(uBlue + u) - eb, TVec{});
      const TVec margin = Load(uNorm + u) - ne - 2 * side * lower;
      // Entries of a lower index win ties.
      const TVec limit = Load(uIndex + u) < ei ? Splat(1) : TVec{};
      any |= (margin < limit) & (kLaneNumbers + int32_t(u) < int32_t(undominated));
    }
    int beaten = 0;
    for (int lane = 0; lane < kLanes; ++lane) beaten |= any[lane];
    lost[e] = beaten;
    uRed[undominated] = to.Red[e];
    uGreen[undominated] = to.Green[e];
    uBlue[undominated] = to.Blue[e];
    uNorm[undominated] = norm[e];
    uIndex[undominated] = to.Index[e];
    undominated += beaten == 0;
  }
  kept = 0;
  for (size_t e = 0; e < n; ++e) {
    to.Red[kept] = to.Red[e];
    to.Green[kept] = to.Green[e];
    to.Blue[kept] = to.Blue[e];
    to.Index[kept] = to.Index[e];
    kept += lost[e] == 0;
  }
  return kept;
}

[[gnu::flatten]] size_t KeepPortable(const TView &from, const TBox &box, TOut to, int32_t *scratch) {
  return Keep(from, box, to, scratch);
}

[[gnu::flatten, gnu::target("sse4.1")]] size_t KeepSse41(const TView &from, const TBox &box, TOut to,
                                                         int32_t *scratch) {
  return Keep(from, box, to, scratch);
}

[[gnu::flatten, gnu::target("avx2")]] size_t KeepAvx2(const TView &from, const TBox &box, TOut to, int32_t *scratch) {
  return Keep(from, box, to, scratch);
}

} // namespace

void TColorLookup::TCandidates::Reserve(size_t count) {
  // Vector loads reach kLanes - 1 entries past the last one.
  const size_t size = count + kLanes;
  if (Index.size() >= size) return;
  Red.resize(size);
  Green.resize(size);
  Blue.resize(size);
  Index.resize(size);
}

TColorLookup::TColorLookup(const std::vector<TGIFColor> &palette) : FPalette(palette) {
  if (palette.empty() || palette.size() > 256) throw Exception("A color lookup needs 1 to 256 colors");
  FEntries.Reserve(palette.size());
  FEntries.Count = palette.size();
  for (size_t i = 0; i < palette.size(); ++i) {
    FEntries.Red[i] = palette[i].Red;
    FEntries.Green[i] = palette[i].Green;
    FEntries.Blue[i] = palette[i].Blue;
    FEntries.Index[i] = int32_t(i);
  }
  for (size_t l = 0; l < FLevels.size(); ++l) {
    TLevel &level = FLevels[l];
    level.Shift = kCoarseShifts[l];
    const size_t perAxis = size_t(256 >> level.Shift);
    level.Cells.assign(perAxis * perAxis * perAxis, UINT32_MAX);
    level.Counts.assign(level.Cells.size(), 0);
  }
  const size_t perAxis = size_t(256 >> TColorLookup::kFineShift);
  FFineCells.assign(perAxis * perAxis * perAxis, kNotBuilt);
  FBlocks.reserve(1024);
  FBlocks.emplace_back();
}

int TColorLookup::Nearest(int red, int green, int blue) {
  return nearest::Portable(Cell(red, green, blue), red, green, blue).Index();
}

TColorLookup::TCell TColorLookup::BuildCells(int red, int green, int blue) {
  const TKernelSet set = ActiveKernelSet();
  auto keep = [&](const TCandidates &from, size_t first, size_t count, int shift, TCandidates &to) {
    const size_t start = to.Count;
    to.Reserve(start + count);
    FScratch.resize(8 * (count + kLanes));
    const TView view{from.Red.data() + first, from.Green.data() + first, from.Blue.data() + first,
                     from.Index.data() + first, count};
    const TOut out{to.Red.data() + start, to.Green.data() + start, to.Blue.data() + start, to.Index.data() + start};
    const int size = 1 << shift;
    const TBox box{red & -size, green & -size, blue & -size, size};
    switch (set) {
    case TKernelSet::ksAvx2: to.Count += KeepAvx2(view, box, out, FScratch.data()); break;
    case TKernelSet::ksSse41: to.Count += KeepSse41(view, box, out, FScratch.data()); break;
    case TKernelSet::ksPortable: to.Count += KeepPortable(view, box, out, FScratch.data()); break;
    }
    return start;
  };
  // Largest cell first. A cell left with one block's worth of entries is
  // where the search ends for every colour in it: its block serves all the
  // finest cells inside it.
  const TCandidates *from = &FEntries;
  size_t first = 0, count = FEntries.Count;
  int shift = kCoarseShifts[0];
  for (TLevel &level : FLevels) {
    shift = level.Shift;
    const size_t cell = size_t(CellIndex(red, green, blue, shift));
    if (level.Cells[cell] == UINT32_MAX) {
      level.Cells[cell] = uint32_t(keep(*from, first, count, shift, level.Candidates));
      level.Counts[cell] = uint16_t(level.Candidates.Count - level.Cells[cell]);
    }
    from = &level.Candidates;
    first = level.Cells[cell];
    count = level.Counts[cell];
    if (count <= 8) break;
  }
  if (count > 8) {
    shift = TColorLookup::kFineShift;
    FKept.Count = 0;
    keep(*from, first, count, shift, FKept);
    from = &FKept;
    first = 0;
    count = FKept.Count;
  }

  // Blocks of eight in index order; the last one padded with its last entry.
  const size_t firstBlock = FBlocks.size();
  const int blocks = int((count + 7) / 8);
  FBlocks.resize(firstBlock + size_t(blocks));
  for (size_t i = 0; i < size_t(blocks) * 8; ++i) {
    const size_t c = first + std::min(i, count - 1);
    TBlock &block = FBlocks[firstBlock + i / 8];
    block.Red[i % 8] = int16_t(from->Red[c]);
    block.Green[i % 8] = int16_t(from->Green[c]);
    block.Blue[i % 8] = int16_t(from->Blue[c]);
    block.Index[i % 8] = uint8_t(from->Index[c]);
    block.Packed[i % 8] = uint32_t(from->Blue[c]) | uint32_t(from->Green[c]) << 8 | uint32_t(from->Red[c]) << 16;
  }
  for (int b = 0; b < blocks; ++b)
    FBlocks[firstBlock + size_t(b)].Count = uint8_t(std::min<size_t>(8, count - size_t(b) * 8));
  // Every finest cell of the cell.
  const uint32_t entry = uint32_t(firstBlock) << kCountBits | uint32_t(blocks);
  const int side = 1 << (shift - kFineShift), mask = -(1 << shift);
  const int r0 = (red & mask) >> kFineShift, g0 = (green & mask) >> kFineShift, b0 = (blue & mask) >> kFineShift;
  constexpr int perAxis = 256 >> kFineShift;
  for (int r = r0; r < r0 + side; ++r)
    for (int g = g0; g < g0 + side; ++g)
      for (int b = b0; b < b0 + side; ++b) FFineCells[size_t((r * perAxis + g) * perAxis + b)] = entry;
  return {FBlocks.data() + firstBlock, blocks};
}
