#include "gif/GIFTemporalDenoise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace {
// The local mean is taken over the pixels at most this far in x and in y,
// weighted 1 4 6 4 1 in each direction: a filter that takes no frequency
// negatively, so following the local part never amplifies an error of the
// means (a plain box would, and the means would wander off).
constexpr int kReach = 2;
constexpr int32_t kTap[2 * kReach + 1] = {1, 4, 6, 4, 1};
// Values kept per pixel of the scratch rows: the change of each channel
// and 1 where the pixel counts for the local mean.
constexpr int kLanes = 4;
// The noise level: a pixel counts as flat where its mean changes by at most
// kFlat levels to the next pixel right and below; the limit is kTimes the
// median change of flat pixels, at least 1 level. Above kMovingMedian
// (quarter levels) the scene moves too much for that to tell noise.
constexpr int kFlat = 3, kTimes = 6, kMovingMedian = 32;
// Frames whose changes go with the frame before's more than this are not
// denoised (see Begin).
constexpr double kNoiseCorrelation = -0.3;

// a / b for 1 <= b <= 256 and |a| < 2^24, rounded toward zero as the
// division is, by a multiplication with a table of ceil(2^32 / b), which
// is exact in that range.
int32_t Divide(int32_t a, int32_t b) {
  static const std::array<uint64_t, 257> inverse = [] {
    std::array<uint64_t, 257> t{};
    for (uint64_t i = 1; i < t.size(); ++i) t[i] = ((uint64_t(1) << 32) + i - 1) / i;
    return t;
  }();
  const uint64_t magnitude = uint64_t(a < 0 ? -int64_t(a) : a) * inverse[size_t(b)] >> 32;
  return a < 0 ? -int32_t(magnitude) : int32_t(magnitude);
}

} // namespace

TTemporalDenoiser::TTemporalDenoiser(int noise, int frames)
    : FNoise(std::clamp(noise, 0, 255)), FFrames(std::clamp(frames, 1, 255)) {}

void TTemporalDenoiser::Begin(const TRGBPicture &source, int workers) {
  const int width = source.Width, height = source.Height;
  if (width != FWidth || height != FHeight) {
    FWidth = width;
    FHeight = height;
    FFirst = true;
  }
  const size_t pixels = size_t(width) * size_t(height);
  FMean.resize(pixels * 3);
  FNext.resize(pixels * 3);
  FCount.resize(pixels);
  FScratch.resize(size_t(std::max(workers, 1)));
  FLimit = FNoise;
  // The changes of green on a grid of every 4th pixel of every 4th row,
  // and how they go with the changes of the frame before: noise that comes
  // and goes changes back (a correlation near -1/2), motion and fades go
  // on in the same direction.
  double together = 0, now = 0, before = 0;
  size_t g = 0;
  const bool known = FGrid.size() == size_t((height + 3) / 4) * size_t((width + 3) / 4);
  FGrid.resize(size_t((height + 3) / 4) * size_t((width + 3) / 4));
  FGridChange.resize(FGrid.size());
  for (int y = 0; y < height; y += 4)
    for (int x = 0; x < width; x += 4, ++g) {
      const uint8_t green = source.At(x, y)[1];
      const int change = known ? int(green) - int(FGrid[g]) : 0;
      together += double(change) * FGridChange[g];
      now += double(change) * change;
      before += double(FGridChange[g]) * FGridChange[g];
      FGrid[g] = green;
      FGridChange[g] = int16_t(change);
    }
  FCorrelation = now > 0 && before > 0 ? together / std::sqrt(now * before) : 0;
  if (FFirst || !Active()) return;
  // The noise level: the median change of pixels whose mean is flat around
  // them (where motion changes nothing), on a grid of every 4th pixel.
  // In quarter levels.
  std::vector<uint32_t> histogram(1024, 0);
  uint32_t flat = 0;
  const size_t w = size_t(width);
  for (int y = 0; y + 1 < height; y += 4)
    for (int x = 0; x + 1 < width; x += 4) {
      const size_t i = (size_t(y) * w + size_t(x)) * 3;
      int slope = 0, change = 0;
      for (int c = 0; c < 3; ++c) {
        const int m = FMean[i + size_t(c)];
        slope = std::max(slope, std::abs(FMean[i + 3 + size_t(c)] - m) + std::abs(FMean[i + w * 3 + size_t(c)] - m));
        change = std::max(change, std::abs((int(source.Pixels[i + size_t(c)]) << 8) - m));
      }
      if (slope > kFlat << 8) continue;
      ++histogram[size_t(std::min(1023, (change + 32) >> 6))];
      ++flat;
    }
  uint32_t seen = 0;
  int median = 0;
  while (median < 1023 && (seen += histogram[size_t(median)]) * 2 < flat) ++median;
  FLimit = flat ? std::clamp((kTimes * median + 2) / 4, 1, FNoise) : FNoise;
  if (median > kMovingMedian || FCorrelation > kNoiseCorrelation) FLimit = 0;
}

