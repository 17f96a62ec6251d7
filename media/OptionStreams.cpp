/*
 * Matches stream specifiers against streams and narrows a codec-option dictionary to what one
 * stream's codec accepts. FilterCodecOptions goes through every entry, drops it or strips its
 * specifier by MatchStreamSpecifier, and keeps keys the codec class or the codec's private class
 * knows. SetupFindStreamInfoOptions runs this once per stream and stores the dictionaries in a
 * TStreamOptions, which frees each dictionary and then the array.
 */
#include "media/OptionStreams.h"

#include <cstdlib>
#include <utility>

#include "media/OptionError.h"
#include "media/OptionHolders.h"
#include "platform/Format.h"

namespace {

bool StreamTypeOfLetter(char letter, AVMediaType &type) {
  switch (letter) {
  case 'v': type = AVMEDIA_TYPE_VIDEO; return true;
  case 'a': type = AVMEDIA_TYPE_AUDIO; return true;
  case 's': type = AVMEDIA_TYPE_SUBTITLE; return true;
  case 'd': type = AVMEDIA_TYPE_DATA; return true;
  case 't': type = AVMEDIA_TYPE_ATTACHMENT; return true;
  default: return false;
  }
}

// "v:n": whether st is the n-th stream (from 0) of its type.
int MatchNthOfType(AVFormatContext *s, AVStream *st, AVMediaType type, long n) {
  for (unsigned i = 0; i < s->nb_streams; ++i)
    if (s->streams[i]->codecpar->codec_type == type && n-- == 0) return s->streams[i] == st;
  return 0;
}

// "p:id" and "p:id:n"; text points after "p:".
int MatchProgram(AVFormatContext *s, AVStream *st, const char *text) {
  char *end = nullptr;
  // Base 0 takes decimal, "0x" hex and leading-zero octal. end stops after the digits, so a
  // following ':' selects the stream-index form.
  const long id = std::strtol(text, &end, 0);
  for (unsigned i = 0; i < s->nb_programs; ++i) {
    const AVProgram *program = s->programs[i];
    if (program->id != id) continue;
    if (*end == ':') {
      const long n = std::strtol(end + 1, nullptr, 0);
      // The index is bounds-checked against the program's stream list; a negative or too large n
      // gives 0.
      return n >= 0 && n < long(program->nb_stream_indexes) && int(program->stream_index[n]) == st->index;
    }
    // Without an index, st matches when it is in any program with that id. The loop goes on to
    // later programs with the same id.
    for (unsigned j = 0; j < program->nb_stream_indexes; ++j)
      if (int(program->stream_index[j]) == st->index) return 1;
  }
  return 0;
}

} // namespace

int MatchStreamSpecifier(AVFormatContext *s, AVStream *st, const std::string &specifier) {
  const char *p = specifier.c_str();
  AVMediaType type;
  // A leading digit means a stream index; strtol stops at the first character that is not part of
  // the number.
  if (*p >= '0' && *p <= '9') return std::strtol(p, nullptr, 0) == st->index;
  if (StreamTypeOfLetter(*p, type)) {
    if (st->codecpar->codec_type != type) return 0;
    // A lone type letter matches every stream of that type; a colon after it selects the n-th
    // stream.
    if (p[1] != ':') return 1;
    return MatchNthOfType(s, st, type, std::strtol(p + 2, nullptr, 0));
  }
  if (p[0] == 'p' && p[1] == ':') return MatchProgram(s, st, p + 2);
  // The empty specifier is checked after the letters and "p:", and matches every stream.
  if (!*p) return 1;
  LogOptionError(s, Format("Invalid stream specifier: \"%s\"", p));
  return -22;
}

ff::Dictionary FilterCodecOptions(const AVDictionary *options, const AVCodec *codec, AVFormatContext *s,
                                  AVStream *st) {
  ff::Dictionary result;
  if (!codec) return result;
  // A context with an output format is a muxer, so encoding options are wanted; otherwise decoding
  // options.
  int flags = s->oformat ? AV_OPT_FLAG_ENCODING_PARAM : AV_OPT_FLAG_DECODING_PARAM;
  char prefix = 0;
  switch (codec->type) {
  case AVMEDIA_TYPE_VIDEO:
    flags |= AV_OPT_FLAG_VIDEO_PARAM;
    prefix = 'v';
    break;
  case AVMEDIA_TYPE_AUDIO:
    flags |= AV_OPT_FLAG_AUDIO_PARAM;
    prefix = 'a';
    break;
  case AVMEDIA_TYPE_SUBTITLE:
    flags |= AV_OPT_FLAG_SUBTITLE_PARAM;
    prefix = 's';
    break;
  default:
    break;
  }
  const AVClass *codecClass = av::codec.avcodec_get_class();
  const AVDictionaryEntry *entry = nullptr;
  // An empty key with AV_DICT_IGNORE_SUFFIX walks every entry in order.
  while ((entry = av::util.av_dict_get(options, "", entry, AV_DICT_IGNORE_SUFFIX))) {
    std::string key = entry->key;
    if (const size_t colon = key.find(':'); colon != std::string::npos) {
      const int match = MatchStreamSpecifier(s, st, key.substr(colon + 1));
      // An invalid specifier in any key discards everything collected so far; the partly built
      // result is dropped and an empty one returned.
      if (match < 0) return ff::Dictionary();
      if (match == 0) continue;
      // "b:v" becomes "b" once its specifier has matched this stream.
      key.resize(colon);
    }
    // The codec class is searched without children, then the codec's own private class; a codec
    // without a private class only uses the first lookup.
    if (FindClassOption(codecClass, key, flags, 0) || FindClassOption(codec->priv_class, key, flags, 0))
      av::util.av_dict_set(result.Address(), key.c_str(), entry->value, 0);
    else if (prefix && key[0] == prefix && FindClassOption(codecClass, key.substr(1), flags, 0))
      av::util.av_dict_set(result.Address(), key.c_str() + 1, entry->value, 0);
  }
  return result;
}

TStreamOptions::TStreamOptions(TStreamOptions &&other) noexcept
    : FArray(std::move(other.FArray)), FCount(std::exchange(other.FCount, 0)) {}

TStreamOptions &TStreamOptions::operator=(TStreamOptions &&other) noexcept {
  if (this != &other) {
    // The dictionaries held so far are freed before other's array is taken over.
    Reset();
    FArray = std::move(other.FArray);
    FCount = std::exchange(other.FCount, 0);
  }
  return *this;
}

void TStreamOptions::Reset() {
  if (FArray)
    for (unsigned i = 0; i < FCount; ++i) av::util.av_dict_free(&FArray.get()[i]);
  FArray.reset();
  FCount = 0;
}

TStreamOptions SetupFindStreamInfoOptions(AVFormatContext *s, const AVDictionary *codecOptions) {
  TStreamOptions result;
  if (!s || s->nb_streams == 0) return result;
  // Zeroed allocation, so every slot starts as an empty dictionary.
  result.FArray.reset(static_cast<AVDictionary **>(av::util.av_mallocz(s->nb_streams * sizeof(AVDictionary *))));
  if (!result.FArray) {
    LogOptionError(nullptr, "Could not alloc memory for stream options.");
    return result;
  }
  result.FCount = s->nb_streams;
  for (unsigned i = 0; i < s->nb_streams; ++i) {
    AVStream *st = s->streams[i];
    result.FArray.get()[i] =
        FilterCodecOptions(codecOptions, av::codec.avcodec_find_decoder(st->codecpar->codec_id), s, st).Release();
  }
  return result;
}
