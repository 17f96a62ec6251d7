// A whole conversion, as the window and vantacel-cli convert run it: the
// GIF conversion's frame handlers (TGIFConversion) on the frame-output
// adapter, driven by the encoder component with the conversion's option
// text, on the generated 640x480 H.264 file with the window's default
// options (frame optimisation on, colour-map optimisation off, the
// original size). Reported next to it:
// - the bare library work of the same stretch (decode and convert to
//   BGR24), the most a conversion could reach;
// - where the time goes: decoding, colour reduction, the builder's appends
//   (optimisation and coding of finished frames) and the save, each stage
//   alone on one thread;
// - the peak memory of vantacel-cli converting 1500 frames of 1280x720
//   (generated here once, with the project's media writer), with and
//   without colour-map optimisation, against the size of the GIF written;
// - what colour-map optimisation costs: vantacel-cli converting a film-like
//   clip (270 frames of the generator's natural-looking scene at 720x528,
//   made here once) with and without it, run by run in turn, and the ratio
//   of their times.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchDecode.h"
#include "engine/FFEncode.h"
#include "gif/GIFBuilder.h"
#include "gif/GIFExtensions.h"
#include "media/FFLoad.h"
#include "output/ConversionOptions.h"
#include "output/GIFConversion.h"
#include "platform/MainThread.h"
#include "tools/testmedia/MediaWriter.h"
#include "tools/testmedia/TestMedia.h"

