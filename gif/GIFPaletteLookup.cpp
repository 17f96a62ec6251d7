#include "gif/GIFPaletteLookup.h"

#include <algorithm>
#include <climits>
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

TPaletteLookup::TPaletteLookup(std::vector<TGIFColor> palette) : FPalette(std::move(palette)) {
  if (FPalette.empty() || FPalette.size() > 256) throw std::invalid_argument("A palette lookup needs 1 to 256 colours");
  // Entries sorted by green: for a cell, the search walks outwards from the
  // entries nearest in green and stops on each side once the green
  // difference alone costs more than the best distance found.
  std::vector<uint8_t> order(FPalette.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = uint8_t(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint8_t a, uint8_t b) { return FPalette[a].Green < FPalette[b].Green; });
  std::vector<int> greens(order.size());
  for (size_t i = 0; i < order.size(); ++i) greens[i] = FPalette[order[i]].Green;

  FTable.resize(size_t(1) << 18);
  const int n = int(order.size());
  for (int gc = 0; gc < 64; ++gc) {
    const int g = gc * 4 + 2;
    const int start = int(std::lower_bound(greens.begin(), greens.end(), g) - greens.begin());
    for (int rc = 0; rc < 64; ++rc) {
      const int r = rc * 4 + 2;
      for (int bc = 0; bc < 64; ++bc) {
        const int b = bc * 4 + 2;
        int best = INT_MAX, bestIndex = 0;
        auto consider = [&](int k) {
          const TGIFColor c = FPalette[order[size_t(k)]];
          const int d = WeightedDistance(r, g, b, c.Red, c.Green, c.Blue);
          // The lowest palette index wins a tie, as in NearestByScan.
          if (d < best || (d == best && order[size_t(k)] < bestIndex)) {
            best = d;
            bestIndex = order[size_t(k)];
          }
        };
        int up = start, down = start - 1;
        while (up < n || down >= 0) {
          if (up < n) {
            const int dg = greens[size_t(up)] - g;
            if (kWeightGreen * dg * dg > best) up = n;
            else consider(up++);
          }
          if (down >= 0) {
            const int dg = g - greens[size_t(down)];
            if (kWeightGreen * dg * dg > best) down = -1;
            else consider(down--);
          }
        }
        FTable[size_t(rc) << 12 | size_t(gc) << 6 | size_t(bc)] = uint8_t(bestIndex);
      }
    }
  }
}