void TTemporalDenoiser::Rows(const TRGBPicture &source, int top, int bottom, TRGBPicture &out, int worker) {
  const size_t w = size_t(FWidth);
  // The first frame, or one not denoised: shown as it is, the means start
  // from it.
  if (FFirst || FLimit == 0) {
    for (int y = top; y < bottom; ++y) {
      const uint8_t *s = source.At(0, y);
      std::copy_n(s, w * 3, out.Pixels.data() + size_t(y) * w * 3);
      uint16_t *next = &FNext[size_t(y) * w * 3];
      for (size_t i = 0; i < w * 3; ++i) next[i] = uint16_t(s[i] << 8);
      std::fill_n(&FCount[size_t(y) * w], w, uint8_t(1));
    }
    return;
  }
  const int limit = FLimit << 8;
  const int first = std::max(0, top - kReach), last = std::min(FHeight, bottom + kReach); // rows first..last-1
  TScratch &scratch = FScratch[size_t(worker)];
  const size_t rowLanes = w * kLanes;
  scratch.Change.resize(size_t(last - first) * rowLanes);
  scratch.Across.resize(scratch.Change.size());
  // The change of each pixel from its mean. A row whose pixels are all at
  // their means (a still picture, once settled) keeps them whatever the
  // rows around do.
  scratch.Settled.assign(size_t(last - first), 1);
  for (int y = first; y < last; ++y) {
    const uint8_t *s = source.At(0, y);
    const uint16_t *mean = &FMean[size_t(y) * w * 3];
    int32_t *change = &scratch.Change[size_t(y - first) * rowLanes];
    int32_t moved = 0;
    for (size_t x = 0; x < w; ++x) {
      int32_t *d = change + x * kLanes;
      bool near = true;
      for (int c = 0; c < 3; ++c) {
        d[c] = (int32_t(s[x * 3 + size_t(c)]) << 8) - mean[x * 3 + size_t(c)];
        moved |= d[c];
        near = near && std::abs(d[c]) <= limit;
      }
      if (!near) d[0] = d[1] = d[2] = 0;
      d[3] = near;
    }
    scratch.Settled[size_t(y - first)] = moved == 0;
  }
  // The sums across of the rows that an unsettled row takes its local mean
  // from.
  for (int y = first; y < last; ++y) {
    bool needed = false;
    for (int r = std::max(top, y - kReach); r <= std::min(bottom - 1, y + kReach); ++r)
      needed = needed || !scratch.Settled[size_t(r - first)];
    if (!needed) continue;
    const int32_t *change = &scratch.Change[size_t(y - first) * rowLanes];
    // (Inside the row the sums run over the lanes in one flat loop, which
    // the compiler vectorises; at the row's ends the pixels past it are
    // left out.)
    int32_t *across = &scratch.Across[size_t(y - first) * rowLanes];
    const size_t edge = std::min(w, size_t(kReach));
    for (size_t x = 0; x < w; ++x) {
      if (x == edge && w > 2 * size_t(kReach)) x = w - size_t(kReach);
      const size_t from = x >= size_t(kReach) ? x - size_t(kReach) : 0, to = std::min(w - 1, x + size_t(kReach));
      for (int k = 0; k < kLanes; ++k) {
        int32_t sum = 0;
        for (size_t i = from; i <= to; ++i) sum += kTap[i + size_t(kReach) - x] * change[i * kLanes + size_t(k)];
        across[x * kLanes + size_t(k)] = sum;
      }
    }
    constexpr size_t kStep = kLanes;
    for (size_t j = size_t(kReach) * kStep; j + size_t(kReach) * kStep < rowLanes; ++j)
      across[j] = change[j - 2 * kStep] + 4 * change[j - kStep] + 6 * change[j] + 4 * change[j + kStep] + change[j + 2 * kStep];
  }
  scratch.Down.resize(rowLanes);
  for (int y = top; y < bottom; ++y) {
    const int from = std::max(first, y - kReach), to = std::min(last - 1, y + kReach);
    const uint8_t *s = source.At(0, y);
    const uint16_t *mean = &FMean[size_t(y) * w * 3];
    uint16_t *next = &FNext[size_t(y) * w * 3];
    uint8_t *count = &FCount[size_t(y) * w];
    uint8_t *o = out.Pixels.data() + size_t(y) * w * 3;
    if (scratch.Settled[size_t(y - first)]) {
      std::copy_n(s, w * 3, o);
      std::copy_n(mean, w * 3, next);
      for (size_t x = 0; x < w; ++x) count[x] = uint8_t(std::min(int(count[x]) + 1, FFrames));
      continue;
    }
    const int32_t *change = &scratch.Change[size_t(y - first) * rowLanes];
    // The sums down the rows around (those past the picture left out).
    int32_t *down = scratch.Down.data();
    std::fill_n(down, rowLanes, 0);
    for (int r = from; r <= to; ++r) {
      const int32_t tap = kTap[r + kReach - y];
      const int32_t *a = &scratch.Across[size_t(r - first) * rowLanes];
      for (size_t j = 0; j < rowLanes; ++j) down[j] += tap * a[j];
    }
    for (size_t x = 0; x < w; ++x) {
      const int32_t *d = change + x * kLanes;
      if (!d[3]) {
        // Moved by more than noise: the new colour at once.
        for (int c = 0; c < 3; ++c) {
          next[x * 3 + size_t(c)] = uint16_t(s[x * 3 + size_t(c)] << 8);
          o[x * 3 + size_t(c)] = s[x * 3 + size_t(c)];
        }
        count[x] = 1;
        continue;
      }
      const int32_t *sum = down + x * kLanes;
      const int n = std::min(int(count[x]) + 1, FFrames);
      count[x] = uint8_t(n);
      for (int c = 0; c < 3; ++c) {
        // The local part at once, the rest as one of n samples (sum[3] > 0:
        // the pixel itself counts).
        // (Never more than the pixel's own change, nor against it: a still
        // pixel beside a region that changes stays still.)
        const int32_t local = std::clamp(Divide(sum[c], sum[3]), std::min(0, d[c]), std::max(0, d[c]));
        const int32_t value = std::clamp(int32_t(mean[x * 3 + size_t(c)]) + local + Divide(d[c] - local, n), 0, 255 << 8);
        next[x * 3 + size_t(c)] = uint16_t(value);
        o[x * 3 + size_t(c)] = uint8_t((value + 128) >> 8);
      }
    }
  }
}

void TTemporalDenoiser::End() {
  FMean.swap(FNext);
  FFirst = false;
}
