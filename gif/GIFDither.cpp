/*
 * Maps rows of blue, green, red pixels to palette indices through a TColorLookup. The base engine
 * takes each pixel's nearest colour, left to right. The Floyd-Steinberg ditherer adds carried
 * error before each lookup, spreads each pixel's error over the next pixel and the row below, and
 * reverses direction every line. Its one-pixel path (Dither) and its row path (DitherLine, with
 * the state copied into a TRow for RunRow and back) update the same FErrors, FPosition, FColumn
 * and per-channel carried values.
 */
#include "gif/GIFDither.h"

#include <algorithm>

#include "gif/GIFNearest.h"

TDitherEngine::TDitherEngine(int width, TColorLookup &lookup) : FWidth(width), FLookup(lookup) {}

void TDitherEngine::Reset() {
  FColumn = 0;
  FDirection = 1;
}

int TDitherEngine::Dither(int red, int green, int blue) {
  FColumn += FDirection;
  return FLookup.Nearest(red, green, blue);
}

void TDitherEngine::NextLine() { FColumn = 0; }

void TDitherEngine::DitherLine(const uint8_t *pixels, int step, uint8_t *indices) {
  // Bytes come blue, green, red, so pixels[2] is red.
  for (int x = 0; x < FWidth; ++x, pixels += step) indices[x] = uint8_t(Dither(pixels[2], pixels[1], pixels[0]));
  NextLine();
}

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int width, TColorLookup &lookup)
    : TDitherEngine(width, lookup), FErrors(size_t(width) + 2) {
  Reset();
}

void TFloydSteinbergDitherer::Reset() {
  TDitherEngine::Reset();
  std::fill(FErrors.begin(), FErrors.end(), std::array<int, 3>{});
  FPosition = 0;
  FChannels = {};
}

int TFloydSteinbergDitherer::DitherPixel(int red, int green, int blue) {
  // Read for this pixel, then overwritten with the next row's sum, so one array holds both rows.
  std::array<int, 3> &errors = FErrors[size_t(FPosition)];
  const int input[3] = {red, green, blue};
  int value[3];
  for (int c = 0; c < 3; ++c) {
    // Division truncates toward zero, as the error terms are meant to.
    const int t = (errors[size_t(c)] + FChannels[size_t(c)].Current + 8) / 16;
    value[c] = std::clamp(input[c] + t, 0, 255);
  }
  const int index = FLookup.Nearest(value[0], value[1], value[2]);
  FColumn += FDirection;
  const TGIFColor &chosen = FLookup.Palette()[size_t(index)];
  const int chosenValue[3] = {chosen.Red, chosen.Green, chosen.Blue};
  for (int c = 0; c < 3; ++c) {
    TChannel &ch = FChannels[size_t(c)];
    const int error = value[c] - chosenValue[c];
    // An exact pixel sends nothing to the right and leaves the row entry and the below values as
    // they were.
    if (error == 0) {
      ch.Current = 0;
      continue;
    }
    // Each error reaches three successive entries with weights 3, 5 and 1, and 7 goes to the next
    // pixel: 16 sixteenths in all.
    errors[size_t(c)] = ch.BelowPrevious + 3 * error;
    ch.BelowPrevious = ch.Below + 5 * error;
    ch.Below = error;
    ch.Current = 7 * error;
  }
  FPosition += FDirection;
  return index;
}

int TFloydSteinbergDitherer::Dither(int red, int green, int blue) { return DitherPixel(red, green, blue); }

void TFloydSteinbergDitherer::NextLine() {
  // FPosition is one past the row's last pixel; the pending BelowPrevious is flushed there so the
  // row's final sum is kept.
  std::array<int, 3> &errors = FErrors[size_t(FPosition)];
  for (int c = 0; c < 3; ++c) errors[size_t(c)] = FChannels[size_t(c)].BelowPrevious;
  FChannels = {};
  FDirection = -FDirection;
  // For width 4: a forward row uses positions 0 to 3 and flushes at 4; a reverse row covers 5 down
  // to 2 and flushes at 1, all inside the 6 entries.
  if (FDirection > 0) {
    FColumn = 0;
    FPosition = 0;
  } else {
    FColumn = FWidth - 1;
    FPosition = FWidth + 1;
  }
}

