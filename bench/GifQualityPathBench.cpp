// The quality path against the Standard one on the same frames: 50 frames
// of the generated 640x480 H.264 file (moving shapes over a still pattern)
// and the pattern frames of the GIF benchmarks, encoded whole, in frames
// per second of wall time, with the file's size in bytes
// and the quality path's written frames and palettes as counters. Real
// footage is measured with scripts/compare-encoders.sh.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

#include "bench/BenchFrames.h"
#include "gif/GIFEncodingPath.h"
#include "gif/GIFQualityEncoder.h"
#include "gif/GIFStream.h"

namespace {

constexpr int kFrames = 50;

const std::vector<TBitmap> &Frames(int source) {
  static const std::vector<TBitmap> decoded = DecodedFrames(kFrames);
  static const std::vector<TBitmap> pattern = PatternFrames(640, 480, kFrames);
  return source == 0 ? decoded : pattern;
}

const char *SourceName(int source) { return source == 0 ? "H.264 640x480" : "pattern 640x480"; }

// Quality 90, 70 and 40 on the quality path alone (its ordered part runs on
// the benchmark's thread), its per-pixel work on that thread alone or on
// one per core (wall time).
void BM_QualityPath(benchmark::State &state) {
  const std::vector<TBitmap> &frames = Frames(int(state.range(1)));
  const int quality = int(state.range(0)), threads = int(state.range(2));
  state.SetLabel(std::string(SourceName(int(state.range(1)))) + ", quality " + std::to_string(quality) + ", " +
                 (threads == 1 ? "1 thread" : "a thread per core"));
  size_t bytes = 0;
  int written = 0, palettes = 0;
  for (auto _ : state) {
    TGIFQualityEncoder encoder(quality, threads);
    for (const TBitmap &frame : frames) encoder.Append(frame, 4);
    TGIFMemoryStream stream;
    encoder.SaveToStream(stream);
    bytes = stream.Bytes().size();
    written = encoder.FramesWritten();
    palettes = encoder.Palettes();
  }
  state.counters["fps"] = benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bytes"] = double(bytes);
  state.counters["written"] = written;
  state.counters["palettes"] = palettes;
}
BENCHMARK(BM_QualityPath)
    ->ArgsProduct({{90, 70, 40}, {0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Both paths behind the conversion's interface, with their pools, written
// to a file: Standard (with the window's default Optimize) and quality 90.
void BM_EncodingPath(benchmark::State &state) {
  const std::vector<TBitmap> &frames = Frames(int(state.range(1)));
  TGIFPathSettings settings;
  settings.Quality = int(state.range(0));
  settings.FrameOptions = ooCrop | ooMerge;
  state.SetLabel(std::string(SourceName(int(state.range(1)))) + ", " + GIFPathName(settings.Quality));
  const std::string path = (std::filesystem::temp_directory_path() / "vantacel-bench-quality.gif").string();
  for (auto _ : state) {
    const std::unique_ptr<TGIFEncodingPath> gif = MakeGIFEncodingPath(settings);
    for (const TBitmap &frame : frames) gif->AppendFrame(frame, 4);
    gif->Finish();
    gif->SaveToFile(path);
  }
  state.counters["fps"] = benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bytes"] = double(std::filesystem::file_size(path));
  std::remove(path.c_str());
}
BENCHMARK(BM_EncodingPath)->ArgsProduct({{0, 90}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
