// Speed of the per-frame GIF work on one core, in megapixels per second:
// colour reduction as a conversion runs it (mode 8: octree palette and
// serpentine Floyd-Steinberg, four frames at a time as the reduction pool's
// workers take them), one frame alone, its two halves apart, and LZW
// encoding of the reduced frames (also letterboxed, with long runs of one
// index); the vector code on each instruction set
// the processor offers. Pictures: 640x480 frames of the test-media pattern
// with moving shapes, and frames decoded from the generated H.264 file.
#include <benchmark/benchmark.h>

#include "bench/BenchFrames.h"
#include "gif/GIFColorLookup.h"
#include "gif/GIFColorReduction.h"
#include "gif/GIFDither.h"
#include "gif/GIFKernels.h"
#include "gif/GIFStream.h"
#include "gif/GIFLZW.h"

#include <memory>
#include <string>

namespace {

constexpr int kWidth = 640, kHeight = 480, kFrames = 8;

const std::vector<TBitmap> &Frames(int source) {
  static const std::vector<TBitmap> pattern = PatternFrames(kWidth, kHeight, kFrames);
  static const std::vector<TBitmap> decoded = DecodedFrames(kFrames);
  return source == 0 ? pattern : decoded;
}

const char *SourceName(int source) { return source == 0 ? "pattern" : "h264"; }


// Chooses the instruction set of argument `arg` (0 portable, then the
// better ones; past the best, the best) and names it in the label.
void UseKernelSet(benchmark::State &state, int source, int arg) {
  const std::vector<TKernelSet> &sets = SupportedKernelSets();
  const TKernelSet set = sets[std::min(size_t(arg), sets.size() - 1)];
  SetActiveKernelSet(set);
  state.SetLabel(std::string(SourceName(source)) + " " + KernelSetName(set));
}

constexpr int kTogether = 4;

// As the pool's workers reduce: four frames per batch.
void BM_ColorReduction(benchmark::State &state) {
  const std::vector<TBitmap> &frames = Frames(int(state.range(0)));
  UseKernelSet(state, int(state.range(0)), int(state.range(1)));
  size_t n = 0;
  std::vector<TReductionJob> jobs(kTogether);
  for (auto _ : state) {
    for (TReductionJob &job : jobs) job.Picture = &frames[n++ % frames.size()];
    ReduceForGIF(jobs, TColorReduction::rmQuantizeWindows, TDitherMode::dmFloydSteinberg, 8);
    benchmark::DoNotOptimize(jobs.back().Result.Pixels.data());
  }
  SetMegapixelRate(state, double(kWidth) * kHeight * kTogether);
}
BENCHMARK(BM_ColorReduction)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// One frame alone, as TGIFImage::Add reduces it.
void BM_ColorReductionOneFrame(benchmark::State &state) {
  const std::vector<TBitmap> &frames = Frames(int(state.range(0)));
  UseKernelSet(state, int(state.range(0)), 2);
  size_t n = 0;
  for (auto _ : state) {
    TIndexedPicture reduced = ReduceColors(frames[n++ % frames.size()], TColorReduction::rmQuantizeWindows,
                                           TDitherMode::dmFloydSteinberg, 8);
    benchmark::DoNotOptimize(reduced.Pixels.data());
  }
  SetMegapixelRate(state, double(kWidth) * kHeight);
}
BENCHMARK(BM_ColorReductionOneFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_OctreePalette(benchmark::State &state) {
  const std::vector<TBitmap> &frames = Frames(int(state.range(0)));
  state.SetLabel(SourceName(int(state.range(0))));
  size_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(QuantizeWindowsPalette(frames[n++ % frames.size()]));
  SetMegapixelRate(state, double(kWidth) * kHeight);
}
BENCHMARK(BM_OctreePalette)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The mapping alone (lookups built as it goes), of one frame or of four
// together.
void BM_FloydSteinbergMapping(benchmark::State &state) {
  const std::vector<TBitmap> &frames = Frames(int(state.range(0)));
  UseKernelSet(state, int(state.range(0)), int(state.range(1)));
  const size_t together = size_t(state.range(2));
  std::vector<std::vector<TGIFColor>> palettes;
  for (const TBitmap &frame : frames) palettes.push_back(QuantizeWindowsPalette(frame));
  std::vector<std::vector<uint8_t>> indices(together, std::vector<uint8_t>(size_t(kWidth) * kHeight));
  size_t n = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<TColorLookup>> lookups;
    std::vector<TDitherJob> jobs;
    for (size_t k = 0; k < together; ++k, ++n) {
      lookups.push_back(std::make_unique<TColorLookup>(palettes[n % frames.size()]));
      jobs.push_back({&frames[n % frames.size()], lookups.back().get(), indices[k].data()});
    }
    DitherFloydSteinberg(jobs);
    benchmark::DoNotOptimize(indices.back().data());
  }
  SetMegapixelRate(state, double(kWidth) * kHeight * double(together));
}
BENCHMARK(BM_FloydSteinbergMapping)->ArgsProduct({{0, 1}, {0, 1, 2}, {1, 4}})->Unit(benchmark::kMillisecond);

// Second argument 1: the frames letterboxed, black bars over the top and
// bottom eighths, as films often are: long runs of index 0 (black, the
// first colour of the reduction's static ones).
void BM_LZWEncode(benchmark::State &state) {
  const std::vector<TBitmap> &frames = Frames(int(state.range(0)));
  const bool letterboxed = state.range(1) != 0;
  state.SetLabel(std::string(SourceName(int(state.range(0)))) + (letterboxed ? ", letterboxed" : ""));
  std::vector<TIndexedPicture> reduced;
  for (TBitmap frame : frames) {
    if (letterboxed) {
      frame.FillRect({0, 0, kWidth, kHeight / 8}, RGBColor(0, 0, 0));
      frame.FillRect({0, kHeight - kHeight / 8, kWidth, kHeight}, RGBColor(0, 0, 0));
    }
    reduced.push_back(ReduceColors(frame, TColorReduction::rmQuantizeWindows, TDitherMode::dmFloydSteinberg, 8));
  }
  TLZWEncoder encoder;
  size_t n = 0, bytes = 0;
  for (auto _ : state) {
    const TIndexedPicture &picture = reduced[n++ % reduced.size()];
    TGIFMemoryStream stream;
    encoder.Encode(stream, picture.Pixels.data(), kWidth, kHeight, false, 8, 256);
    bytes += stream.Bytes().size();
    benchmark::DoNotOptimize(stream.Bytes().data());
  }
  SetMegapixelRate(state, double(kWidth) * kHeight);
  state.counters["bytes/frame"] = double(bytes) / double(state.iterations());
}
BENCHMARK(BM_LZWEncode)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