namespace {

const std::string kVga = std::string(VANTACEL_TEST_MEDIA_DIR) + "/" + testmedia::kH264Vga;

std::filesystem::path Scratch() {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vantacel-bench-conversion";
  std::filesystem::create_directories(folder);
  return folder;
}

double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The conversion as ConvertCommand.cpp runs it; returns the frames the GIF
// took.
int Convert(const std::string &video, const std::string &gif, bool optimize, bool optimizeColorMap) {
  TFFEncoder encoder;
  if (!encoder.LoadLibraries(DefaultLibraryFolder())) std::abort();
  RegisterFrameOutput();
  TQueueDispatcher dispatcher;
  TFrameOutputAdapter adapter;
  TGIFConversion conversion(adapter);
  conversion.Optimize = optimize;
  conversion.OptimizeColorMap = optimizeColorMap;
  conversion.SetSourceFileName(video);
  conversion.SetOutputFile(gif);
  TInputOptions inputOptions;
  const int task = encoder.AddTask(video, &inputOptions);
  if (task < 0) std::abort();
  TFileStreamInfo file;
  encoder.InputFileDecoder(task, 0)->GetFileStreamInfo(file);
  TOutputOptions outputOptions;
  outputOptions.OptionText = ConversionOptionText("", 0, 0, file.Duration > 0 ? file.Duration : 0);
  if (encoder.SetOutput(task, adapter.Identity(), &outputOptions) < 0) std::abort();
  std::atomic<bool> done{false}, failed{false};
  encoder.OnTerminate = [&](TObject *, const TTerminateInfo &info) {
    if (info.ExceptionRaised) failed = true;
    if (info.TaskIndex < 0) done = true;
  };
  encoder.SetPreviewBitmap(false);
  encoder.StartTask(1);
  while (!done) dispatcher.CheckSynchronize(50);
  if (failed || conversion.OutputFileName().empty()) std::abort();
  return conversion.FrameCount();
}

void BM_Conversion(benchmark::State &state) {
  const std::string gif = (Scratch() / "vga.gif").string();
  int64_t frames = 0;
  for (auto _ : state) frames += Convert(kVga, gif, true, false);
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.SetLabel("640x480, default options");
}
BENCHMARK(BM_Conversion)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_BareDecodeAndConvert(benchmark::State &state) {
  if (!FFLoader().Load(EncoderLibraries)) std::abort();
  int64_t frames = 0;
  for (auto _ : state) frames += BareDecodeAndConvert(kVga);
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.SetLabel("640x480, the same stretch");
}
BENCHMARK(BM_BareDecodeAndConvert)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The stages of the same conversion one after the other on this thread,
// in processor time per frame and as shares of their sum.
void BM_ConversionStages(benchmark::State &state) {
  if (!FFLoader().Load(EncoderLibraries)) std::abort();
  double decode = 0, reduce = 0, append = 0, save = 0;
  int64_t frames = 0;
  const std::string gif = (Scratch() / "stages.gif").string();
  for (auto _ : state) {
    std::vector<TBitmap> pictures;
    double t = ThreadSeconds();
    // (The decoder's own threads are not counted: this is the decode
    // thread's share.)
    BareDecodeAndConvert(kVga, [&](const AVFrame &bgr) {
      TBitmap &picture = pictures.emplace_back(bgr.width, bgr.height);
      for (int y = 0; y < bgr.height; ++y)
        std::copy_n(bgr.data[0] + size_t(y) * size_t(bgr.linesize[0]), size_t(bgr.width) * 3, picture.ScanLine(y));
    });
    decode += ThreadSeconds() - t;

    t = ThreadSeconds();
    std::vector<TReductionJob> jobs(pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) jobs[i].Picture = &pictures[i];
    for (size_t i = 0; i < jobs.size(); i += 4)
      ReduceForGIF(std::span(jobs).subspan(i, std::min<size_t>(4, jobs.size() - i)),
                   TColorReduction::rmQuantizeWindows, TDitherMode::dmFloydSteinberg, 8);
    reduce += ThreadSeconds() - t;

    t = ThreadSeconds();
    TGIFBuilder builder;
    builder.SetColorReduction(TColorReduction::rmQuantizeWindows);
    builder.SetOptimizations(false, ooCrop | ooMerge);
    for (TReductionJob &job : jobs) {
      TGIFFrame &frame = builder.Add(std::move(job.Result));
      if (builder.FrameCount() == 1) frame.AddExtension<TGIFAppExtNSLoop>().SetLoops(0);
      frame.EnsureGraphicControlExtension().SetDelay(4);
    }
    builder.Optimize();
    append += ThreadSeconds() - t;

    t = ThreadSeconds();
    builder.SaveToFile(gif);
    save += ThreadSeconds() - t;
    frames += int64_t(pictures.size());
  }
  const double total = decode + reduce + append + save, perFrame = 1e3 / double(frames);
  state.counters["decode ms"] = decode * perFrame;
  state.counters["reduce ms"] = reduce * perFrame;
  state.counters["optimise+code ms"] = append * perFrame;
  state.counters["save ms"] = save * perFrame;
  state.counters["decode %"] = 100 * decode / total;
  state.counters["reduce %"] = 100 * reduce / total;
  state.counters["optimise+code %"] = 100 * append / total;
  state.counters["save %"] = 100 * save / total;
  state.SetLabel("640x480, per frame, one thread");
}
BENCHMARK(BM_ConversionStages)->Unit(benchmark::kMillisecond)->Iterations(3);

// 1500 frames of 1280x720 H.264 (a minute at 25 frames a second), made once.
const std::string &LongVideo() {
  static const std::string path = [] {
    const std::string file = (Scratch() / "hd720_1500.mp4").string();
    if (std::filesystem::exists(file)) return file;
    if (!FFLoader().Load(EncoderLibraries)) std::abort();
    TVideoSettings v;
    v.Encoder = "libx264";
    v.Width = 1280;
    v.Height = 720;
    v.Frames = 1500;
    v.Gop = 250;
    v.Noise = 3;
    v.Options = {{"preset", "ultrafast"}};
    const std::string partial = file + ".part";
    {
      TMediaWriter writer(partial, "mp4");
      writer.AddVideo(v);
      writer.WriteHeader();
      writer.WriteVideoAndAudio();
      writer.Finish();
    }
    std::filesystem::rename(partial, file);
    return file;
  }();
  return path;
}

// vantacel-cli convert VIDEO OPTIONS... -o GIF in a process of its own, with
// settings of its own: its wall time and peak resident memory; false when
// it failed.
struct TCliRun {
  double Seconds = 0, PeakBytes = 0;
};
bool RunConvert(const std::string &video, const std::string &gif, const std::vector<std::string> &options,
                TCliRun &run) {
  const std::filesystem::path home = Scratch() / "home";
  std::filesystem::create_directories(home);
  std::vector<std::string> args = {VANTACEL_CLI, "convert", video};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"-o", gif});
  std::vector<char *> argv;
  for (std::string &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    // Its progress lines are not the benchmark's.
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, STDERR_FILENO);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    execv(VANTACEL_CLI, argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return false;
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.PeakBytes = double(usage.ru_maxrss) * 1024;
  return true;
}

