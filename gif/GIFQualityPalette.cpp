#include "gif/GIFQualityPalette.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <stdexcept>

#include "gif/GIFPaletteLookup.h"
#include "gif/GIFRGBPicture.h"

TColorHistogram::TColorHistogram(int bits)
    : FBits(std::clamp(bits, 5, 6)), FCount(size_t(1) << 3 * FBits), FSum(FCount.size() * 3) {}

void TColorHistogram::Clear() {
  for (const uint32_t cell : FTouched) {
    FCount[cell] = 0;
    std::fill_n(&FSum[size_t(cell) * 3], 3, 0u);
  }
  FTouched.clear();
  FPixels = 0;
}

void TColorHistogram::AddPicture(const TRGBPicture &picture, int step) {
  step = std::max(step, 1);
  const int shift = 8 - FBits;
  for (int y = 0; y < picture.Height; y += step) {
    const uint8_t *p = picture.At(0, y);
    for (int x = 0; x < picture.Width; x += step, p += 3 * step) {
      const size_t cell = size_t(p[0] >> shift) << 2 * FBits | size_t(p[1] >> shift) << FBits | size_t(p[2] >> shift);
      if (FCount[cell]++ == 0) FTouched.push_back(uint32_t(cell));
      FSum[cell * 3] += p[0];
      FSum[cell * 3 + 1] += p[1];
      FSum[cell * 3 + 2] += p[2];
      ++FPixels;
    }
  }
}

void TColorHistogram::AddErrors(const TRGBPicture &picture, const std::vector<uint8_t> &shown) {
  const int shift = 8 - FBits;
  const uint8_t *p = picture.Pixels.data(), *s = shown.data();
  const size_t pixels = size_t(picture.Width) * size_t(picture.Height);
  for (size_t i = 0; i < pixels; ++i, p += 3, s += 3) {
    const uint32_t weight = uint32_t(std::min(4095, WeightedDistance(p[0], p[1], p[2], s[0], s[1], s[2])));
    if (weight == 0) continue;
    const size_t cell = size_t(p[0] >> shift) << 2 * FBits | size_t(p[1] >> shift) << FBits | size_t(p[2] >> shift);
    if (FCount[cell] == 0) FTouched.push_back(uint32_t(cell));
    FCount[cell] += weight;
    FSum[cell * 3] += uint64_t(weight) * p[0];
    FSum[cell * 3 + 1] += uint64_t(weight) * p[1];
    FSum[cell * 3 + 2] += uint64_t(weight) * p[2];
    FPixels += weight;
  }
}

void TColorHistogram::Add(const TColorHistogram &other) {
  if (other.FBits != FBits) throw std::invalid_argument("Histograms of different cells cannot be added");
  for (size_t i = 0; i < FCount.size(); ++i) {
    if (FCount[i] == 0 && other.FCount[i] != 0) FTouched.push_back(uint32_t(i));
    FCount[i] += other.FCount[i];
  }
  for (size_t i = 0; i < FSum.size(); ++i) FSum[i] += other.FSum[i];
  FPixels += other.FPixels;
}

std::vector<TColorSample> TColorHistogram::Samples() const {
  std::vector<uint32_t> cells = FTouched;
  std::sort(cells.begin(), cells.end());
  std::vector<TColorSample> samples;
  samples.reserve(cells.size());
  for (const uint32_t cell : cells) {
    const uint32_t n = FCount[cell];
    samples.push_back({float(double(FSum[cell * 3]) / n), float(double(FSum[cell * 3 + 1]) / n),
                       float(double(FSum[cell * 3 + 2]) / n), float(n)});
  }
  return samples;
}

