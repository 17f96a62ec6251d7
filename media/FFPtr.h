#pragma once
// Owners of media-library objects. Each deleter calls the library's own free
// function through the binding tables; an owner that outlives the libraries
// (they are unbound when the process ends) lets the object go with them.
#include <memory>

#include "media/Stubs.h"

namespace ff {

struct InputContextDeleter {
  void operator()(AVFormatContext *c) const { if (av::format.avformat_close_input) av::format.avformat_close_input(&c); }
};
struct OutputContextDeleter {
  void operator()(AVFormatContext *c) const {
    if (!av::format.avformat_free_context) return;
    if (c->pb && !(c->oformat->flags & AVFMT_NOFILE)) av::format.avio_closep(&c->pb);
    av::format.avformat_free_context(c);
  }
};
struct CodecContextDeleter {
  void operator()(AVCodecContext *c) const {
    if (!av::codec.avcodec_free_context) return;
    av::util.av_freep(&c->stats_in); // a two-pass encoder's statistics input belongs to its user
    av::codec.avcodec_free_context(&c);
  }
};
struct FrameDeleter {
  void operator()(AVFrame *f) const { if (av::util.av_frame_free) av::util.av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket *p) const { if (av::codec.av_packet_free) av::codec.av_packet_free(&p); }
};
struct FilterGraphDeleter {
  void operator()(AVFilterGraph *g) const { if (av::filter.avfilter_graph_free) av::filter.avfilter_graph_free(&g); }
};
struct ScalerDeleter {
  void operator()(SwsContext *s) const { if (av::sws.sws_freeContext) av::sws.sws_freeContext(s); }
};
struct BitstreamFilterDeleter {
  void operator()(AVBSFContext *b) const { if (av::codec.av_bsf_free) av::codec.av_bsf_free(&b); }
};
struct ResamplerDeleter {
  void operator()(SwrContext *s) const { if (av::swr.swr_free) av::swr.swr_free(&s); }
};
struct AudioFifoDeleter {
  void operator()(AVAudioFifo *f) const { if (av::util.av_audio_fifo_free) av::util.av_audio_fifo_free(f); }
};
struct MemoryDeleter {
  void operator()(void *p) const { if (av::util.av_free) av::util.av_free(p); }
};
struct IOContextDeleter {
  void operator()(AVIOContext *pb) const { if (av::format.avio_closep) av::format.avio_closep(&pb); }
};
// An I/O context over callbacks of the system's own (avio_alloc_context);
// its buffer, which the library may have replaced by a larger one, goes
// with it.
struct CustomIOContextDeleter {
  void operator()(AVIOContext *pb) const {
    if (!av::format.avio_context_free) return;
    av::util.av_freep(&pb->buffer);
    av::format.avio_context_free(&pb);
  }
};

using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextDeleter>;
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;
using BitstreamFilterPtr = std::unique_ptr<AVBSFContext, BitstreamFilterDeleter>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerDeleter>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerDeleter>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoDeleter>;
template <class T> using MemoryPtr = std::unique_ptr<T, MemoryDeleter>;
// An I/O context the system opened itself (avio_open2), not one a muxer or
// demuxer owns.
using IOContextPtr = std::unique_ptr<AVIOContext, IOContextDeleter>;
using CustomIOContextPtr = std::unique_ptr<AVIOContext, CustomIOContextDeleter>;

// A dictionary the library fills through its address (av_dict_set takes
// AVDictionary**), freed with the owner.
class Dictionary {
public:
  Dictionary() = default;
  explicit Dictionary(AVDictionary *d) : FDict(d) {}
  ~Dictionary() { Reset(); }
  Dictionary(Dictionary &&other) noexcept : FDict(other.Release()) {}
  Dictionary &operator=(Dictionary &&other) noexcept {
    if (this != &other) {
      Reset();
      FDict = other.Release();
    }
    return *this;
  }
  Dictionary(const Dictionary &) = delete;
  Dictionary &operator=(const Dictionary &) = delete;

  AVDictionary *Get() const { return FDict; }
  AVDictionary **Address() { return &FDict; }
  AVDictionary *Release() {
    AVDictionary *d = FDict;
    FDict = nullptr;
    return d;
  }
  void Reset() {
    if (FDict && av::util.av_dict_free) av::util.av_dict_free(&FDict);
    FDict = nullptr;
  }

private:
  AVDictionary *FDict = nullptr;
};

inline FramePtr MakeFrame() { return FramePtr(av::util.av_frame_alloc()); }
inline PacketPtr MakePacket() { return PacketPtr(av::codec.av_packet_alloc()); }

} // namespace ff
