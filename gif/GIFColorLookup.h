#pragma once
// Nearest palette entry to a colour: the smallest sum of squared channel
// differences, the lowest index winning a tie.
//
// Answers are exact but not found by trying every entry. RGB space is cut
// into cells, and the first time a colour falls into a cell the lookup keeps
// the entries that can be nearest to some colour of that cell: an entry is
// left out only when its smallest distance to the cell is above the distance
// within which one entry covers the whole cell, so a left-out entry is always
// strictly farther and can neither win nor tie. Cells come in three sizes,
// each inside one cell of the next larger size; an entry left out of a cell
// is also left out of every cell inside it, so a cell is built from the few
// entries of the cell around it instead of the whole palette.
//
// The finest cells (8 levels a side) keep their entries in index order in
// blocks of eight, channel by channel, so that a vector search measures a
// block at once (see GIFNearest.h); a block that is not full repeats its
// last entry, which can never win against the original.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gif/GIFTypes.h"

class TColorLookup {
public:
  struct alignas(64) TBlock {
    int16_t Red[8], Green[8], Blue[8];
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
    const uint32_t cell = FFineCells[size_t(FineIndex(red, green, blue))];
    if (cell == kNotBuilt) return BuildCells(red, green, blue);
    return {FBlocks.data() + (cell >> kCountBits), int(cell & kCountMask)};
  }
  const std::vector<TGIFColor> &Palette() const { return FPalette; }

private:
  static constexpr uint32_t kNotBuilt = 0;
  static constexpr int kCountBits = 6;
  static constexpr uint32_t kCountMask = (1u << kCountBits) - 1;

  struct TCandidate {
    uint8_t Red, Green, Blue, Index;
  };
  // The two coarser sizes: where each cell's entries start and how many.
  struct TLevel {
    int Shift = 0;
    std::vector<uint32_t> Cells; // first entry, or kNotBuilt
    std::vector<uint16_t> Counts;
    std::vector<TCandidate> Candidates;
  };

  static int CellIndex(int red, int green, int blue, int shift) {
    const int perAxis = 256 >> shift;
    return ((red >> shift) * perAxis + (green >> shift)) * perAxis + (blue >> shift);
  }
  static int FineIndex(int red, int green, int blue) { return (red >> 3) << 10 | (green >> 3) << 5 | blue >> 3; }
  // Builds the cells holding the colour, largest first, down to the finest.
  TCell BuildCells(int red, int green, int blue);

  std::vector<TGIFColor> FPalette;
  std::vector<TCandidate> FEntries; // the whole palette in index order
  std::array<TLevel, 2> FLevels;
  std::vector<uint32_t> FFineCells; // first block << kCountBits | blocks, or kNotBuilt
  std::vector<TBlock> FBlocks;      // block 0 is unused, so that no cell starts at 0
  std::vector<TCandidate> FScratch;
};