namespace {

// Points of a chunk of the k-means work.
constexpr size_t kChunk = 2048;

// A point of the weighted space: each channel scaled by the square root of
// its weight, so that plain squared distances are the weighted ones.
struct TPoint {
  float V[3];
  float Weight;
  uint32_t Rank; // in the order of the coordinates
};

const float kScale[3] = {std::sqrt(float(kWeightRed)), std::sqrt(float(kWeightGreen)), std::sqrt(float(kWeightBlue))};

float Distance(const float a[3], const float b[3]) {
  const float d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

// A box of median cut: a range of the points, its weighted mean and squared
// error, and the axis of its largest spread.
struct TBox {
  size_t Begin, End;
  double Mean[3];
  double Error;
  int Axis;
};

TBox MakeBox(const std::vector<TPoint> &points, size_t begin, size_t end) {
  TBox box{begin, end, {0, 0, 0}, 0, 0};
  double weight = 0, sum[3] = {0, 0, 0}, squares[3] = {0, 0, 0};
  for (size_t i = begin; i < end; ++i) {
    const TPoint &p = points[i];
    weight += p.Weight;
    for (int c = 0; c < 3; ++c) {
      sum[c] += double(p.Weight) * p.V[c];
      squares[c] += double(p.Weight) * p.V[c] * p.V[c];
    }
  }
  double spread = -1;
  for (int c = 0; c < 3; ++c) {
    box.Mean[c] = weight > 0 ? sum[c] / weight : 0;
    const double variance = weight > 0 ? std::max(0.0, squares[c] - sum[c] * box.Mean[c]) : 0;
    box.Error += variance;
    if (variance > spread) {
      spread = variance;
      box.Axis = c;
    }
  }
  return box;
}

// Orders points along an axis, ties by rank (so by all coordinates).
bool Before(const TPoint &a, const TPoint &b, int axis) {
  return a.V[axis] != b.V[axis] ? a.V[axis] < b.V[axis] : a.Rank < b.Rank;
}

// Moves the points of [begin, end) so that those that come first along the
// axis up to the weighted median (the first point, in that order, at which
// the running weight reaches half the total) come first, and returns where
// the rest begins (at least one point on each side). Works as a selection
// (a partition around a pivot, then on in the side that holds the median),
// not a sort: the order within each side is left as it falls.
size_t SplitAtWeightedMedian(std::vector<TPoint> &points, size_t begin, size_t end, int axis) {
  double total = 0;
  for (size_t i = begin; i < end; ++i) total += points[i].Weight;
  const double half = total / 2;
  double before = 0; // the weight of the points left of lo, all of them first
  size_t lo = begin, hi = end, median = end - 1;
  const auto at = [&](size_t i) { return points.begin() + long(i); };
  while (hi - lo > 16) {
    // The median of three as pivot, moved to lo.
    const size_t mid = lo + (hi - lo) / 2;
    size_t pivot = lo;
    const TPoint &a = points[lo], &b = points[mid], &c = points[hi - 1];
    if (Before(a, b, axis) != Before(a, c, axis)) pivot = lo;
    else if (Before(b, a, axis) != Before(b, c, axis)) pivot = mid;
    else pivot = hi - 1;
    std::swap(points[lo], points[pivot]);
    const TPoint p = points[lo];
    const size_t m = size_t(std::partition(at(lo + 1), at(hi), [&](const TPoint &q) { return Before(q, p, axis); }) -
                            points.begin());
    // Those before the pivot, then the pivot.
    std::swap(points[lo], points[m - 1]);
    double weight = 0;
    for (size_t i = lo; i + 1 < m; ++i) weight += points[i].Weight;
    if (before + weight >= half) {
      hi = m - 1;
    } else if (before + weight + p.Weight >= half) {
      median = m - 1;
      lo = hi = m; // found
      break;
    } else {
      before += weight + p.Weight;
      lo = m;
    }
  }
  if (lo < hi) {
    std::sort(at(lo), at(hi), [axis](const TPoint &x, const TPoint &y) { return Before(x, y, axis); });
    for (size_t i = lo; i < hi; ++i) {
      before += points[i].Weight;
      if (before >= half) {
        median = i;
        break;
      }
    }
  }
  return std::clamp(median + 1, begin + 1, end - 1);
}

TGIFColor ColorOf(const float v[3]) {
  auto channel = [&](int c) { return uint8_t(std::clamp(std::lround(v[c] / kScale[c]), 0l, 255l)); };
  return {channel(0), channel(1), channel(2)};
}

} // namespace

std::vector<TGIFColor> BuildQualityPalette(const std::vector<TColorSample> &samples, int maxColors, int rounds,
                                           const TParallelFor &parallel) {
  maxColors = std::clamp(maxColors, 1, 256);
  std::vector<TPoint> points;
  points.reserve(samples.size());
  for (const TColorSample &s : samples)
    if (s.Weight > 0) points.push_back({{s.Red * kScale[0], s.Green * kScale[1], s.Blue * kScale[2]}, s.Weight, 0});
  if (points.empty()) return {};
  // Ranks in the order of the coordinates (then the weight): sorting by one
  // coordinate with ties by rank orders ties by all coordinates.
  std::sort(points.begin(), points.end(), [](const TPoint &a, const TPoint &b) {
    for (int c = 0; c < 3; ++c)
      if (a.V[c] != b.V[c]) return a.V[c] < b.V[c];
    return a.Weight < b.Weight;
  });
  for (size_t i = 0; i < points.size(); ++i) points[i].Rank = uint32_t(i);


  // Median cut: split the box of the largest squared error at the weighted
  // median of its widest axis until there are enough boxes.
  std::vector<TBox> boxes{MakeBox(points, 0, points.size())};
  while (int(boxes.size()) < maxColors) {
    size_t pick = boxes.size();
    for (size_t i = 0; i < boxes.size(); ++i)
      if (boxes[i].End - boxes[i].Begin > 1 && boxes[i].Error > 0 &&
          (pick == boxes.size() || boxes[i].Error > boxes[pick].Error))
        pick = i;
    if (pick == boxes.size()) break;
    const TBox box = boxes[pick];
    const int axis = box.Axis;
    const size_t split = SplitAtWeightedMedian(points, box.Begin, box.End, axis);
    boxes[pick] = MakeBox(points, box.Begin, split);
    boxes.push_back(MakeBox(points, split, box.End));
  }

  std::vector<std::array<float, 3>> centres(boxes.size());
  for (size_t k = 0; k < boxes.size(); ++k)
    for (int c = 0; c < 3; ++c) centres[k][size_t(c)] = float(boxes[k].Mean[c]);

  // k-means: every point to its nearest centre, every centre to the
  // weighted mean of its points (a centre without points stays). The
  // nearest centre is found as a scan of all of them would (the lowest
  // index of the nearest), but walking outwards along one axis from the
  // point's own place and stopping where that axis alone is farther than
  // the best so far; the point's last centre gives the first bound.
  std::vector<uint32_t> assigned(points.size());
  for (size_t k = 0; k < boxes.size(); ++k)
    for (size_t i = boxes[k].Begin; i < boxes[k].End; ++i) assigned[i] = uint32_t(k);
  std::vector<double> sums(centres.size() * 4);
  std::vector<uint32_t> order(centres.size());
  std::vector<float> along(centres.size()), keep(centres.size());
  for (int round = 0; round < rounds; ++round) {
    // The axis along which the centres spread most.
    int axis = 0;
    float widest = -1;
    for (int c = 0; c < 3; ++c) {
      float low = FLT_MAX, high = -FLT_MAX;
      for (const auto &centre : centres) {
        low = std::min(low, centre[size_t(c)]);
        high = std::max(high, centre[size_t(c)]);
      }
      if (high - low > widest) {
        widest = high - low;
        axis = c;
      }
    }
    for (size_t k = 0; k < order.size(); ++k) order[k] = uint32_t(k);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return centres[a][size_t(axis)] != centres[b][size_t(axis)] ? centres[a][size_t(axis)] < centres[b][size_t(axis)]
                                                                  : a < b;
    });
    for (size_t j = 0; j < order.size(); ++j) along[j] = centres[order[j]][size_t(axis)];
    // Per centre, the squared distance to the nearest other centre: a point
    // nearer to its centre than half that is nearer to it than to any other
    // (by the triangle inequality), and keeps it without a search (with a
    // margin far above the rounding of the distances).
    for (size_t k = 0; k < centres.size(); ++k) {
      float gap = FLT_MAX;
      for (size_t j = 0; j < centres.size(); ++j)
        if (j != k) gap = std::min(gap, Distance(centres[k].data(), centres[j].data()));
      keep[k] = gap * (1 - 1e-5f) / 4;
    }
    // The nearest centres, in chunks of points (on several threads when
    // given), then the sums in the points' order.
    const long count = long(order.size());
    const int chunks = int((points.size() + kChunk - 1) / kChunk);
    const auto assign = [&](int chunk) {
      const size_t first = size_t(chunk) * kChunk, last = std::min(points.size(), first + kChunk);
      for (size_t i = first; i < last; ++i) {
        const TPoint &p = points[i];
        uint32_t nearest = assigned[i];
        float best = Distance(p.V, centres[nearest].data());
        if (best < keep[nearest]) continue;
        auto consider = [&](long j) {
          const float dx = along[size_t(j)] - p.V[axis];
          if (dx * dx > best) return false;
          const uint32_t k = order[size_t(j)];
          const float d = Distance(p.V, centres[k].data());
          if (d < best || (d == best && k < nearest)) {
            best = d;
            nearest = k;
          }
          return true;
        };
        const long start = long(std::lower_bound(along.begin(), along.end(), p.V[axis]) - along.begin());
        for (long j = start; j < count && consider(j); ++j) {
        }
        for (long j = start - 1; j >= 0 && consider(j); --j) {
        }
        assigned[i] = nearest;
      }
    };
    if (parallel) parallel(chunks, assign);
    else
      for (int chunk = 0; chunk < chunks; ++chunk) assign(chunk);
    std::fill(sums.begin(), sums.end(), 0.0);
    for (size_t i = 0; i < points.size(); ++i) {
      const TPoint &p = points[i];
      double *s = &sums[size_t(assigned[i]) * 4];
      for (int c = 0; c < 3; ++c) s[c] += double(p.Weight) * p.V[c];
      s[3] += p.Weight;
    }
    for (size_t k = 0; k < centres.size(); ++k)
      if (sums[k * 4 + 3] > 0)
        for (int c = 0; c < 3; ++c) centres[k][size_t(c)] = float(sums[k * 4 + size_t(c)] / sums[k * 4 + 3]);
  }

  std::vector<TGIFColor> palette;
  for (const auto &centre : centres) {
    const TGIFColor color = ColorOf(centre.data());
    if (std::find(palette.begin(), palette.end(), color) == palette.end()) palette.push_back(color);
  }
  return palette;
}

double PaletteError(const std::vector<TColorSample> &samples, TPaletteLookup &lookup) {
  double error = 0, weight = 0;
  const std::vector<TGIFColor> &palette = lookup.Palette();
  for (const TColorSample &s : samples) {
    const int r = int(s.Red + 0.5f), g = int(s.Green + 0.5f), b = int(s.Blue + 0.5f);
    const TGIFColor c = palette[lookup.Nearest(r, g, b)];
    error += double(s.Weight) * WeightedDistance(r, g, b, c.Red, c.Green, c.Blue);
    weight += s.Weight;
  }
  return weight > 0 ? error / weight : 0;
}
