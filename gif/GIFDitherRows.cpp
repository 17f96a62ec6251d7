// Serpentine Floyd-Steinberg over several pictures at once. The pixels of
// one picture form a chain (each one waits for the error of the one before
// it, and for the nearest-colour search that decides it), so one picture
// keeps a processor core mostly waiting; the row loop takes a pixel of each
// of up to four pictures in turn, and their chains run side by side.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <climits>
#include <iterator>
#include <cstdint>
#include <vector>

#include "gif/GIFDither.h"
#include "gif/GIFKernels.h"
#include "gif/GIFNearest.h"
#include "platform/Bitmap.h"

namespace {

// One picture's row in the loop.
struct TDitherLane {
  const uint32_t *Staged;         // the row's pixels as blue | green << 8 | red << 16
  uint8_t *Indices;               // the row's indices
  std::array<int32_t, 4> *Errors; // width + 2 entries: blue, green, red, 0
  TColorLookup *Lookup;
};

constexpr int kMostTogether = 4;

} // namespace

#ifdef __clang__
#pragma clang attribute push(__attribute__((target("sse4.1"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse4.1")
#endif
#define VANTACEL_DITHER_PEXT 0
namespace sse41 {
namespace {
#include "gif/GIFDitherRows.inc"
} // namespace
} // namespace sse41
#undef VANTACEL_DITHER_PEXT
#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2,bmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi2")
#endif
#define VANTACEL_DITHER_PEXT 1
namespace avx2 {
namespace {
#include "gif/GIFDitherRows.inc"
} // namespace
} // namespace avx2
#undef VANTACEL_DITHER_PEXT
#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace {

template <int K> void DitherTogether(const TDitherJob *jobs, bool avx2) {
  const TBitmap &first = *jobs[0].Picture;
  const int width = first.Width(), height = first.Height();
  const int step = first.PixelFormat() == TPixelFormat::pf32bit ? 4 : 3;
  std::vector<uint32_t> staged(size_t(width) * K);
  std::vector<std::array<int32_t, 4>> errors(size_t(width + 2) * K);
  TDitherLane lanes[K];
  for (int k = 0; k < K; ++k)
    lanes[k] = {staged.data() + size_t(k) * size_t(width), nullptr, errors.data() + size_t(k) * size_t(width + 2),
                jobs[k].Lookup};
  for (int y = 0; y < height; ++y) {
    for (int k = 0; k < K; ++k) {
      const uint8_t *p = jobs[k].Picture->ScanLine(y);
      uint32_t *s = staged.data() + size_t(k) * size_t(width);
      avx2 ? avx2::StageRow(p, step, s, width) : sse41::StageRow(p, step, s, width);
      lanes[k].Indices = jobs[k].Indices + size_t(y) * size_t(width);
    }
    const bool forward = y % 2 == 0;
    if (avx2)
      forward ? avx2::RunRows<K, 1>(lanes, width) : avx2::RunRows<K, -1>(lanes, width);
    else
      forward ? sse41::RunRows<K, 1>(lanes, width) : sse41::RunRows<K, -1>(lanes, width);
  }
}

} // namespace

void DitherFloydSteinberg(std::span<const TDitherJob> jobs) {
  const TKernelSet set = ActiveKernelSet();
  if (set == TKernelSet::ksPortable || jobs.empty()) {
    for (const TDitherJob &job : jobs) {
      const TBitmap &picture = *job.Picture;
      const int step = picture.PixelFormat() == TPixelFormat::pf32bit ? 4 : 3;
      TFloydSteinbergDitherer ditherer(picture.Width(), *job.Lookup);
      for (int y = 0; y < picture.Height(); ++y)
        ditherer.DitherLine(picture.ScanLine(y), step, job.Indices + size_t(y) * size_t(picture.Width()));
    }
    return;
  }
  const bool avx2 = set == TKernelSet::ksAvx2;
  // Pictures of one size and pixel format go together, in their order.
  std::vector<TDitherJob> rest(jobs.begin(), jobs.end()), group;
  while (!rest.empty()) {
    const TBitmap &first = *rest.front().Picture;
    auto alike = [&](const TDitherJob &job) {
      return job.Picture->Width() == first.Width() && job.Picture->Height() == first.Height() &&
             (job.Picture->PixelFormat() == TPixelFormat::pf32bit) == (first.PixelFormat() == TPixelFormat::pf32bit);
    };
    group.clear();
    std::copy_if(rest.begin(), rest.end(), std::back_inserter(group), alike);
    rest.erase(std::remove_if(rest.begin(), rest.end(), alike), rest.end());
    for (size_t i = 0; i < group.size();) {
      const size_t n = std::min<size_t>(group.size() - i, kMostTogether);
      switch (n) {
      case 1: DitherTogether<1>(group.data() + i, avx2); break;
      case 2: DitherTogether<2>(group.data() + i, avx2); break;
      case 3: DitherTogether<3>(group.data() + i, avx2); break;
      default: DitherTogether<4>(group.data() + i, avx2); break;
      }
      i += n;
    }
  }
}
