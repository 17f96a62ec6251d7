/*
 * Wraps a demuxing context from the dynamically loaded media libraries: it opens a file or a
 * caller's byte stream, probes the streams and answers questions about the container and its
 * audio, video and subtitle streams. Open allocates the context, installs an interrupt callback
 * that enforces the read timeout from FIOStartTime, passes the held format and codec options, then
 * UpdateStreamInfo caches the stream counts and first-stream indices that the getters check
 * against. Failures are recorded in FLastErrorText through Report, and failed opens rebuild the
 * option holders and close the file. A context handed in through SetFormatContext is used but
 * never freed here.
 */
#include "decoder/FFDecode.h"

#include <cstdlib>

#include "media/FFLoad.h"
#include "media/MyUtils.h"
#include "media/OptionStreams.h"
#include "media/Stubs.h"
#include "platform/Exception.h"
#include "platform/Format.h"
#include "platform/MainThread.h"

namespace {

constexpr AVRational kMicroseconds{1, 1000000};

// Gives an empty string both when the key is absent and when its entry has no value.
std::string MetadataValue(AVDictionary *dict, const char *key) {
  const AVDictionaryEntry *e = av::util.av_dict_get(dict, key, nullptr, 0);
  return e && e->value ? e->value : "";
}

// The whole value must be base-10 digits: "2004" gives 2004, while "", "abc" or "2004/05" give 0,
// because end stops short of the terminator.
int MetadataInt(AVDictionary *dict, const char *key) {
  const std::string v = MetadataValue(dict, key);
  char *end = nullptr;
  const long n = std::strtol(v.c_str(), &end, 10);
  return v.empty() || *end ? 0 : int(n);
}

// The missing-timestamp marker becomes -1; anything else is rescaled, e.g. 90000 in a 1/90000 time
// base gives 1000000.
int64_t ToMicroseconds(int64_t value, AVRational timeBase) {
  return value == AV_NOPTS_VALUE ? -1 : av::util.av_rescale_q(value, timeBase, kMicroseconds);
}

} // namespace

TCustomDecoder::TCustomDecoder() { UpdateStreamInfo(); }

TCustomDecoder::~TCustomDecoder() { CloseContext(); }

// Frees the context only when this object opened it; a borrowed one is just dropped, and the
// pointer is cleared in both cases.
void TCustomDecoder::CloseContext() {
  if (FContext && FOwnsContext) ff::InputContextDeleter()(FContext);
  FContext = nullptr;
}

// On failure the loader's message becomes the last error and the option holders are left as they
// were.
bool TCustomDecoder::LoadLibraries(const std::string &folder) {
  FFLoader().SetLibraryPath(folder);
  if (!FFLoader().Load(DecoderLibraries)) {
    FLastErrorText = FFLoader().LastErrorText();
    return false;
  }
  RecreateOptionHolders();
  return true;
}

bool TCustomDecoder::LibrariesLoaded() const { return FFLoader().Loaded(DecoderLibraries); }

void TCustomDecoder::CheckLibrariesLoaded() const { FFLoader().CheckLoaded(DecoderLibraries); }

// Keeps the message as the last error and logs it; LogFmt below only logs, leaving the last error
// untouched.
void TCustomDecoder::Report(TLogLevel level, const std::string &msg) {
  FLastErrorText = msg;
  LogReport(this, level, msg);
}

void TCustomDecoder::ReportFmt(TLogLevel level, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const std::string msg = FormatV(fmt, args);
  va_end(args);
  Report(level, msg);
}

void TCustomDecoder::LogFmt(TLogLevel level, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const std::string msg = FormatV(fmt, args);
  va_end(args);
  LogReport(this, level, msg);
}

bool TCustomDecoder::CheckFileLoaded() {
  if (FContext) return true;
  Report(llWarning, "file not loaded.");
  return false;
}

void TCustomDecoder::MarkIOStart() { FIOStartTime = av::util.av_gettime_relative(); }

void TCustomDecoder::RecreateOptionHolders() { InitOptionHolders(FHolders, FScalerFlags); }

// Returning 1 makes the library abandon the blocking call. FIOStartTime of INT64_MAX or a
// non-positive ReadTimeout disables the check; otherwise the elapsed microseconds are compared
// with ReadTimeout()*1000, so a timeout of 5000 aborts after 5000000 microseconds. A start of 0 is
// logged as a cancel rather than a timeout.
int TCustomDecoder::InterruptCallback(void *opaque) {
  auto *self = static_cast<TCustomDecoder *>(opaque);
  const int64_t start = self->FIOStartTime;
  if (start == INT64_MAX || self->ReadTimeout() <= 0) return 0;
  if (av::util.av_gettime_relative() - start <= int64_t(self->ReadTimeout()) * 1000) return 0;
  // The library called us: nothing may leave by exception.
  try {
    LogReport(self, llInfo, start == 0 ? "connecting/reading canceled" : "connecting/reading timeout");
  } catch (...) {
  }
  return 1;
}

