// Transcoding throughput: a whole engine run of 640x480 H.264 to raw BGR24
// pictures next to the bare library work it needs (decode, convert to
// BGR24), so the engine's own cost shows as the ratio of the two.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "engine/FFmpeg.h"
#include "media/FFLoad.h"
#include "media/FFPtr.h"
#include "tools/testmedia/TestMedia.h"

namespace {

const std::string kFile = std::string(VANTACEL_TEST_MEDIA_DIR) + "/" + testmedia::kH264Vga;

void LoadOrAbort() {
  if (!FFLoader().Load(EncoderLibraries)) std::abort();
}

// Every frame of the file decoded (with the decoder's own threads, as the
// engine runs it) and converted to BGR24.
int BareDecodeAndConvert() {
  AVFormatContext *raw = nullptr;
  if (av::format.avformat_open_input(&raw, kFile.c_str(), nullptr, nullptr) < 0) std::abort();
  ff::InputContextPtr ctx(raw);
  av::format.avformat_find_stream_info(ctx.get(), nullptr);
  const AVStream *st = ctx->streams[0];
  const AVCodec *codec = av::codec.avcodec_find_decoder(st->codecpar->codec_id);
  ff::CodecContextPtr c(av::codec.avcodec_alloc_context3(codec));
  av::codec.avcodec_parameters_to_context(c.get(), st->codecpar);
  c->thread_count = 0;
  av::codec.avcodec_open2(c.get(), codec, nullptr);
  ff::PacketPtr pkt = ff::MakePacket();
  ff::FramePtr frame = ff::MakeFrame();
  ff::FramePtr bgr = ff::MakeFrame();
  bgr->format = AV_PIX_FMT_BGR24;
  bgr->width = c->width;
  bgr->height = c->height;
  if (av::util.av_frame_get_buffer(bgr.get(), 0) < 0) std::abort();
  ff::ScalerPtr scaler;
  int frames = 0;
  auto drain = [&] {
    while (av::codec.avcodec_receive_frame(c.get(), frame.get()) == 0) {
      scaler.reset(av::sws.sws_getCachedContext(scaler.release(), frame->width, frame->height,
                                                 AVPixelFormat(frame->format), bgr->width, bgr->height,
                                                 AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr));
      av::sws.sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, bgr->data, bgr->linesize);
      ++frames;
      av::util.av_frame_unref(frame.get());
    }
  };
  while (av::format.av_read_frame(ctx.get(), pkt.get()) >= 0) {
    av::codec.avcodec_send_packet(c.get(), pkt.get());
    av::codec.av_packet_unref(pkt.get());
    drain();
  }
  av::codec.avcodec_send_packet(c.get(), nullptr);
  drain();
  return frames;
}

void BM_BareDecodeAndConvert(benchmark::State &state) {
  LoadOrAbort();
  int64_t frames = 0;
  for (auto _ : state) frames += BareDecodeAndConvert();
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
