// Speed of the per-frame GIF work on one core, in megapixels per second:
// colour reduction as a conversion runs it (mode 8: octree palette and
// serpentine Floyd-Steinberg), its two halves apart, and LZW encoding of the
// reduced frames. Pictures: 640x480 frames of the test-media pattern with
// moving shapes, and frames decoded from the generated H.264 file.
#include <benchmark/benchmark.h>

#include "bench/BenchFrames.h"
#include "gif/GIFColorReduction.h"
#include "gif/GIFKernels.h"
#include "gif/GIFStream.h"
#include "gif/GIFWriter.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kFrames = 8;

const std::vector<TBitmap> &Frames(int source) {
  static const std::vector<TBitmap> pattern = PatternFrames(kWidth, kHeight, kFrames);
  static const std::vector<TBitmap> decoded = DecodedFrames(kFrames);
  return source == 0 ? pattern : decoded;
}

const char *SourceName(int source) { return source == 0 ? "pattern" : "h264"; }


void BM_ColorReduction(benchmark::State &state) {
  const std::vector<TBitmap> &frames = Frames(int(state.range(0)));
  state.SetLabel(SourceName(int(state.range(0))));
  size_t n = 0;
  for (auto _ : state) {
    TIndexedPicture reduced = ReduceColors(frames[n++ % frames.size()], TColorReduction::rmQuantizeWindows,
                                           TDitherMode::dmFloydSteinberg, 8);
    benchmark::DoNotOptimize(reduced.Pixels.data());
  }
  SetMegapixelRate(state, double(kWidth) * kHeight);
}
BENCHMARK(BM_ColorReduction)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_OctreePalette(benchmark::State &state) {
  const std::vector<TBitmap> &frames = Frames(int(state.range(0)));
  state.SetLabel(SourceName(int(state.range(0))));
  size_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(QuantizeWindowsPalette(frames[n++ % frames.size()]));
  SetMegapixelRate(state, double(kWidth) * kHeight);
}
BENCHMARK(BM_OctreePalette)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FloydSteinbergMapping(benchmark::State &state) {
  const std::vector<TBitmap> &frames = Frames(int(state.range(0)));
  const std::vector<TKernelSet> &sets = SupportedKernelSets();
  const TKernelSet set = sets[std::min(size_t(state.range(1)), sets.size() - 1)];
  SetActiveKernelSet(set);
  state.SetLabel(std::string(SourceName(int(state.range(0)))) + " " + KernelSetName(set));
  std::vector<std::vector<TGIFColor>> palettes;
  for (const TBitmap &frame : frames) palettes.push_back(QuantizeWindowsPalette(frame));
  size_t n = 0;
  for (auto _ : state) {
    const size_t i = n++ % frames.size();
    benchmark::DoNotOptimize(MapToPalette(frames[i], palettes[i], TDitherMode::dmFloydSteinberg));
  }
  SetMegapixelRate(state, double(kWidth) * kHeight);
}
BENCHMARK(BM_FloydSteinbergMapping)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_LZWEncode(benchmark::State &state) {
  const std::vector<TBitmap> &frames = Frames(int(state.range(0)));
  state.SetLabel(SourceName(int(state.range(0))));
  std::vector<TIndexedPicture> reduced;
  for (const TBitmap &frame : frames)
    reduced.push_back(ReduceColors(frame, TColorReduction::rmQuantizeWindows, TDitherMode::dmFloydSteinberg, 8));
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
BENCHMARK(BM_LZWEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
