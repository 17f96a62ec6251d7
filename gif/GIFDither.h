#pragma once
// Mapping true-colour pixels to palette indices, row by row.
#include <array>
#include <span>
#include <cstdint>
#include <vector>

#include "gif/GIFColorLookup.h"

// Plain nearest-colour mapping; also the base of the error-diffusion
// ditherers, which may run a row in either direction.
class TDitherEngine {
public:
  TDitherEngine(int width, TColorLookup &lookup);
  virtual ~TDitherEngine() = default;
  TDitherEngine(const TDitherEngine &) = delete;
  TDitherEngine &operator=(const TDitherEngine &) = delete;

  virtual void Reset();
  // Maps one pixel, the one at Column(), and moves the column on.
  virtual int Dither(int red, int green, int blue);
  virtual void NextLine();
  // Maps a whole row of `width` pixels (blue, green, red bytes, `step`
  // bytes apart) into indices, in the engine's direction, then moves to
  // the next line.
  virtual void DitherLine(const uint8_t *pixels, int step, uint8_t *indices);

  int Column() const { return FColumn; }
  int Direction() const { return FDirection; }

protected:
  int FWidth;
  TColorLookup &FLookup;
  int FColumn = 0;
  int FDirection = 1;
};

// Serpentine Floyd-Steinberg: even rows run left to right, odd rows right to
// left. Errors travel in three rows of width + 2 entries (one per channel)
// and, along the row, in three carried values per channel.
class TFloydSteinbergDitherer final : public TDitherEngine {
public:
  TFloydSteinbergDitherer(int width, TColorLookup &lookup);

  void Reset() override;
  int Dither(int red, int green, int blue) override;
  void NextLine() override;
  void DitherLine(const uint8_t *pixels, int step, uint8_t *indices) override;

  // Everything one row needs, handed to the row loop.
  struct TRow {
    const uint8_t *Pixels;
    int Step;
    uint8_t *Indices;
    int Width, Column, Direction;
    std::array<int, 3> *Errors; // at the row's first position
    int Current[3], Below[3], BelowPrevious[3];
    TColorLookup *Lookup;
  };

private:
  struct TChannel {
    int Current = 0, Below = 0, BelowPrevious = 0;
  };
  int DitherPixel(int red, int green, int blue);

  std::vector<std::array<int, 3>> FErrors;
  int FPosition = 0;
  std::array<TChannel, 3> FChannels{};
};

class TBitmap;

// A 24- or 32-bit picture to map with serpentine Floyd-Steinberg through its
// own lookup, into width * height indices (rows top to bottom).
struct TDitherJob {
  const TBitmap *Picture;
  TColorLookup *Lookup;
  uint8_t *Indices;
};
// Maps every picture exactly as a TFloydSteinbergDitherer maps it alone,
// pictures of one size several at a time (GIFDitherRows.cpp).
void DitherFloydSteinberg(std::span<const TDitherJob> jobs);
