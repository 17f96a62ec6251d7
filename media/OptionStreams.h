#pragma once
// Stream specifiers and the per-stream view of the codec options.
#include <string>

#include "media/FFPtr.h"

// Whether stream st of s matches specifier: 1 match, 0 no match, -22 (logged
// with s as object) for an invalid specifier. Specifiers:
//   ""             every stream
//   "3", "0x3"     the stream with that index
//   "v" "a" "s" "d" "t"
//                  every video, audio, subtitle, data, attachment stream
//   "a:1"          the second audio stream (counted from 0 in index order)
//   "p:101"        every stream of program 101
//   "p:101:0"      the first stream of program 101
int MatchStreamSpecifier(AVFormatContext *s, AVStream *st, const std::string &specifier);

// The entries of options meant for codec on stream st of s (a muxer context
// means encoding, else decoding): keys with a ":" keep only entries whose
// specifier matches st and lose the specifier; a key stays when it is an
// option of the codec class or the codec's private class for this
// direction and media type, and "vb" (with "ab", "sb" by media type) is
// handed on as "b". Empty when codec is nullptr or no entry is left; empty
// as well when any key holds an invalid specifier.
ff::Dictionary FilterCodecOptions(const AVDictionary *options, const AVCodec *codec, AVFormatContext *s,
                                  AVStream *st);

// One codec option dictionary per stream of a format context, as
// avformat_find_stream_info takes them. It remembers how many streams there
// were when it was made, so it frees the right number afterwards even when
// the probe added streams.
class TStreamOptions {
public:
  TStreamOptions() = default;
  ~TStreamOptions() { Reset(); }
  TStreamOptions(TStreamOptions &&other) noexcept;
  TStreamOptions &operator=(TStreamOptions &&other) noexcept;
  TStreamOptions(const TStreamOptions &) = delete;
  TStreamOptions &operator=(const TStreamOptions &) = delete;

  AVDictionary **Get() const { return FArray.get(); }
  unsigned Count() const { return FCount; }
  void Reset();

private:
  friend TStreamOptions SetupFindStreamInfoOptions(AVFormatContext *s, const AVDictionary *codecOptions);
  ff::MemoryPtr<AVDictionary *> FArray;
  unsigned FCount = 0;
};

// FilterCodecOptions of codecOptions for every stream of s and the decoder
// of its codec. Empty when s has no streams, or (logged "Could not alloc
// memory for stream options.") when the array cannot be allocated.
TStreamOptions SetupFindStreamInfoOptions(AVFormatContext *s, const AVDictionary *codecOptions);
