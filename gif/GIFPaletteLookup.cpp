#include "gif/GIFPaletteLookup.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "gif/GIFQualityPalette.h"

uint8_t NearestByScan(const std::vector<TGIFColor> &palette, int red, int green, int blue) {
  int best = INT_MAX;
  uint8_t index = 0;
  for (size_t i = 0; i < palette.size(); ++i) {
    const TGIFColor c = palette[i];
    const int d = WeightedDistance(red, green, blue, c.Red, c.Green, c.Blue);
    if (d < best) {
      best = d;
      index = uint8_t(i);
    }
  }
  return index;
}

uint8_t TPaletteLookup::NearestOf(uint32_t at, int red, int green, int blue) const {
  const uint8_t *list = &FCandidates[at];
  int best = INT_MAX;
  uint8_t index = 0;
  for (int k = 1; k <= list[0] + 1; ++k) {
    const TGIFColor c = FPalette[list[k]];
    const int d = WeightedDistance(red, green, blue, c.Red, c.Green, c.Blue);
    if (d < best) {
      best = d;
      index = list[k];
    }
  }
  return index;
}

TPaletteLookup::TPaletteLookup(std::vector<TGIFColor> palette) { Reset(std::move(palette)); }

namespace {
// Cells are 4 levels a channel wide, blocks 4 cells.
constexpr int kCellLevels = 4, kBlockCells = 4;
// The weighted distance (not squared) within which an offset of at most h
// levels in every channel lies.
float Reach(float h) { return h * std::sqrt(float(kWeightRed + kWeightGreen + kWeightBlue)); }
} // namespace

void TPaletteLookup::Reset(std::vector<TGIFColor> palette) {
  if (palette.empty() || palette.size() > 256) throw std::invalid_argument("A palette lookup needs 1 to 256 colours");
  FPalette = std::move(palette);
  FCandidates.clear();
  FBlockIndices.clear();
  FDistance.resize(FPalette.size());
  if (FTable.empty()) {
    FTable.assign(size_t(1) << 18, kUnknown);
    FCacheKeys.assign(size_t(1) << kCacheBits, 0);
    FCacheValues.assign(size_t(1) << kCacheBits, 0);
    FBlocks.assign(size_t(1) << 12, kUnknown);
  } else {
    for (const uint32_t cell : FFilledCells) FTable[cell] = kUnknown;
    for (const uint32_t slot : FFilledSlots) FCacheKeys[slot] = 0;
    for (const uint32_t block : FFilledBlocks) FBlocks[block] = kUnknown;
  }
  FFilledCells.clear();
  FFilledSlots.clear();
  FFilledBlocks.clear();
}

uint32_t TPaletteLookup::BlockOf(size_t cell) {
  const size_t block = (cell >> 14) << 8 | (cell >> 8 & 15) << 4 | (cell >> 2 & 15);
  if (FBlocks[block] != kUnknown) return FBlocks[block];
  // The middles of the block's cells lie within `reach` of the block's
  // middle. For a cell middle m, an index i is a candidate only when
  // d(i, m) <= d(best, m) + margin (see Fill); as d(i, m) >= d(i, middle) -
  // reach and d(best, m) <= d(nearest to the middle, middle) + reach, every
  // candidate of every cell is within the nearest distance from the
  // block's middle plus twice the reach and the margin (and a little more
  // against rounding).
  constexpr float kSpan = float(kCellLevels * kBlockCells);
  const float half = float(kCellLevels * (kBlockCells - 1)) / 2;
  const float r = float(block >> 8) * kSpan + half + 1.5f, g = float(block >> 4 & 15) * kSpan + half + 1.5f,
              b = float(block & 15) * kSpan + half + 1.5f;
  // (Squared distances throughout.)
  float nearest = 3.4e38f;
  for (size_t i = 0; i < FPalette.size(); ++i) {
    const TGIFColor c = FPalette[i];
    const float dr = float(c.Red) - r, dg = float(c.Green) - g, db = float(c.Blue) - b;
    FDistance[i] = float(kWeightRed) * dr * dr + float(kWeightGreen) * dg * dg + float(kWeightBlue) * db * db;
    nearest = std::min(nearest, FDistance[i]);
  }
  const float reach = std::sqrt(nearest) + 2 * Reach(half) + 2 * Reach(1.5f) + 0.5f;
  const float bound = reach * reach;
  const size_t begin = FBlockIndices.size();
  for (size_t i = 0; i < FPalette.size(); ++i)
    if (FDistance[i] <= bound) FBlockIndices.push_back(uint8_t(i));
  FFilledBlocks.push_back(uint32_t(block));
  return FBlocks[block] = uint32_t(begin) << 9 | uint32_t(FBlockIndices.size() - begin);
}

uint32_t TPaletteLookup::Fill(size_t cell) {
  // A colour of a cell lies within `reach` (weighted, not squared) of the
  // cell's middle, so an index can be the nearest to one of its colours
  // only when it is within the nearest distance from the middle plus twice
  // that (and a little for rounding). Those indices are found among the
  // block's (BlockOf), which hold every one of them.
  static const float reach = Reach(1.5f);
  const float margin = 2 * reach + 0.01f;
  const float r = float((cell >> 12) * 4) + 1.5f, g = float((cell >> 6 & 63) * 4) + 1.5f,
              b = float((cell & 63) * 4) + 1.5f;
  const uint32_t block = BlockOf(cell);
  const uint8_t *indices = &FBlockIndices[block >> 9];
  const size_t count = block & 511;
  float best = 3.4e38f;
  for (size_t k = 0; k < count; ++k) {
    const TGIFColor c = FPalette[indices[k]];
    const float dr = float(c.Red) - r, dg = float(c.Green) - g, db = float(c.Blue) - b;
    const float d = float(kWeightRed) * dr * dr + float(kWeightGreen) * dg * dg + float(kWeightBlue) * db * db;
    FDistance[indices[k]] = d;
    best = std::min(best, d);
  }
  // Distances are compared squared: limit is the square of the nearest
  // distance plus the margin.
  const float bound = std::sqrt(best) + margin;
  const float limit = bound * bound;
  FNear.clear();
  for (size_t k = 0; k < count; ++k)
    if (FDistance[indices[k]] <= limit) FNear.push_back(indices[k]);
  FFilledCells.push_back(uint32_t(cell));
  if (FNear.size() == 1) return FTable[cell] = FNear[0];
  FTable[cell] = uint32_t(256 + FCandidates.size());
  FCandidates.push_back(uint8_t(FNear.size() - 1));
  FCandidates.insert(FCandidates.end(), FNear.begin(), FNear.end());
  return FTable[cell];
}
