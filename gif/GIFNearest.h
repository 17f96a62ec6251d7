#pragma once
// The search inside one finest cell of a TColorLookup in plain C++. (The
// vector row loops of GIFDitherRows.inc measure a block at once.)
#include <climits>

#include "gif/GIFColorLookup.h"

namespace nearest {

// Where the nearest entry sits: its block and its place in it.
struct TPlace {
  const TColorLookup::TBlock *Block;
  int Lane;
  int Index() const { return Block->Index[Lane]; }
};

// Distance * 256 + palette index: the smallest key is the answer.
[[gnu::always_inline]] inline TPlace Portable(TColorLookup::TCell cell, int red, int green, int blue) {
  int best = INT_MAX;
  TPlace place{cell.First, 0};
  for (int b = 0; b < cell.Blocks; ++b) {
    const TColorLookup::TBlock &block = cell.First[b];
    for (int lane = 0; lane < block.Count; ++lane) {
      const int dr = block.Red[lane] - red, dg = block.Green[lane] - green, db = block.Blue[lane] - blue;
      const int key = (dr * dr + dg * dg + db * db) << 8 | block.Index[lane];
      if (key < best) {
        best = key;
        place = {&block, lane};
      }
    }
  }
  return place;
}

} // namespace nearest
