// vantacel-cli gif as a user runs it: 50 frames of the generated 640x480
// H.264 file saved as BMP pictures, turned into one GIF, in frames per
// second of wall-clock time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/BenchFrames.h"
#include "platform/BitmapFile.h"

namespace {

constexpr int kFrames = 50;

const std::string &Inputs() {
  static const std::string inputs = [] {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vantacel-bench-gif";
    std::filesystem::create_directories(folder);
    std::string all;
    int n = 0;
    for (const TBitmap &frame : DecodedFrames(kFrames)) {
      const std::string name = (folder / ("frame" + std::to_string(n++) + ".bmp")).string();
      SaveBitmapToBMPFile(frame, name);
      all += name + " ";
    }
    return all + "-o " + (folder / "out.gif").string();
  }();
  return inputs;
}

void RunCli(benchmark::State &state, const std::string &options) {
  const std::string command = std::string(VANTACEL_CLI) + " gif " + Inputs() + " " + options;
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("vantacel-cli gif failed");
  state.counters["fps"] = benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Reduction on one worker thread, and on one per core.
void BM_CliGif(benchmark::State &state) {
  state.SetLabel(state.range(0) == 0 ? "all cores" : "1 thread");
  RunCli(state, "--threads " + std::to_string(state.range(0)));
}
BENCHMARK(BM_CliGif)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
