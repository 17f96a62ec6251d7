// The size estimate against the real conversion, over a set of clips and
// settings: the real clips of /work/shared/media (when that folder is
// there; VANTACEL_REAL_MEDIA names another) and natural-looking H.264 clips
// generated here once (the "film" of NaturalScenes.h: four shots of a
// camera pan, sensor grain, a pointer over a still desktop and fades), each with the
// Standard path at the video's size and rate, at half the width, and with
// the rate capped at 10 a second, and the quality path at 90 and 40.
//
// Per case the benchmark times EstimateGIFSize (the time is the goal: under
// half a second for 30 s of 1280x720 on two cores) and reports as counters
// the estimate, the size of the GIF the real conversion writes (converted
// once, in memory), the error in per cent and the spread the estimate gave.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "decoder/FFDecode.h"
#include "media/FFLoad.h"
#include "output/FrameOutput.h"
#include "output/SizeEstimate.h"
#include "output/SourceVideo.h"
#include "tools/testmedia/MediaWriter.h"

namespace {

std::filesystem::path Scratch() {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vantacel-bench-estimate";
  std::filesystem::create_directories(folder);
  return folder;
}

struct TClip {
  std::string Name;
  int Width, Height, Rate, Seconds;
};

// Generated once into the scratch folder.
const std::vector<TClip> kNatural = {
    {"natural_1280x720_30s.mp4", 1280, 720, 30, 30},
    {"natural_854x480_12s.mp4", 854, 480, 25, 12},
    {"natural_320x240_8s.mp4", 320, 240, 25, 8},
};

std::string RealMediaFolder() {
  const char *folder = std::getenv("VANTACEL_REAL_MEDIA");
  return folder ? folder : "/work/shared/media";
}

std::string ClipPath(const std::string &name) {
  for (const TClip &clip : kNatural)
    if (clip.Name == name) {
      const std::string path = (Scratch() / name).string();
      if (!std::filesystem::exists(path)) {
        const std::string part = path + ".part.mp4"; // the extension names the container
        WriteSceneClip(part, clip.Width, clip.Height, clip.Rate * clip.Seconds, "film", clip.Rate);
        std::filesystem::rename(part, path);
      }
      return path;
    }
  return RealMediaFolder() + "/" + name;
}

TSourceVideo SourceOf(const std::string &path) {
  TFFDecoder decoder;
  if (!decoder.LoadFile(path)) std::abort();
  return SourceVideoOf(decoder);
}

enum TVariant { vFull, vHalfWidth, vTenFps, vQuality90, vQuality40 };
const char *const kVariantNames[] = {"full", "half width", "10 fps", "quality 90", "quality 40"};

void BM_Estimate(benchmark::State &state, const std::string &name, TVariant variant) {
  if (!FFLoader().Load(EncoderLibraries)) std::abort();
  RegisterFrameOutput();
  const std::string path = ClipPath(name);
  if (!std::filesystem::exists(path)) {
    state.SkipWithError(("missing " + path).c_str());
    return;
  }
  const TSourceVideo video = SourceOf(path);
  TConversionSettings settings;
  if (variant == vHalfWidth) settings.Width = (DisplayWidth(video) / 2) & ~1;
  if (variant == vTenFps) settings.MaxFrameRate = 10;
  if (variant == vQuality90) settings.Quality = 90;
  if (variant == vQuality40) settings.Quality = 40;
  TSizeEstimate estimate;
  for (auto _ : state) estimate = EstimateGIFSize(path, video, settings);
  const int64_t actual = int64_t(ConvertInMemory(path, video, settings).size());
  state.counters["estimate"] = double(estimate.Bytes);
  state.counters["actual"] = double(actual);
  state.counters["error %"] = 100.0 * double(estimate.Bytes - actual) / double(actual);
  state.counters["spread %"] = 100.0 * estimate.Spread;
  state.counters["sampled"] = estimate.SampledFrames;
  state.counters["frames"] = estimate.Frames;
  state.SetLabel(std::string(kVariantNames[variant]));
}

const bool kRegistered = [] {
  std::vector<std::string> names;
  for (const TClip &clip : kNatural) names.push_back(clip.Name);
  for (const char *real : {"anim-1.mov", "ChID-BLITS-EBU.mp4", "hints-video.ogv", "mahjongg-video.ogv"})
    names.push_back(real);
  for (const std::string &name : names)
    for (TVariant v : {vFull, vHalfWidth, vTenFps, vQuality90, vQuality40})
      benchmark::RegisterBenchmark(("BM_Estimate/" + name + "/" + kVariantNames[v]).c_str(), BM_Estimate, name, v)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(3);
  return true;
}();

} // namespace

BENCHMARK_MAIN();
