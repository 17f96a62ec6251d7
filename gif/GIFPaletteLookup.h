#pragma once
// Nearest palette colour through a table over reduced colours: 6 bits a
// channel (262144 cells, one byte each), every cell holding the palette
// index nearest (weighted distance) to the cell's centre. A look-up is one
// memory read instead of a scan of the palette; a colour is at most 2 levels
// a channel from its cell's centre, so the answer is the nearest colour or
// one next to it. Built once per palette; read-only afterwards, so any
// number of threads may look up at once.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gif/GIFTypes.h"

class TPaletteLookup {
public:
  // palette: 1 to 256 colours.
  explicit TPaletteLookup(std::vector<TGIFColor> palette);

  uint8_t Nearest(int red, int green, int blue) const {
    return FTable[size_t(red >> 2) << 12 | size_t(green >> 2) << 6 | size_t(blue >> 2)];
  }
  const std::vector<TGIFColor> &Palette() const { return FPalette; }

private:
  std::vector<TGIFColor> FPalette;
  std::vector<uint8_t> FTable;
};

// The palette index nearest to a colour by a scan of the whole palette
// (weighted distance, the lowest index winning a tie).
uint8_t NearestByScan(const std::vector<TGIFColor> &palette, int red, int green, int blue);