bool TCustomDecoder::LoadFile(const std::string &fileName, const std::string &formatName) {
  return Open(fileName, formatName, nullptr);
}

bool TCustomDecoder::LoadFromIO(AVIOContext *io, const std::string &name, const std::string &formatName) {
  CheckLibrariesLoaded();
  if (!io) throw Exception("LoadFromIO needs an I/O context");
  return Open(name, formatName, io);
}

// Shared by LoadFile, with io null so the library opens the name itself, and LoadFromIO. Any file
// already open is closed first.
bool TCustomDecoder::Open(const std::string &fileName, const std::string &formatName, AVIOContext *io) {
  CheckLibrariesLoaded();
  CloseFile();
  if (!FHolders.Exist()) RecreateOptionHolders();
  // Each failure path rebuilds the holders, since opening may have consumed or altered the option
  // dictionaries, and closes whatever was partly opened.
  auto fail = [&] {
    RecreateOptionHolders();
    CloseFile();
    return false;
  };

  const AVInputFormat *forced = nullptr;
  if (!formatName.empty()) {
    forced = av::format.av_find_input_format(formatName.c_str());
    if (!forced) {
      ReportFmt(llError, "Unknown input format: %s", formatName.c_str());
      return fail();
    }
  }
  const std::optional<std::string> libraryName = ToLibraryName(fileName);
  // A name that cannot be converted for the library is reported as too long.
  if (!libraryName) {
    FLastErrorText = ErrorText(fileName, AVERROR(ENAMETOOLONG));
    return fail();
  }

  AVFormatContext *ctx = av::format.avformat_alloc_context();
  if (!ctx) {
    FLastErrorText = ErrorText(fileName, AVERROR(ENOMEM));
    return fail();
  }
  ctx->interrupt_callback = {&TCustomDecoder::InterruptCallback, this};
  // A context with its byte stream set before opening reads through it and
  // leaves it to its owner when closed.
  ctx->pb = io;
  FContext = ctx;
  FOwnsContext = true;
  const int opened = TimedIO([&] {
    return av::format.avformat_open_input(&ctx, libraryName->c_str(), forced, FHolders.FormatOptions.Address());
  });
  // The library frees the context when opening fails, so FContext is cleared before fail calls
  // CloseFile, which would otherwise free it a second time.
  if (opened < 0) {
    FContext = nullptr; // the library freed it
    FLastErrorText = ErrorText(fileName, opened);
    return fail();
  }
  // Entries still left in the format options after opening are ones no demuxer used; each is
  // logged and then ignored.
  for (const AVDictionaryEntry *e = nullptr;
       (e = av::util.av_dict_get(FHolders.FormatOptions.Get(), "", e, AV_DICT_IGNORE_SUFFIX));)
    LogFmt(llError, "Option %s not found, ignored.", e->key);

  // Asks the demuxer to generate presentation timestamps that packets lack.
  FContext->flags |= AVFMT_FLAG_GENPTS;
  if (OnBeforeFindStreamInfo) {
    // The hook runs on the main thread when TriggerEventInMainThread is set, otherwise on the
    // calling thread, before any probing.
    if (TriggerEventInMainThread) CallInMainThread([&] { OnBeforeFindStreamInfo(this, FContext); });
    else OnBeforeFindStreamInfo(this, FContext);
  }

  // Each stream's decoder gets the codec options meant for it.
  TStreamOptions streamOptions = SetupFindStreamInfoOptions(FContext, FHolders.CodecOptions.Get());
  const int probed = TimedIO([&] { return av::format.avformat_find_stream_info(FContext, streamOptions.Get()); });
  // The per-stream dictionaries are released as soon as probing returns, whether it succeeded or
  // not.
  streamOptions.Reset();
  if (probed < 0) {
    FLastErrorText = Format("%s: could not find codec parameters", fileName.c_str());
    return fail();
  }
  // Probing may have read the byte stream to its end or hit an error; clearing both flags lets the
  // first real read start afresh.
  if (FContext->pb) {
    FContext->pb->eof_reached = 0;
    FContext->pb->error = 0;
  }
  UpdateStreamInfo();
  FileOpened();
  // Opening consumed the held options, so fresh ones are built; the forced format name is stored
  // last because CloseFile at the start cleared it.
  RecreateOptionHolders();
  FForcedFormatName = formatName;
  return true;
}

void TCustomDecoder::CloseFile() {
  FForcedFormatName.clear();
  CloseContext();
  FOwnsContext = false;
  UpdateStreamInfo();
}

