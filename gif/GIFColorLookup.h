#pragma once
// Nearest palette entry to a colour: the smallest sum of squared channel
// differences, the lowest index winning a tie.
//
// Answers are exact but not found by trying every entry. RGB space is cut
// into cells, and the first time a colour falls into a cell the lookup keeps
// only the entries that can be the answer for some colour of that cell. Two
// tests leave entries out, and each leaves out only entries that lose to
// another entry at every colour of the cell:
// - cover: an entry whose smallest distance to the cell is above the
//   distance within which one entry covers the whole cell is strictly
//   farther than that entry everywhere in the cell;
// - dominance: for two entries e and f, the largest value over the cell of
//   distance(f) - distance(e) is found exactly, axis by axis (it is linear in
//   each coordinate, so its maximum lies at a corner); where it is below 0,
//   or 0 and f has the lower index, f beats or ties-and-wins against e at
//   every colour of the cell.
// Cells come in three sizes, 32, 16 and 8 levels a side, each inside one
// cell of the next larger size; an entry left out of a cell is left out of
// every cell inside it, so a cell is built from the few entries of the cell
// around it. A cell left with at most eight entries needs no smaller cells:
// it answers for every colour in it.
//
// Entries are kept in index order in blocks of eight, channel by channel, so
// that a vector search measures a block at once (GIFDitherRows.inc); a block
// that is not full repeats its last entry, which can never win against the
// original.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gif/GIFTypes.h"

class TColorLookup {
public:
  struct alignas(32) TBlock {
    int16_t Red[8], Green[8], Blue[8];
    uint32_t Packed[8]; // blue | green << 8 | red << 16
    uint8_t Index[8];
    uint8_t Count; // real entries in the block, 1 to 8
  };
  // The blocks of one finest cell.
  struct TCell {
    const TBlock *First;
    int Blocks;
  };

  explicit TColorLookup(const std::vector<TGIFColor> &palette);

  int Nearest(int red, int green, int blue);
  TCell Cell(int red, int green, int blue) {
    const uint32_t packed = uint32_t(blue) | uint32_t(green) << 8 | uint32_t(red) << 16;
    return Cell(FineIndexPacked(packed), packed);
  }
  // The same for a colour packed as blue | green << 8 | red << 16 whose
  // finest cell is known.
  TCell Cell(int fine, uint32_t packed) {
    const uint32_t cell = FFineCells[size_t(fine)];
    if (cell == kNotBuilt) [[unlikely]]
      return BuildCells(int(packed >> 16 & 0xFF), int(packed >> 8 & 0xFF), int(packed & 0xFF));
    return {FBlocks.data() + (cell >> kCountBits), int(cell & kCountMask)};
  }
  static constexpr int kFineShift = 3;
  static constexpr int kFineBits = 8 - kFineShift;
  static int FineIndex(int red, int green, int blue) {
    return (red >> kFineShift) << (2 * kFineBits) | (green >> kFineShift) << kFineBits | blue >> kFineShift;
  }
  // The same for a colour packed as blue | green << 8 | red << 16: the bits
  // of kFineMask.
  static constexpr uint32_t kFineMask = (0xFFu >> kFineShift << kFineShift) * 0x010101u;
  static int FineIndexPacked(uint32_t packed) {
    constexpr uint32_t mask = (1u << kFineBits) - 1;
    return int((packed >> kFineShift & mask) | (packed >> (8 + kFineShift - kFineBits) & mask << kFineBits) |
               (packed >> (16 + kFineShift - 2 * kFineBits) & mask << (2 * kFineBits)));
  }
  const std::vector<TGIFColor> &Palette() const { return FPalette; }

private:
  static constexpr int kCoarseLevels = 2;
  static constexpr uint32_t kNotBuilt = 0;
  static constexpr int kCountBits = 6;
  static constexpr uint32_t kCountMask = (1u << kCountBits) - 1;

  // Entries, channel by channel, with room for a vector's reach past the
  // last one.
  struct TCandidates {
    std::vector<int32_t> Red, Green, Blue, Index;
    size_t Count = 0;
    void Reserve(size_t count);
  };
  // The two larger sizes: where each cell's entries start and how many.
  struct TLevel {
    int Shift = 0;
    std::vector<uint32_t> Cells; // first entry, or UINT32_MAX before it is built
    std::vector<uint16_t> Counts;
    TCandidates Candidates;
  };

  static int CellIndex(int red, int green, int blue, int shift) {
    const int perAxis = 256 >> shift;
    return ((red >> shift) * perAxis + (green >> shift)) * perAxis + (blue >> shift);
  }
  // Builds the cells holding the colour, largest first, down to the finest.
  TCell BuildCells(int red, int green, int blue);

  std::vector<TGIFColor> FPalette;
  TCandidates FEntries; // the whole palette in index order
  std::array<TLevel, kCoarseLevels> FLevels;
  std::vector<uint32_t> FFineCells; // first block << kCountBits | blocks, or kNotBuilt
  std::vector<TBlock> FBlocks;      // block 0 is unused, so that no cell starts at 0
  TCandidates FKept; // the finest cell being built
  std::vector<int32_t> FScratch;
};
