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
// The kept entries are ordered by their smallest distance to the cell; the
// search stops at the first one whose smallest distance exceeds the best
// distance found, since neither it nor any later one can win or tie.
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gif/GIFTypes.h"

class TColorLookup {
public:
  explicit TColorLookup(const std::vector<TGIFColor> &palette);

  int Nearest(int red, int green, int blue) { return NearestEntry(red, green, blue).Index; }
  // The same, with the entry's colour at hand.
  struct TCandidate {
    uint8_t Red, Green, Blue, Index;
    int CellDistance; // smallest squared distance to any colour of the cell
  };
  const TCandidate &NearestEntry(int red, int green, int blue) {
    const TLevel &fine = FLevels.back();
    const uint32_t first = fine.Cells[size_t(CellIndex(red, green, blue, fine.Shift))];
    if (first == kNotBuilt) return Search(BuildCells(red, green, blue), red, green, blue);
    return Search(fine.Candidates.data() + first, red, green, blue);
  }
  const std::vector<TGIFColor> &Palette() const { return FPalette; }

private:
  static constexpr uint32_t kNotBuilt = 0xFFFFFFFF;

  // Each cell's candidates, ordered, followed by a sentinel whose distance no
  // colour can reach.
  struct TLevel {
    int Shift = 0;
    std::vector<uint32_t> Cells; // first candidate, or kNotBuilt
    std::vector<TCandidate> Candidates;
  };

  static int CellIndex(int red, int green, int blue, int shift) {
    const int perAxis = 256 >> shift;
    return ((red >> shift) * perAxis + (green >> shift)) * perAxis + (blue >> shift);
  }
  // Builds the cells holding the colour, largest first, down to the finest;
  // returns the finest cell's candidates.
  const TCandidate *BuildCells(int red, int green, int blue);
  static const TCandidate &Search(const TCandidate *c, int red, int green, int blue) {
    const TCandidate *best = c;
    int bestDistance = Distance(*c, red, green, blue);
    for (++c; c->CellDistance <= bestDistance; ++c) {
      const int d = Distance(*c, red, green, blue);
      // Ties go to the lowest index, whatever order the candidates are in.
      if (d < bestDistance || (d == bestDistance && c->Index < best->Index)) {
        best = c;
        bestDistance = d;
      }
    }
    return *best;
  }
  static int Distance(const TCandidate &c, int red, int green, int blue) {
    const int dr = c.Red - red, dg = c.Green - green, db = c.Blue - blue;
    return dr * dr + dg * dg + db * db;
  }

  std::vector<TGIFColor> FPalette;
  std::vector<TCandidate> FEntries; // the whole palette in index order, then a sentinel
  std::array<TLevel, 3> FLevels;
};