void TCustomDecoder::SetFormatContext(AVFormatContext *context) {
  // Passing the current context again does nothing, so it is not closed under the caller.
  if (context == FContext) return;
  CheckLibrariesLoaded();
  // CloseFile frees any context this object owned before the borrowed one is taken.
  CloseFile();
  FOwnsContext = false;
  FContext = context;
  UpdateStreamInfo();
}

int64_t TCustomDecoder::ContextFileSize() const {
  return FContext && FContext->pb ? av::format.avio_size(FContext->pb) : 0;
}

// With no context every figure stays -1. When the byte stream reports no size, or there is none,
// the size of the file on disk is used if found.
void TCustomDecoder::UpdateStreamInfo() {
  FFileSize = -1;
  FStreamCount = FProgramCount = FAudioStreamCount = FVideoStreamCount = FSubtitleStreamCount = -1;
  FFirstAudioStreamIndex = FFirstVideoStreamIndex = FFirstSubtitleStreamIndex = -1;
  if (!FContext) return;
  FFileSize = ContextFileSize();
  if (FFileSize <= 0) {
    const int64_t onDisk = FileSizeOnDisk(FromLibraryName(FContext->url));
    if (onDisk >= 0) FFileSize = onDisk;
  }
  FStreamCount = int(FContext->nb_streams);
  FProgramCount = int(FContext->nb_programs);
  FAudioStreamCount = FVideoStreamCount = FSubtitleStreamCount = 0;
  for (int i = 0; i < FStreamCount; ++i) {
    switch (FContext->streams[i]->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
      ++FVideoStreamCount;
      if (FFirstVideoStreamIndex < 0) FFirstVideoStreamIndex = i;
      break;
    case AVMEDIA_TYPE_AUDIO:
      ++FAudioStreamCount;
      if (FFirstAudioStreamIndex < 0) FFirstAudioStreamIndex = i;
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      ++FSubtitleStreamCount;
      if (FFirstSubtitleStreamIndex < 0) FFirstSubtitleStreamIndex = i;
      break;
    default: break;
    }
  }
}

bool TCustomDecoder::GetFileStreamInfo(TFileStreamInfo &info) {
  info = TFileStreamInfo();
  if (!CheckFileLoaded()) return false;
  info.StartTime = FContext->start_time;
  // The container's start time and duration are left in the library's microsecond time base; an
  // unknown duration becomes -1.
  info.Duration = FContext->duration == AV_NOPTS_VALUE ? -1 : FContext->duration;
  info.BitRate = int(FContext->bit_rate);
  // The creation time the demuxer found, in microseconds since 1970.
  info.Timestamp = -1;
  if (const AVDictionaryEntry *e = av::util.av_dict_get(FContext->metadata, "creation_time", nullptr, 0)) {
    int64_t t = 0;
    if (av::util.av_parse_time(&t, e->value, 0) >= 0) info.Timestamp = t;
  }
  info.Year = MetadataInt(FContext->metadata, "year");
  info.Track = MetadataInt(FContext->metadata, "track");
  info.Title = MetadataValue(FContext->metadata, "title");
  info.Author = MetadataValue(FContext->metadata, "author");
  info.Copyright = MetadataValue(FContext->metadata, "copyright");
  info.Comment = MetadataValue(FContext->metadata, "comment");
  info.Album = MetadataValue(FContext->metadata, "album");
  info.Genre = MetadataValue(FContext->metadata, "genre");
  return true;
}

// Prefers "name(long name)" from a decoder, trimming blank ends of the long name. Without a
// decoder it falls back to "mpeg2ts", then the descriptor's name, then the tag as four characters
// when all are printable, e.g. tag 0x34363248 gives "H264 / 0x34363248", else the tag in hex.
std::string TCustomDecoder::CodecDescription(const AVCodecParameters *par) {
  if (const AVCodec *codec = av::codec.avcodec_find_decoder(par->codec_id)) {
    std::string longName = codec->long_name ? codec->long_name : "";
    longName.erase(0, longName.find_first_not_of(" \t\r\n"));
    longName.erase(longName.find_last_not_of(" \t\r\n") + 1);
    return longName.empty() ? codec->name : Format("%s(%s)", codec->name, longName.c_str());
  }
  if (par->codec_id == AV_CODEC_ID_MPEG2TS) return "mpeg2ts";
  if (const AVCodecDescriptor *d = av::codec.avcodec_descriptor_get(par->codec_id)) return d->name;
  const uint32_t tag = par->codec_tag;
  auto printable = [](uint32_t c) { return c >= 32 && c <= 126; };
  if (printable(tag & 0xFF) && printable(tag >> 8 & 0xFF) && printable(tag >> 16 & 0xFF) && printable(tag >> 24))
    return Format("%c%c%c%c / 0x%04X", char(tag), char(tag >> 8), char(tag >> 16), char(tag >> 24), tag);
  return Format("0x%04x", tag);
}

