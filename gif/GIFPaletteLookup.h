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
  // Starts over for another palette (the tables' memory is kept).
  void Reset(std::vector<TGIFColor> palette);

  uint8_t Nearest(int red, int green, int blue) {
    const size_t cell = size_t(red >> 2) << 12 | size_t(green >> 2) << 6 | size_t(blue >> 2);
    uint32_t entry = FTable[cell];
    if (entry == kUnknown) entry = Fill(cell);
    if (entry < 256) return uint8_t(entry);
    // Colours of the cells with several candidates are remembered.
    const uint32_t key = uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue) | kKnown;
    const size_t slot = (key * 2654435761u) >> (32 - kCacheBits);
    if (FCacheKeys[slot] != key) {
      if (FCacheKeys[slot] == 0) FFilledSlots.push_back(uint32_t(slot));
      FCacheKeys[slot] = key;
      FCacheValues[slot] = NearestOf(entry - 256, red, green, blue);
    }
    return FCacheValues[slot];
  }
  const std::vector<TGIFColor> &Palette() const { return FPalette; }

private:
  static constexpr uint32_t kUnknown = 0xFFFFFFFF;
  static constexpr uint32_t kKnown = 1u << 24;
  static constexpr int kCacheBits = 16;
  // Works out a cell's entry.
  uint32_t Fill(size_t cell);
  // The nearest of the candidates listed at FCandidates[at] (a count, then
  // the indices in rising order).
  uint8_t NearestOf(uint32_t at, int red, int green, int blue) const;

  std::vector<TGIFColor> FPalette;
  // Per cell: the index, or 256 + where its candidates begin.
  std::vector<uint32_t> FTable;
  std::vector<uint8_t> FCandidates;
  // The answers for single colours of those cells, direct-mapped by a hash
  // of the colour (the key is the colour with kKnown set; 0 for none).
  std::vector<uint32_t> FCacheKeys;
  std::vector<uint8_t> FCacheValues;
  // Per block of 4 x 4 x 4 cells: the indices that can be among a cell's
  // candidates (in rising order; see Fill), as where they begin in
  // FBlockIndices << 9 | their count, or kUnknown until a cell of the block
  // is worked out.
  uint32_t BlockOf(size_t cell);
  std::vector<uint32_t> FBlocks;
  std::vector<uint8_t> FBlockIndices;
  // The cells, cache slots and blocks set since the last Reset, which
  // empties only those (a new palette comes every few frames; the tables
  // are over a megabyte).
  std::vector<uint32_t> FFilledCells, FFilledSlots, FFilledBlocks;
  std::vector<float> FDistance;
  std::vector<uint8_t> FNear;
};

// The palette index nearest to a colour by a scan of the whole palette
// (weighted distance, the lowest index winning a tie).
uint8_t NearestByScan(const std::vector<TGIFColor> &palette, int red, int green, int blue);
