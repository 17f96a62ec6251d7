// Cost of one append as a conversion makes it, by the number of frames the
// GIF already holds: append a reduced 160x120 frame, then run the
// optimisation calls the options ask for. Colour reduction is left out (the
// frames are reduced beforehand), so the figure is the optimisation's (and,
// for the builder, the coding of the frame it freezes).
#include <benchmark/benchmark.h>

#include "bench/BenchFrames.h"
#include "gif/GIFBuilder.h"
#include "gif/GIFColorReduction.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"

namespace {

constexpr int kWidth = 160, kHeight = 120, kDistinct = 16, kAppends = 50;

// 8-bit pictures, which the GIF takes with their own palette.
const std::vector<TBitmap> &Reduced() {
  static const std::vector<TBitmap> frames = [] {
    std::vector<TBitmap> out;
    for (const TBitmap &frame : PatternFrames(kWidth, kHeight, kDistinct)) {
      const TIndexedPicture picture =
          ReduceColors(frame, TColorReduction::rmQuantizeWindows, TDitherMode::dmFloydSteinberg, 8);
      TBitmap indexed(kWidth, kHeight, TPixelFormat::pf8bit);
      for (size_t i = 0; i < picture.Palette.size(); ++i)
        indexed.Palette()[i] = {picture.Palette[i].Blue, picture.Palette[i].Green, picture.Palette[i].Red, 0};
      for (int y = 0; y < kHeight; ++y)
        std::copy_n(picture.Pixels.data() + size_t(y) * kWidth, kWidth, indexed.ScanLine(y));
      out.push_back(std::move(indexed));
    }
    return out;
  }();
  return frames;
}

enum TOptions { oBoth = 0, oFrames = 1, oColorMap = 2 };
const char *OptionsName(int options) {
  return options == oBoth ? "colormap+frames" : options == oFrames ? "frames" : "colormap";
}

void Optimize(TGIFImage &gif, int options) {
  if (options != oFrames) gif.OptimizeColorMaps();
  if (options != oColorMap) gif.OptimizeFrames(ooCrop | ooMerge);
}

void Append(TGIFImage &gif, int number) {
  gif.Add(Reduced()[size_t(number) % Reduced().size()]);
  if (gif.FrameCount() == 1) gif.Images()[0].AddExtension<TGIFAppExtNSLoop>().SetLoops(0);
}

// Rerunning both passes over the whole GIF after every append. The held
// frames are appended without optimisation and optimised once, which gives
// the same kind of GIF at a cost that does not grow with the square.
void BM_AppendFullRerun(benchmark::State &state) {
  const int held = int(state.range(0)), options = int(state.range(1));
  state.SetLabel(OptionsName(options));
  TGIFImage gif;
  gif.SetColorReduction(TColorReduction::rmQuantizeWindows);
  for (int i = 0; i < held; ++i) Append(gif, i);
  Optimize(gif, options);
  int number = held;
  for (auto _ : state) {
    Append(gif, number++);
    Optimize(gif, options);
  }
  state.counters["frames"] = double(gif.FrameCount());
}

void HeldAndOptions(benchmark::internal::Benchmark *b) {
  for (int options : {oBoth, oFrames, oColorMap})
    for (int held : {10, 100, 1000, 5000}) b->Args({held, options});
  b->Iterations(kAppends)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_AppendFullRerun)->Apply(HeldAndOptions);

// The same appends on the builder a conversion uses, which optimises only
// the frames that can still change and holds the others coded; with
// colour-map optimisation, on kept colour counts once the global map is
// full. The held frames are appended through the builder too.
void BM_AppendBuilder(benchmark::State &state) {
  const int held = int(state.range(0)), options = int(state.range(1));
  state.SetLabel(OptionsName(options));
  TGIFBuilder gif;
  gif.SetColorReduction(TColorReduction::rmQuantizeWindows);
  gif.SetOptimizations(options != oFrames, options != oColorMap ? ooCrop | ooMerge : 0);
  auto append = [&](int number) {
    TGIFFrame &frame = gif.Add(Reduced()[size_t(number) % Reduced().size()]);
    if (gif.FrameCount() == 1) frame.AddExtension<TGIFAppExtNSLoop>().SetLoops(0);
    gif.Optimize();
  };
  for (int i = 0; i < held; ++i) append(i);
  int number = held;
  for (auto _ : state) append(number++);
  state.counters["frames"] = double(gif.FrameCount());
  state.counters["raw frames"] = double(gif.RawFrames());
  state.counters["pixel MB"] = double(gif.PixelBytes()) / 1e6;
  state.counters["counted"] = double(gif.CountedAppends());
}
BENCHMARK(BM_AppendBuilder)
    ->ArgsProduct({{10, 100, 1000, 5000}, {oFrames, oBoth, oColorMap}})
    ->Iterations(kAppends)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
