#pragma once
// The search inside one finest cell of a TColorLookup, in two copies that
// give the same answer: plain C++, and SSE4.1, which measures a block of
// eight entries with 16-bit arithmetic and finds the nearest with one
// horizontal-minimum instruction. Both are inlined into the loops that use
// them (flattened into functions compiled for one instruction set each,
// GIFKernels.h).
#include <immintrin.h>

#include <climits>

#include "gif/GIFColorLookup.h"
#include "gif/GIFKernels.h"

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

// Squared distances saturate at 65535; the instruction returns the smallest
// and the first lane holding it. Entries are in index order across the
// blocks, so the first of equals is the lowest index, as in Portable. When
// even the smallest distance saturated, the exact search decides.
VANTACEL_TARGET_SSE41 inline TPlace Sse41(TColorLookup::TCell cell, int red, int green, int blue) {
  const __m128i r = _mm_set1_epi16(int16_t(red)), g = _mm_set1_epi16(int16_t(green)),
                b = _mm_set1_epi16(int16_t(blue));
  uint32_t best = UINT32_MAX;
  for (int k = 0; k < cell.Blocks; ++k) {
    const TColorLookup::TBlock &block = cell.First[k];
    const __m128i dr = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(block.Red)), r);
    const __m128i dg = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(block.Green)), g);
    const __m128i db = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(block.Blue)), b);
    const __m128i d = _mm_adds_epu16(_mm_adds_epu16(_mm_mullo_epi16(dr, dr), _mm_mullo_epi16(dg, dg)),
                                     _mm_mullo_epi16(db, db));
    const uint32_t found = uint32_t(_mm_cvtsi128_si32(_mm_minpos_epu16(d)));
    // Distance above, block and lane below.
    const uint32_t key = (found & 0xFFFF) << 16 | uint32_t(k) << 3 | (found >> 16 & 7);
    best = key < best ? key : best;
  }
  if (best >> 16 == 0xFFFF) return Portable(cell, red, green, blue);
  return {cell.First + (best >> 3 & 0x1FFF), int(best & 7)};
}

} // namespace nearest