namespace {

// One channel's share of the diffusion after a pixel: nothing moves when the
// pixel was exact, except that the error to the right drops to 0. Written
// with selects rather than a branch, which mispredicts on busy pictures.
inline void Diffuse(int error, int &below, int &belowPrevious, int &current, int &errorRow) {
  const bool moved = error != 0;
  errorRow = moved ? belowPrevious + 3 * error : errorRow;
  belowPrevious = moved ? below + 5 * error : belowPrevious;
  below = moved ? error : below;
  current = 7 * error;
}

// The per-pixel steps of DitherPixel over a whole row, with the carried
// values held in locals.
template <int Direction> void RunRow(TFloydSteinbergDitherer::TRow &row) {
  int current[3], below[3], belowPrevious[3];
  for (size_t c = 0; c < 3; ++c) {
    current[c] = row.Current[c];
    below[c] = row.Below[c];
    belowPrevious[c] = row.BelowPrevious[c];
  }
  std::array<int, 3> *errors = row.Errors;
  int x = row.Column;
  for (int i = 0; i < row.Width; ++i, x += Direction, errors += Direction) {
    // x is the column in either direction, so a reverse row reads and writes from the right end of
    // the same row.
    const uint8_t *p = row.Pixels + size_t(x) * size_t(row.Step);
    int *e = errors->data();
    const int red = std::clamp(p[2] + (e[0] + current[0] + 8) / 16, 0, 255);
    const int green = std::clamp(p[1] + (e[1] + current[1] + 8) / 16, 0, 255);
    const int blue = std::clamp(p[0] + (e[2] + current[2] + 8) / 16, 0, 255);
    const nearest::TPlace chosen = nearest::Portable(row.Lookup->Cell(red, green, blue), red, green, blue);
    row.Indices[x] = uint8_t(chosen.Index());
    Diffuse(red - chosen.Block->Red[chosen.Lane], below[0], belowPrevious[0], current[0], e[0]);
    Diffuse(green - chosen.Block->Green[chosen.Lane], below[1], belowPrevious[1], current[1], e[1]);
    Diffuse(blue - chosen.Block->Blue[chosen.Lane], below[2], belowPrevious[2], current[2], e[2]);
  }
  // Column and Errors come back one step past the last pixel, where NextLine flushes.
  row.Column = x;
  row.Errors = errors;
  for (size_t c = 0; c < 3; ++c) {
    row.Current[c] = current[c];
    row.Below[c] = below[c];
    row.BelowPrevious[c] = belowPrevious[c];
  }
}

[[gnu::flatten]] void RunRowPortable(TFloydSteinbergDitherer::TRow &row) {
  if (row.Direction > 0)
    RunRow<1>(row);
  else
    RunRow<-1>(row);
}

} // namespace

void TFloydSteinbergDitherer::DitherLine(const uint8_t *pixels, int step, uint8_t *indices) {
  TRow row{pixels, step, indices, FWidth, FColumn, FDirection, FErrors.data() + FPosition, {}, {}, {}, &FLookup};
  for (size_t c = 0; c < 3; ++c) {
    row.Current[c] = FChannels[c].Current;
    row.Below[c] = FChannels[c].Below;
    row.BelowPrevious[c] = FChannels[c].BelowPrevious;
  }
  RunRowPortable(row);
  FColumn = row.Column;
  FPosition = int(row.Errors - FErrors.data());
  for (size_t c = 0; c < 3; ++c) {
    FChannels[c].Current = row.Current[c];
    FChannels[c].Below = row.Below[c];
    FChannels[c].BelowPrevious = row.BelowPrevious[c];
  }
  NextLine();
}
