#pragma once
// Owners of media-library objects. Each deleter calls the library's own free
// function through the binding tables.
#include <memory>

#include "media/Stubs.h"

namespace ff {

struct InputContextDeleter {
  void operator()(AVFormatContext *c) const { av::format.avformat_close_input(&c); }
};
struct OutputContextDeleter {
  void operator()(AVFormatContext *c) const {
    if (c->pb && !(c->oformat->flags & AVFMT_NOFILE)) av::format.avio_closep(&c->pb);
    av::format.avformat_free_context(c);
  }
};
struct CodecContextDeleter {
  void operator()(AVCodecContext *c) const { av::codec.avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame *f) const { av::util.av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket *p) const { av::codec.av_packet_free(&p); }
};
struct FilterGraphDeleter {
  void operator()(AVFilterGraph *g) const { av::filter.avfilter_graph_free(&g); }
};
struct ScalerDeleter {
  void operator()(SwsContext *s) const { av::sws.sws_freeContext(s); }
};
struct MemoryDeleter {
  void operator()(void *p) const { av::util.av_free(p); }
};

using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextDeleter>;
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerDeleter>;
template <class T> using MemoryPtr = std::unique_ptr<T, MemoryDeleter>;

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
    if (FDict) av::util.av_dict_free(&FDict);
  }

private:
  AVDictionary *FDict = nullptr;
};

inline FramePtr MakeFrame() { return FramePtr(av::util.av_frame_alloc()); }
inline PacketPtr MakePacket() { return PacketPtr(av::codec.av_packet_alloc()); }

} // namespace ff
