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

void TPaletteLookup::Reset(std::vector<TGIFColor> palette) {
  if (palette.empty() || palette.size() > 256) throw std::invalid_argument("A palette lookup needs 1 to 256 colours");
  FPalette = std::move(palette);
  FCandidates.clear();
  // Entries sorted by green: for a cell, the search walks outwards from the
  // entries nearest in green and stops on each side once the green
  // difference alone rules out every further entry.
  FOrder.resize(FPalette.size());
  for (size_t i = 0; i < FOrder.size(); ++i) FOrder[i] = uint8_t(i);
  std::stable_sort(FOrder.begin(), FOrder.end(),
                   [&](uint8_t a, uint8_t b) { return FPalette[a].Green < FPalette[b].Green; });
  FGreens.resize(FOrder.size());
  for (size_t i = 0; i < FOrder.size(); ++i) FGreens[i] = FPalette[FOrder[i]].Green;
  FDistance.resize(FPalette.size());
  FTable.assign(size_t(1) << 18, kUnknown);
  FCacheKeys.assign(size_t(1) << kCacheBits, 0);
  FCacheValues.assign(size_t(1) << kCacheBits, 0);
}

uint32_t TPaletteLookup::Fill(size_t cell) {
  // A colour of a cell lies within `reach` (weighted, not squared) of the
  // cell's middle, so an index can be the nearest to one of its colours
  // only when it is within the nearest distance from the middle plus twice
  // that (and a little for rounding).
  static const float reach = 1.5f * std::sqrt(float(kWeightRed + kWeightGreen + kWeightBlue));
  const float margin = 2 * reach + 0.01f;
  const float wg = float(kWeightGreen);
  const float r = float((cell >> 12) * 4) + 1.5f, g = float((cell >> 6 & 63) * 4) + 1.5f,
              b = float((cell & 63) * 4) + 1.5f;
  const int n = int(FOrder.size());
  const int start = int(std::lower_bound(FGreens.begin(), FGreens.end(), g) - FGreens.begin());
  // Every entry within the bound, walking outwards by green; the bound
  // shrinks as nearer entries turn up. Distances are compared squared:
  // limit is the square of the nearest distance plus the margin.
  float best = 3.4e38f, limit = 3.4e38f;
  FNear.clear();
  auto consider = [&](int k) {
    const uint8_t index = FOrder[size_t(k)];
    const TGIFColor c = FPalette[index];
    const float dr = float(c.Red) - r, dg = float(c.Green) - g, db = float(c.Blue) - b;
    const float d = float(kWeightRed) * dr * dr + wg * dg * dg + float(kWeightBlue) * db * db;
    FDistance[index] = d;
    if (d <= limit) FNear.push_back(index);
    if (d < best) {
      best = d;
      const float reach = std::sqrt(d) + margin;
      limit = reach * reach;
    }
  };
  int up = start, down = start - 1;
  while (up < n || down >= 0) {
    if (up < n) {
      const float dg = FGreens[size_t(up)] - g;
      if (wg * dg * dg > limit) up = n;
      else consider(up++);
    }
    if (down >= 0) {
      const float dg = g - FGreens[size_t(down)];
      if (wg * dg * dg > limit) down = -1;
      else consider(down--);
    }
  }
  FNear.erase(std::remove_if(FNear.begin(), FNear.end(), [&](uint8_t i) { return FDistance[i] > limit; }), FNear.end());
  if (FNear.size() == 1) return FTable[cell] = FNear[0];
  std::sort(FNear.begin(), FNear.end());
  FTable[cell] = uint32_t(256 + FCandidates.size());
  FCandidates.push_back(uint8_t(FNear.size() - 1));
  FCandidates.insert(FCandidates.end(), FNear.begin(), FNear.end());
  return FTable[cell];
}
