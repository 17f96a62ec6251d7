// Decoding throughput: the decoder component (decode + CopyToBitmap) next to
// the bare library calls on the same 640x480 H.264 file, so the cost of the
// component over the library shows as a ratio.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "decoder/FFDecode.h"
#include "media/FFLoad.h"
#include "media/FFPtr.h"
#include "tools/testmedia/TestMedia.h"

namespace {

const std::string kFile = std::string(VANTACEL_TEST_MEDIA_DIR) + "/" + testmedia::kH264Vga;

void LoadOrAbort() {
  if (!FFLoader().Load(DecoderLibraries)) std::abort();
}

// Every frame of the file through the library: read, send, receive.
int BareDecode() {
  AVFormatContext *raw = nullptr;
  if (av::format.avformat_open_input(&raw, kFile.c_str(), nullptr, nullptr) < 0) std::abort();
  ff::InputContextPtr ctx(raw);
  av::format.avformat_find_stream_info(ctx.get(), nullptr);
  const AVStream *st = ctx->streams[0];
  const AVCodec *codec = av::codec.avcodec_find_decoder(st->codecpar->codec_id);
  ff::CodecContextPtr c(av::codec.avcodec_alloc_context3(codec));
  c->thread_count = 1;
  av::codec.avcodec_parameters_to_context(c.get(), st->codecpar);
  av::codec.avcodec_open2(c.get(), codec, nullptr);
  ff::PacketPtr pkt = ff::MakePacket();
  ff::FramePtr frame = ff::MakeFrame();
  int frames = 0;
  auto drain = [&] {
    while (av::codec.avcodec_receive_frame(c.get(), frame.get()) == 0) {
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

void BM_BareLibraryDecode(benchmark::State &state) {
  LoadOrAbort();
  int64_t frames = 0;
  for (auto _ : state) frames += BareDecode();
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void BM_DecoderWithBitmap(benchmark::State &state) {
  LoadOrAbort();
  int64_t frames = 0;
  TBitmap bitmap;
  for (auto _ : state) {
    TFFDecoder decoder;
    if (!decoder.LoadFile(kFile)) std::abort();
    while (decoder.Decode()) {
      decoder.CopyToBitmap(bitmap);
      ++frames;
    }
  }
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_BareLibraryDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecoderWithBitmap)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
