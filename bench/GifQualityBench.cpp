// The quality figures of whole conversions: vantacel-cli convert in a
// process of its own (decoding included, timed whole) on the natural-looking
// clips at 640x480 (the build target natural_media), each GIF measured with
// the quality tool (tools/metrics) against the conversion's frames, saved
// once. Reported: GIF size, mean PSNR of the shown frames, flicker of still
// pixels, and the conversion's frames a second. A variant is a set of
// options for vantacel-cli convert; the Standard path is the first.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/metrics/FrameDump.h"
#include "tools/metrics/GIFMeasure.h"
#include "tools/testmedia/NaturalScenes.h"
#include "tools/testmedia/TestMedia.h"

namespace {

struct TVariant {
  const char *Label;
  std::vector<std::string> Options; // for vantacel-cli convert
};
const std::vector<TVariant> &Variants() {
  static const std::vector<TVariant> variants = {{"Standard", {"--optimize"}},
                                                 {"quality 90", {"--quality", "90"}},
                                                 {"quality 70", {"--quality", "70"}},
                                                 {"quality 40", {"--quality", "40"}}};
  return variants;
}

const std::filesystem::path &Scratch() {
  static const std::filesystem::path folder = [] {
    const std::filesystem::path f = std::filesystem::temp_directory_path() / "vantacel-bench-quality";
    std::filesystem::create_directories(f / "home");
    return f;
  }();
  return folder;
}

// vantacel-cli with the arguments, its settings in a home of its own and
// what it prints dropped; true when it succeeded.
bool RunCli(std::vector<std::string> args) {
  args.insert(args.begin(), VANTACEL_CLI);
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
    const std::string home = (Scratch() / "home").string();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    execv(VANTACEL_CLI, argv.data());
    _exit(127);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_GifQuality(benchmark::State &state) {
  const std::string scene = NaturalSceneNames().at(size_t(state.range(0)));
  const TVariant &variant = Variants().at(size_t(state.range(1)));
  const std::string clip = std::string(VANTACEL_NATURAL_MEDIA_DIR) + "/" + testmedia::NaturalClipName(scene, 640, 480);
  const std::string frames = (Scratch() / scene).string();
  const std::string gif = (Scratch() / (scene + "-" + std::to_string(state.range(1)) + ".gif")).string();
  TGIFMeasurement m;
  try {
    if (!std::filesystem::exists(frames + "/frames.txt")) DumpConversionFrames({clip, 0, 0, "", frames});
    std::vector<std::string> args{"convert", clip, "-o", gif};
    args.insert(args.end(), variant.Options.begin(), variant.Options.end());
    double seconds = 0;
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      if (!RunCli(args)) {
        state.SkipWithError("vantacel-cli convert failed");
        return;
      }
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    m = MeasureGIF(frames, gif);
    state.counters["fps"] = m.Figures.Frames / seconds;
  } catch (const std::exception &e) {
    state.SkipWithError(e.what());
    return;
  }
  state.counters["KB"] = double(m.Bytes) / 1e3;
  state.counters["PSNR dB"] = m.Figures.MeanPSNR;
  state.counters["flicker %"] = m.Figures.FlickerPercent();
  state.SetLabel(scene + " 640x480, " + variant.Label);
}
BENCHMARK(BM_GifQuality)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 4, 1), benchmark::CreateDenseRange(0, 3, 1)})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
