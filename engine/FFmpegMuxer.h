#pragma once
// The muxer an output file is written through. Every ordinary format goes to
// libavformat; the system's own frame-output formats ("rawrgb" and its
// siblings) are described here so that "-f rawrgb" is found like any other
// format, and their header, packets and trailer go to a muxer that the
// frame-output layer installs, never to libavformat. An exception from that
// muxer therefore travels through C++ frames only.
#include <functional>
#include <memory>
#include <string>

#include "media/FFPtr.h"

class TOutputMuxer {
public:
  // Takes the muxer context of one output (allocated with
  // avformat_alloc_output_context2).
  explicit TOutputMuxer(ff::OutputContextPtr context) : FContext(std::move(context)) {}
  virtual ~TOutputMuxer() = default;
  TOutputMuxer(const TOutputMuxer &) = delete;
  TOutputMuxer &operator=(const TOutputMuxer &) = delete;

  AVFormatContext *Context() const { return FContext.get(); }

  // Each returns 0 or a negative error code, as libavformat does.
  virtual int WriteHeader(AVDictionary **options);
  virtual int WritePacket(AVPacket *packet); // interleaved
  virtual int WriteTrailer();

private:
  ff::OutputContextPtr FContext;
};

// The system's own output formats: names, long names, MIME types,
// extensions, default codecs (video only) and flags (no file, no
// timestamps). Null when name is not one of them.
const AVOutputFormat *FindFrameOutputFormat(const char *name);
bool IsFrameOutputFormat(const AVOutputFormat *format);

// The frame-output layer installs how its muxer is made; until it does,
// writing a header of a frame-output format fails with -22.
using TFrameOutputMuxerFactory = std::function<std::unique_ptr<TOutputMuxer>(ff::OutputContextPtr)>;
void SetFrameOutputMuxerFactory(TFrameOutputMuxerFactory factory);

// The muxer for a newly allocated output context: the frame-output muxer
// for the system's own formats, libavformat's for every other.
std::unique_ptr<TOutputMuxer> MakeOutputMuxer(ff::OutputContextPtr context);
