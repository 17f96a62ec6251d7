/*
 * Decodes the file's first stream through the av function tables. Each frame is converted to BGR24
 * at the size the decoder had when opened, passed to each, and counted. A file that cannot be
 * opened, or a failed buffer allocation, aborts the process.
 */
#include "bench/BenchDecode.h"

#include <cstdlib>

#include "media/FFLoad.h"
#include "media/FFPtr.h"

int BareDecodeAndConvert(const std::string &file, const std::function<void(const AVFrame &bgr)> &each) {
  AVFormatContext *raw = nullptr;
  if (av::format.avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0) std::abort();
  ff::InputContextPtr ctx(raw);
  av::format.avformat_find_stream_info(ctx.get(), nullptr);
  // Stream 0 is taken as the video stream without checking its type.
  const AVStream *st = ctx->streams[0];
  const AVCodec *codec = av::codec.avcodec_find_decoder(st->codecpar->codec_id);
  ff::CodecContextPtr c(av::codec.avcodec_alloc_context3(codec));
  av::codec.avcodec_parameters_to_context(c.get(), st->codecpar);
  // A thread count of 0 lets the library pick the number of decoding threads.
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
      // release hands the old scaler to sws_getCachedContext, which reuses it when the parameters
      // match and frees it otherwise. A frame of another size is scaled to the opening size.
      scaler.reset(av::sws.sws_getCachedContext(scaler.release(), frame->width, frame->height,
                                                 AVPixelFormat(frame->format), bgr->width, bgr->height,
                                                 AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr));
      av::sws.sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, bgr->data, bgr->linesize);
      // The same bgr buffer is overwritten by the next frame, so a callback must copy whatever it
      // keeps.
      if (each) each(*bgr);
      ++frames;
      av::util.av_frame_unref(frame.get());
    }
  };
  while (av::format.av_read_frame(ctx.get(), pkt.get()) >= 0) {
    av::codec.avcodec_send_packet(c.get(), pkt.get());
    av::codec.av_packet_unref(pkt.get());
    drain();
  }
  // An empty packet puts the decoder into draining, and the last drain collects the frames it
  // still buffers.
  av::codec.avcodec_send_packet(c.get(), nullptr);
  drain();
  return frames;
}

