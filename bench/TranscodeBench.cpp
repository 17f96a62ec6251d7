// Transcoding throughput: a whole engine run of 640x480 H.264 to raw BGR24
// pictures next to the bare library work it needs (decode, convert to
// BGR24), so the engine's own cost shows as the ratio of the two.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/BenchDecode.h"
#include "engine/FFmpeg.h"
#include "media/FFLoad.h"
#include "media/FFPtr.h"
#include "tools/testmedia/TestMedia.h"

namespace {

const std::string kFile = std::string(VANTACEL_TEST_MEDIA_DIR) + "/" + testmedia::kH264Vga;

void LoadOrAbort() {
  if (!FFLoader().Load(EncoderLibraries)) std::abort();
}

void BM_BareDecodeAndConvert(benchmark::State &state) {
  LoadOrAbort();
  int64_t frames = 0;
  for (auto _ : state) frames += BareDecodeAndConvert(kFile);
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

// One task: the file to raw BGR24 pictures at a constant rate, written to
// the null muxer, as a conversion does before the pictures reach the GIF.
void BM_EngineTranscode(benchmark::State &state) {
  LoadOrAbort();
  av::util.av_log_set_level(AV_LOG_QUIET);
  int64_t frames = 0;
  for (auto _ : state) {
    TCustomFFmpeg engine;
    engine.SetProgressInterval(INT64_MAX);
    engine.ParseOptions("-nostats");
    if (engine.OpenInputFile(nullptr, kFile) < 0) std::abort();
    engine.ParseOptions("-f null -c:v rawvideo -pix_fmt bgr24 -vsync cfr");
    if (engine.OpenOutputFile("-", false) < 0) std::abort();
    engine.Run();
    frames += engine.OutputStreams()[0].FrameNumber;
    engine.CleanUp();
  }
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_BareDecodeAndConvert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineTranscode)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