// Its peak resident memory and the GIF it wrote.
void BM_ConversionMemory(benchmark::State &state) {
  const bool colorMap = state.range(0) != 0;
  const std::string video = LongVideo();
  const std::string gif = (Scratch() / (colorMap ? "long_colormap.gif" : "long.gif")).string();
  std::vector<std::string> options = {"--optimize"};
  if (colorMap) options.push_back("--optimize-colormap");
  TCliRun run;
  for (auto _ : state)
    if (!RunConvert(video, gif, options, run)) {
      state.SkipWithError("vantacel-cli convert failed");
      return;
    }
  const double size = double(std::filesystem::file_size(gif));
  state.counters["peak MB"] = run.PeakBytes / 1e6;
  state.counters["GIF MB"] = size / 1e6;
  state.counters["peak-GIF MB"] = (run.PeakBytes - size) / 1e6;
  state.counters["fps"] = 1500 / run.Seconds;
  state.SetLabel(colorMap ? "1500x1280x720, colour maps and frames optimised" : "1500x1280x720, frames optimised");
}
BENCHMARK(BM_ConversionMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A film-like clip: 270 frames of the natural-looking scene at 720x528
// (fade from black, pan, grain), made once.
constexpr int kSceneFrames = 270;
const std::string &SceneClip() {
  static const std::string path = [] {
    const std::string file = (Scratch() / "scene_720x528_270.mp4").string();
    if (std::filesystem::exists(file)) return file;
    if (!FFLoader().Load(EncoderLibraries)) std::abort();
    const std::string partial = file + ".part.mp4";
    WriteSceneClip(partial, 720, 528, kSceneFrames);
    std::filesystem::rename(partial, file);
    return file;
  }();
  return path;
}

// The window's default conversion (frames optimised) of the clip, and the
// same with colour-map optimisation, one after the other in every
// iteration; "ratio" is the second's time over the first's.
void BM_ColorMapConversion(benchmark::State &state) {
  const std::string video = SceneClip();
  const std::string plainGif = (Scratch() / "scene.gif").string(), colorMapGif = (Scratch() / "scene_colormap.gif").string();
  double plain = 0, colorMap = 0;
  for (auto _ : state) {
    TCliRun a, b;
    if (!RunConvert(video, plainGif, {"--optimize"}, a) ||
        !RunConvert(video, colorMapGif, {"--optimize", "--optimize-colormap"}, b)) {
      state.SkipWithError("vantacel-cli convert failed");
      return;
    }
    plain += a.Seconds;
    colorMap += b.Seconds;
    state.SetIterationTime(a.Seconds + b.Seconds);
  }
  const double runs = double(state.iterations());
  state.counters["plain s"] = plain / runs;
  state.counters["colour map s"] = colorMap / runs;
  state.counters["ratio"] = colorMap / plain;
  state.counters["plain GIF MB"] = double(std::filesystem::file_size(plainGif)) / 1e6;
  state.counters["colour map GIF MB"] = double(std::filesystem::file_size(colorMapGif)) / 1e6;
  state.SetLabel("270x720x528 scene, frames optimised, then colour maps too");
}
BENCHMARK(BM_ColorMapConversion)->Iterations(3)->Unit(benchmark::kSecond)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
