// Decoding throughput: the decoder component (decode + CopyToBitmap) next to
// the bare library calls on the same 640x480 H.264 file, so the cost of the
// component over the library shows as a ratio.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "decoder/FFDecode.h"
#include "media/FFCodecIO.h"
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
  ff::CodecContextPtr c;
  if (!ff::OpenDecoder(ctx->streams[0], 1, nullptr, c).Ok()) std::abort();
  ff::PacketPtr pkt = ff::MakePacket();
  ff::FramePtr frame = ff::MakeFrame();
  int frames = 0;
  auto count = [&](AVFrame *) { ++frames; };
  while (av::format.av_read_frame(ctx.get(), pkt.get()) >= 0) {
    ff::Decode(c.get(), pkt.get(), frame.get(), count);
    av::codec.av_packet_unref(pkt.get());
  }
  ff::Decode(c.get(), nullptr, frame.get(), count);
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
