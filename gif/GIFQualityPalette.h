#pragma once
// The palette of the quality path: colours gathered from pictures into a
// histogram of 5 or 6 bits a channel (each cell keeps the sum of its
// colours, so its mean is exact), then median cut refined by a few k-means rounds. All
// distances are weighted (green counts most, blue least), the weights of
// TPaletteLookup, so the palette is chosen with the measure the mapping uses.
#include <cstdint>
#include <functional>
#include <vector>

#include "gif/GIFTypes.h"

struct TRGBPicture;
class TPaletteLookup;

// Channel weights of every colour distance of the quality path.
inline constexpr int kWeightRed = 1, kWeightGreen = 1, kWeightBlue = 1;

inline int WeightedDistance(int r1, int g1, int b1, int r2, int g2, int b2) {
  const int dr = r1 - r2, dg = g1 - g2, db = b1 - b2;
  return kWeightRed * dr * dr + kWeightGreen * dg * dg + kWeightBlue * db * db;
}
inline int WeightedDistance(TGIFColor a, TGIFColor b) {
  return WeightedDistance(a.Red, a.Green, a.Blue, b.Red, b.Green, b.Blue);
}

// One cell of a histogram: how many pixels, and the mean of their colours.
struct TColorSample {
  float Red = 0, Green = 0, Blue = 0;
  float Weight = 0;
};

class TColorHistogram {
public:
  // bits: 5 (a quick look) or 6 (for a palette) a channel.
  explicit TColorHistogram(int bits = 5);
  // Counts every step-th pixel of every step-th row (step 1: every pixel).
  void AddPicture(const TRGBPicture &picture, int step);
  // Counts every pixel with the weight of how badly `shown` (a picture of
  // the same size, red, green, blue) shows it: its weighted squared
  // distance, at most 4095. Pixels shown exactly count nothing.
  void AddErrors(const TRGBPicture &picture, const std::vector<uint8_t> &shown);
  // Adds another histogram's counts.
  void Add(const TColorHistogram &other);
  // Empties the histogram (quickly: only the cells that hold pixels).
  void Clear();
  uint64_t Pixels() const { return FPixels; }
  // The cells that hold pixels, in cell order.
  std::vector<TColorSample> Samples() const;

private:
  int FBits;
  std::vector<uint32_t> FCount;
  std::vector<uint64_t> FSum; // red, green, blue sums per cell
  std::vector<uint32_t> FTouched; // the cells that hold pixels, so Clear is quick
  uint64_t FPixels = 0;
};

// Runs job(0) to job(count-1), on several threads or not; every job on
// its own data.
using TParallelFor = std::function<void(int count, const std::function<void(int)> &job)>;

// At most maxColors colours (1 to 256) that represent the samples: median
// cut on the weighted colour space (the box with the largest squared error
// is split at the weighted median of its widest axis), then `rounds` rounds
// of k-means. Fewer colours when there are fewer distinct samples; none
// for no samples. The same samples always give the same palette, with or
// without `parallel` (which shares out the k-means work).
std::vector<TGIFColor> BuildQualityPalette(const std::vector<TColorSample> &samples, int maxColors, int rounds,
                                           const TParallelFor &parallel = nullptr);

// The mean weighted squared error of the samples when each is shown by the
// colour the lookup gives it.
double PaletteError(const std::vector<TColorSample> &samples, TPaletteLookup &lookup);
