#pragma once
// Nearest palette colour through a table over reduced colours: 6 bits a
// channel (262144 cells). A cell holds the palette index that is nearest
// (weighted distance) to every colour of the cell when one index is, which
// is the case for most cells; otherwise the few indices that can be the
// nearest to some colour of the cell, which a look-up then weighs. The
// answer is always that of NearestByScan, for one memory read in most
// look-ups instead of a scan of the palette. A cell is worked out the first
// time a colour of it is looked up (a picture touches a small part of the
// 262144), so a look-up changes the table: one thread at a time.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gif/GIFTypes.h"

class TPaletteLookup {
public:
  // palette: 1 to 256 colours.
  explicit TPaletteLookup(std::vector<TGIFColor> palette);

  uint8_t Nearest(int red, int green, int blue) {
    const size_t cell = size_t(red >> 2) << 12 | size_t(green >> 2) << 6 | size_t(blue >> 2);
    uint32_t entry = FTable[cell];
    if (entry == kUnknown) entry = Fill(cell);
    return entry < 256 ? uint8_t(entry) : NearestOf(entry - 256, red, green, blue);
  }
  const std::vector<TGIFColor> &Palette() const { return FPalette; }

private:
  static constexpr uint32_t kUnknown = 0xFFFFFFFF;
  // Works out a cell's entry.
  uint32_t Fill(size_t cell);
  // The nearest of the candidates listed at FCandidates[at] (a count, then
  // the indices in rising order).
  uint8_t NearestOf(uint32_t at, int red, int green, int blue) const;

  std::vector<TGIFColor> FPalette;
  // Per cell: the index, or 256 + where its candidates begin.
  std::vector<uint32_t> FTable;
  std::vector<uint8_t> FCandidates;
  // The palette's indices sorted by green, and their greens.
  std::vector<uint8_t> FOrder;
  std::vector<float> FGreens;
  std::vector<float> FDistance;
  std::vector<uint8_t> FNear;
};

// The palette index nearest to a colour by a scan of the whole palette
// (weighted distance, the lowest index winning a tie).
uint8_t NearestByScan(const std::vector<TGIFColor> &palette, int red, int green, int blue);
