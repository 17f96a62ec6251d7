/*
 * Wraps the three library calls that write a container, and adds a small set of frame-output
 * formats that need no file and carry no timestamps. MakeOutputMuxer checks a context's format by
 * address against that set. An ordinary format gets a plain TOutputMuxer. A frame-output format
 * gets whatever muxer the factory installed through SetFrameOutputMuxerFactory builds. With no
 * factory installed, it gets a muxer whose header always fails. The factory is read and replaced
 * only under FactoryLock, so it can be installed from another thread than the one that opens
 * outputs.
 */
#include "engine/FFmpegMuxer.h"

#include <cstring>
#include <mutex>

#include "media/FFLog.h"

// Each write forwards to the library on this muxer's format context.
int TOutputMuxer::WriteHeader(AVDictionary **options) { return av::format.avformat_write_header(Context(), options); }

int TOutputMuxer::WritePacket(AVPacket *packet) { return av::format.av_interleaved_write_frame(Context(), packet); }

int TOutputMuxer::WriteTrailer() { return av::format.av_write_trailer(Context()); }

namespace {

// The frame-output formats need no file (the file name names the receiver)
// and carry no timestamps; without the variable-frame-rate flag the engine
// keeps a constant frame rate for them.
constexpr int kFrameOutputFlags = AVFMT_NOFILE | AVFMT_NOTIMESTAMPS;

// Describes a frame-output format with only a video codec and the frame-output flags.
AVOutputFormat Describe(const char *name, const char *longName, const char *mime, const char *extensions,
                        AVCodecID video) {
  AVOutputFormat f{};
  f.name = name;
  f.long_name = longName;
  f.mime_type = mime;
  f.extensions = extensions;
  f.audio_codec = AV_CODEC_ID_NONE;
  f.video_codec = video;
  f.subtitle_codec = AV_CODEC_ID_NONE;
  f.flags = kFrameOutputFlags;
  return f;
}

// These entries are told apart by address, so only pointers from FindFrameOutputFormat pass
// IsFrameOutputFormat.
const AVOutputFormat kFrameOutputFormats[] = {
    Describe("rawh263", "raw H.263 video format", nullptr, "h263", AV_CODEC_ID_H263),
    Describe("rawh264", "raw H.264 video format", nullptr, "h264", AV_CODEC_ID_H264),
    Describe("rawmjpeg", "raw MJPEG video", "video/x-mjpeg", "mjpg,mjpeg", AV_CODEC_ID_MJPEG),
    Describe("rawyuv", "raw YUV video format", nullptr, "yuv", AV_CODEC_ID_RAWVIDEO),
    Describe("rawrgb", "raw RGB video format", nullptr, "rgb", AV_CODEC_ID_RAWVIDEO),
};

// A frame-output muxer while the frame-output layer has installed none.
class TMissingFrameOutputMuxer : public TOutputMuxer {
public:
  using TOutputMuxer::TOutputMuxer;
  // Opening such an output fails at the header with EINVAL; the trailer returns 0 so finishing
  // adds no second failure.
  int WriteHeader(AVDictionary **) override {
    av::util.av_log(Context(), AV_LOG_ERROR, "Frame output is not available\n");
    return AVERROR(EINVAL);
  }
  int WritePacket(AVPacket *) override { return AVERROR(EINVAL); }
  int WriteTrailer() override { return 0; }
};

std::mutex FactoryLock;
// Created on first use.
TFrameOutputMuxerFactory &Factory() {
  static TFrameOutputMuxerFactory factory;
  return factory;
}

} // namespace

const AVOutputFormat *FindFrameOutputFormat(const char *name) {
  if (!name) return nullptr;
  for (const AVOutputFormat &f : kFrameOutputFormats)
    if (strcmp(f.name, name) == 0) return &f;
  return nullptr;
}

bool IsFrameOutputFormat(const AVOutputFormat *format) {
  for (const AVOutputFormat &f : kFrameOutputFormats)
    if (format == &f) return true;
  return false;
}

void SetFrameOutputMuxerFactory(TFrameOutputMuxerFactory factory) {
  std::lock_guard<std::mutex> lock(FactoryLock);
  // An empty factory brings back the muxer that refuses to write.
  Factory() = std::move(factory);
}

std::unique_ptr<TOutputMuxer> MakeOutputMuxer(ff::OutputContextPtr context) {
  if (!IsFrameOutputFormat(context->oformat)) return std::make_unique<TOutputMuxer>(std::move(context));
  TFrameOutputMuxerFactory factory;
  {
    std::lock_guard<std::mutex> lock(FactoryLock);
    // The factory is copied under the lock and called outside it, so a factory that runs long does
    // not hold up a concurrent SetFrameOutputMuxerFactory.
    factory = Factory();
  }
  if (!factory) return std::make_unique<TMissingFrameOutputMuxer>(std::move(context));
  return factory(std::move(context));
}