namespace {

// Checks the index and kind for the two stream getters; returns the stream
// index, or -1 after reporting why not.
template <class Report>
int ResolveStream(int index, int first, int count, AVFormatContext *ctx, AVMediaType kind, const char *kindName,
                  Report report) {
  // A negative index selects the first stream of the kind, if there is one.
  if (index < 0) {
    index = first;
    if (index < 0) {
      report(Format("no %s stream.", kindName));
      return -1;
    }
  }
  if (index >= count) {
    report(Format("stream index #%d is invalid.", index));
    return -1;
  }
  if (ctx->streams[index]->codecpar->codec_type != kind) {
    report(Format("stream #%d is not %s stream.", index, kindName));
    return -1;
  }
  return index;
}

// The common fields of both stream records.
template <class Info> void FillStreamTimes(AVStream *st, Info &info, std::string codecDesc) {
  info.Language = MetadataValue(st->metadata, "language");
  info.CodecDesc = std::move(codecDesc);
  info.StartTime = st->start_time;
  info.Duration = st->duration;
  // A zero denominator is patched on the stream itself (to the numerator, or 1) so the rescaling
  // below never divides by zero.
  if (st->time_base.den == 0) st->time_base.den = st->time_base.num ? st->time_base.num : 1;
  info.StartTimeUS = ToMicroseconds(st->start_time, st->time_base);
  info.DurationUS = ToMicroseconds(st->duration, st->time_base);
  info.BitRate = int(st->codecpar->bit_rate);
}

} // namespace

AVStream *TCustomDecoder::StreamForInfo(int streamIndex, AVMediaType kind) {
  if (!CheckFileLoaded()) return nullptr;
  const bool video = kind == AVMEDIA_TYPE_VIDEO;
  const int index = ResolveStream(streamIndex, video ? FFirstVideoStreamIndex : FFirstAudioStreamIndex, FStreamCount,
                                  FContext, kind, video ? "video" : "audio",
                                  [this](const std::string &m) { Report(llError, m); });
  return index < 0 ? nullptr : FContext->streams[index];
}

bool TCustomDecoder::GetVideoStreamInfo(int streamIndex, TVideoStreamInfo &info) {
  info = TVideoStreamInfo();
  AVStream *st = StreamForInfo(streamIndex, AVMEDIA_TYPE_VIDEO);
  if (!st) return false;
  const AVCodecParameters *par = st->codecpar;
  FillStreamTimes(st, info, CodecDescription(par));
  info.Height = par->height;
  info.Width = par->width;
  // Width times sample aspect ratio over height: 720x576 with SAR 16/15 gives 1.333; a zero SAR
  // denominator or zero height gives 0.
  info.DisplayAspectRatio =
      par->height ? float(double(par->width) * (par->sample_aspect_ratio.den
                                                    ? double(par->sample_aspect_ratio.num) / par->sample_aspect_ratio.den
                                                    : 0.0) /
                          par->height)
                  : 0.0f;
  info.PixFmt = par->format;
  // The average frame rate is used only when both parts are non-zero, otherwise the stream's base
  // rate.
  info.FrameRate = st->avg_frame_rate.num && st->avg_frame_rate.den ? st->avg_frame_rate : st->r_frame_rate;
  return true;
}

bool TCustomDecoder::GetAudioStreamInfo(int streamIndex, TAudioStreamInfo &info) {
  info = TAudioStreamInfo();
  AVStream *st = StreamForInfo(streamIndex, AVMEDIA_TYPE_AUDIO);
  if (!st) return false;
  const AVCodecParameters *par = st->codecpar;
  FillStreamTimes(st, info, CodecDescription(par));
  info.Channels = par->ch_layout.nb_channels;
  info.SampleRate = par->sample_rate;
  info.SampleFormat = par->format;
  return true;
}

bool TCustomDecoder::StreamIsOfKind(int streamIndex, AVMediaType kind) {
  if (!CheckFileLoaded()) return false;
  // Unlike the info getters, a negative index is an error here rather than a request for the first
  // stream.
  if (streamIndex < 0 || streamIndex >= FStreamCount) {
    ReportFmt(llError, "stream index #%d is invalid.", streamIndex);
    return false;
  }
  return FContext->streams[streamIndex]->codecpar->codec_type == kind;
}

bool TCustomDecoder::IsVideoStream(int streamIndex) { return StreamIsOfKind(streamIndex, AVMEDIA_TYPE_VIDEO); }

bool TCustomDecoder::IsAudioStream(int streamIndex) { return StreamIsOfKind(streamIndex, AVMEDIA_TYPE_AUDIO); }

std::string TCustomDecoder::FormatName() {
  if (!CheckFileLoaded()) return {};
  return FContext->iformat ? FContext->iformat->name : "";
}

