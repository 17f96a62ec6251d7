// The set-up of a run: encoder parameters from the sources and the options,
// filter graphs, encoders and decoders opened, headers written.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "engine/FFmpeg.h"
#include "engine/FFmpegOpen.h"
#include "media/MyUtils.h"
#include "platform/Format.h"

namespace {

// Subtitle encoders get this time base, and forced key frame times given in microseconds are
// rescaled from it into the encoder's ticks.
constexpr AVRational kMicroseconds{1, 1000000};

// The largest term a picture rate may have for encoders of a bitstream that
// writes the rate's terms in a few bits (MPEG-4 Part 2: 16), where the
// encoder lists no rates; INT_MAX for all others.
int FrameRateTermLimit(AVCodecID codec) {
  switch (codec) {
  case AV_CODEC_ID_MPEG4: return 65535;
  default: return INT_MAX;
  }
}

// The picture rate the encoder is given for rate: rate in lowest terms, or,
// where the encoder cannot take that, the nearest one it can: one of the
// rates it lists, or the nearest fraction whose terms fit its bitstream.
AVRational SupportedFrameRate(const AVCodec *encoder, AVRational rate) {
  AVRational reduced;
  // A limit of INT_MAX only divides out common factors, so 50/2 becomes 25/1 and 30000/1001 stays
  // as it is.
  av::util.av_reduce(&reduced.num, &reduced.den, rate.num, rate.den, INT_MAX);
  // Without an encoder the reduced rate is returned as it is. SetupVideoEncoding calls it this way
  // to get the requested rate it compares against.
  if (!encoder) return reduced;
  if (encoder->supported_framerates)
    return encoder->supported_framerates[av::util.av_find_nearest_q_idx(reduced, encoder->supported_framerates)];
  const int limit = FrameRateTermLimit(encoder->id);
  if (reduced.num <= limit && reduced.den <= limit) return reduced;
  AVRational fitted;
  // Here av_reduce keeps both terms within the limit, so the result is the closest such fraction,
  // not the exact rate.
  av::util.av_reduce(&fitted.num, &fitted.den, reduced.num, reduced.den, limit);
  return fitted;
}

// The stream's media type as the messages name it.
std::string TypeName(AVMediaType type) {
  const char *name = av::util.av_get_media_type_string(type);
  // av_get_media_type_string gives null for a type it does not know, and a std::string cannot be
  // built from null.
  return name ? name : "unknown";
}

} // namespace

size_t TCustomFFmpeg::ActiveOutputStreamCount() const {
  // In join mode only the first group counts. With a group size of 2 and 6 output streams this
  // gives 2; the min keeps it within the vector when the group is larger than the vector.
  return FJoinMode ? std::min<size_t>(size_t(FJoinGroupSize), FOutputStreams.size()) : FOutputStreams.size();
}

bool TCustomFFmpeg::IsJoinCopy(const TOutputStreamRec &ost) const {
  // The pointer difference is ost's index, so ost must be an element of FOutputStreams. Any index
  // at or past the group size belongs to a later join input.
  return FJoinMode && &ost - FOutputStreams.data() >= FJoinGroupSize;
}

AVCodecContext *TCustomFFmpeg::EncoderOf(const TOutputStreamRec &ost) const {
  if (!IsJoinCopy(ost)) return ost.EncoderContext.get();
  // A later group's stream borrows the encoder at the same place in the first group. With a group
  // size of 2, stream 5 uses stream 1's context.
  return FOutputStreams[size_t(&ost - FOutputStreams.data()) % size_t(FJoinGroupSize)].EncoderContext.get();
}

// The run is set up in a fixed order: every output is checked for streams, every stream is set up,
// the first group's encoders and then the needed decoders are opened, programs are pruned and
// headers are written. An encoder may open a subtitle decoder early, which the decoder loop then
// skips.
int TCustomFFmpeg::TranscodeInit() {
  // Rate emulation: streams read at their native rate start their clocks.
  for (TInputStreamRec &ist : FInputStreams)
    if (FInputFiles[size_t(ist.FileIndex)].ReadAtNativeRate) ist.Start = av::util.av_gettime_relative();

  // An output without streams cannot be written, unless its format needs none.
  for (size_t i = 0; i < FOutputFiles.size(); i++) {
    AVFormatContext *oc = FOutputFiles[i].Context;
    if (oc->nb_streams == 0 && !(oc->oformat->flags & AVFMT_NOSTREAMS)) {
      av::format.av_dump_format(oc, int(i), oc->url, 1);
      FLastErrorText = Format("Output file #%d does not contain any stream (%s)", int(i), WhyNoStream(oc).c_str());
      LogReport(this, llError, FLastErrorText);
      return AVERROR(EINVAL);
    }
  }

  // A failing stream returns at once with FLastErrorText set by SetupOutputStream, before any
  // stream mapping is printed.
  for (TOutputStreamRec &ost : FOutputStreams) {
    const int r = SetupOutputStream(ost);
    if (r < 0) return r;
  }

  // From here a failure still prints the stream mapping, and its message
  // goes to the log rather than to LastErrorText.
  std::string message;
  int result = 0;
  // Only the first join group opens encoders, because the later groups write through these same
  // contexts. The result check in the loop condition stops at the first failure.
  for (size_t i = 0; i < ActiveOutputStreamCount() && result >= 0; i++)
    if (FOutputStreams[i].EncodingNeeded) result = OpenEncoder(FOutputStreams[i], message);
  for (size_t i = 0; i < FInputStreams.size() && result >= 0; i++)
    result = OpenInputStreamDecoder(int(i), message);
  if (result >= 0) {
    // Programs are pruned only once every stream's Discard flag is final, and before the headers
    // are written.
    DiscardUnusedPrograms();
    result = WriteHeaders(message);
  }

  PrintStreamMapping();
  if (result < 0) {
    LogReport(this, llError, message);
    // The task's failure says the same, not only the code's description.
    FLastErrorText = message;
    return result;
  }
  // WriteHeaders leaves FSdpWanted true only when every output it wrote is rtp.
  if (FSdpWanted) PrintSdp();
  return 0;
}

// The reason is built from the format's default codecs. If any default kind is present in the
// inputs, or the format has no defaults, the options are blamed. Otherwise the absent kinds are
// named, e.g. "the input has no video or audio stream".
std::string TCustomFFmpeg::WhyNoStream(const AVFormatContext *oc) const {
  // The kinds of stream the format takes without being told, and which of
  // them the inputs lack.
  std::vector<std::string> missing;
  bool present = false;
  const std::pair<AVMediaType, AVCodecID> kinds[] = {{AVMEDIA_TYPE_VIDEO, oc->oformat->video_codec},
                                                     {AVMEDIA_TYPE_AUDIO, oc->oformat->audio_codec},
                                                     {AVMEDIA_TYPE_SUBTITLE, oc->oformat->subtitle_codec}};
  for (const auto &[type, codec] : kinds) {
    if (codec == AV_CODEC_ID_NONE) continue;
    // A non-negative result is taken to mean some input has a stream of that kind.
    if (BestInputStream(type, -1) >= 0) present = true;
    else missing.push_back(TypeName(type));
  }
  if (present || missing.empty()) return "the options select none of the input's streams";
  std::string kindsText;
  for (size_t k = 0; k < missing.size(); k++)
    kindsText += (k == 0 ? "" : k + 1 == missing.size() ? " or " : ", ") + missing[k];
  return (FInputFiles.size() == 1 ? "the input has no " : "no input has a ") + kindsText + " stream";
}

int TCustomFFmpeg::SetupOutputStream(TOutputStreamRec &ost) {
  if (ost.SourceIndex < 0) return 0; // an attachment: written as it is
  TInputStreamRec &ist = FInputStreams[size_t(ost.SourceIndex)];
  if (IsJoinCopy(ost)) {
    // A later input of a join feeds the first group's encoder, which was
    // set up for the first input: its pictures and samples are fitted to
    // it. A copy writes into the muxer stream the first group set up.
    if (ost.StreamCopy) return 0;
    // Both flags are set here, so the later input is decoded and re-encoded even though it opens
    // no encoder of its own.
    ist.DecodingNeeded = 1;
    ost.EncodingNeeded = 1;
    switch (EncoderOf(ost)->codec_type) {
    case AVMEDIA_TYPE_VIDEO: {
      // Clearing the text first lets the check below tell whether ConfigureVideoFilters left a
      // message of its own.
      FLastErrorText.clear();
      const int r = ConfigureVideoFilters(ist, ost);
      if (r < 0 && FLastErrorText.empty()) FLastErrorText = OutputErrorText("Error opening filters", r);
      return r;
    }
    case AVMEDIA_TYPE_AUDIO:
      return MakeSampleQueue(ist, ost);
    default:
      return 0;
    }
  }
  AVCodecContext *enc = ost.EncoderContext.get();
  const AVCodecContext *dec = ist.DecoderContext.get();
  // These values are copied before the branch to stream copy, so copied streams carry them too.
  enc->bits_per_raw_sample = dec->bits_per_raw_sample;
  enc->chroma_sample_location = dec->chroma_sample_location;
  ost.Stream->disposition = ist.Stream->disposition;

  if (ost.StreamCopy) return SetupStreamCopy(ist, ost);

  // An encoder picked by the options is kept. Otherwise the default one for the codec id is looked
  // up; it may still be null, and OpenEncoder reports that.
  if (!ost.Encoder) ost.Encoder = av::codec.avcodec_find_encoder(enc->codec_id);
  switch (enc->codec_type) {
  case AVMEDIA_TYPE_VIDEO:
  case AVMEDIA_TYPE_AUDIO: {
    ist.DecodingNeeded = 1;
    ost.EncodingNeeded = 1;
    const int r = enc->codec_type == AVMEDIA_TYPE_VIDEO ? SetupVideoEncoding(ist, ost) : SetupAudioEncoding(ist, ost);
    if (r < 0) return r;
    break;
  }
  case AVMEDIA_TYPE_SUBTITLE:
    ist.DecodingNeeded = 1;
    ost.EncodingNeeded = 1;
    // Subtitle times are kept in microseconds up to the muxer.
    enc->time_base = kMicroseconds;
    break;
  default:
    FLastErrorText = "invalid codec_type of output stream";
    return -1;
  }
  // Stream copies returned earlier, so only encoded streams reach the two-pass set-up.
  return SetupTwoPass(ost);
}

int TCustomFFmpeg::SetupVideoEncoding(TInputStreamRec &ist, TOutputStreamRec &ost) {
  AVCodecContext *enc = ost.EncoderContext.get();
  const AVCodecContext *dec = ist.DecoderContext.get();

  // The source's format is the default, and ChoosePixelFormat may then swap it for one the encoder
  // lists. NONE remains only when both were unknown.
  if (enc->pix_fmt == AV_PIX_FMT_NONE) enc->pix_fmt = dec->pix_fmt;
  ChoosePixelFormat(ost);
  if (enc->pix_fmt == AV_PIX_FMT_NONE) {
    FLastErrorText = "Video pixel format is unknown, stream cannot be encoded";
    return -1;
  }
  // If either side is zero, both are taken from the source, so a partial size is never mixed with
  // the source's.
  if (enc->width == 0 || enc->height == 0) {
    enc->width = dec->width;
    enc->height = dec->height;
  }
  // When the size or format changes, the source's raw sample depth no longer holds, so the
  // option's value replaces the copy.
  if (enc->width != dec->width || enc->height != dec->height || enc->pix_fmt != dec->pix_fmt)
    enc->bits_per_raw_sample = FOptions.BitsPerRawSample;

  // Frame rate: the option, else the source's, else 25; then the nearest one
  // the encoder supports, unless the option forces it.
  AVRational rate = ost.FrameRate;
  if (rate.num == 0 || rate.den == 0) rate = ist.Stream->r_frame_rate;
  if (rate.num == 0 || rate.den == 0) rate = AVRational{25, 1};
  // This is the reduced rate with no encoder limits. The warning fires only when the encoder moved
  // it: 50/2 becomes 25/1, and an encoder listing 25/1 gives no warning.
  const AVRational requested = SupportedFrameRate(nullptr, rate);
  rate = ost.ForceFrameRate ? requested : SupportedFrameRate(ost.Encoder, rate);
  if (rate.num != requested.num || rate.den != requested.den)
    LogReportFmt(this, llWarning, "Requested frame rate %d/%d unsupported using closest supported (%d/%d)",
                 requested.num, requested.den, rate.num, rate.den);
  ost.FrameRate = rate;
  // The time base is the inverse of the rate, so each frame is one tick: 30000/1001 gives
  // 1001/30000.
  enc->time_base = AVRational{rate.den, rate.num};
  enc->framerate = rate;

  const int outputFlags = FOutputFiles[size_t(ost.FileIndex)].Context->oformat->flags;
  const int sync = FOptions.VideoSyncMethod;
  // A tick under a millisecond means more than 1000 frames a second. The warning appears for sync
  // method 1, or for auto (-1) with a muxer lacking AVFMT_VARIABLE_FPS; sync 0 never warns.
  if (av_q2d(enc->time_base) < 0.001 && sync != 0 &&
      (sync == 1 || (sync == -1 && !(outputFlags & AVFMT_VARIABLE_FPS))))
    LogReport(this, llWarning,
              "Frame rate very high for a muxer not effciciently supporting it.\n"
              "Please consider specifiying a lower framerate, a different muxer or -vsync 2\n");

  // The times are converted in place from microseconds into frame ticks: 2000000 µs at 1/25
  // becomes 50.
  for (int64_t &t : ost.ForcedKeyFrames) t = av::util.av_rescale_q(t, kMicroseconds, enc->time_base);

  FLastErrorText.clear();
  const int r = ConfigureVideoFilters(ist, ost);
  if (r < 0) {
    FLastErrorText = FLastErrorText.empty() ? OutputErrorText("Error opening filters", r)
                                            : "Error opening filters: " + FLastErrorText;
    return r;
  }
  return 0;
}

int TCustomFFmpeg::SetupTwoPass(TOutputStreamRec &ost) {
  AVCodecContext *enc = ost.EncoderContext.get();
  // A stream with neither pass flag needs no log file.
  if (!(enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))) return 0;
  const std::string prefix = FOptions.PassLogFilePrefix.empty() ? "ffencoder2pass" : FOptions.PassLogFilePrefix;
  // With the default prefix, stream 0 uses "ffencoder2pass-0.log". The name is cut at 1023
  // characters.
  std::string name = Format("%s-%d.log", prefix.c_str(), ost.Index);
  if (name.size() > 1023) name.resize(1023);

  if (ost.Encoder && strcmp(ost.Encoder->name, "libx264") == 0) {
    // libx264 is handed the file name through its "stats" option instead of this code's reading
    // and writing. AV_DICT_DONT_OVERWRITE keeps a stats value the user gave.
    av::util.av_dict_set(ost.EncoderOptions.Address(), "stats", name.c_str(), AV_DICT_DONT_OVERWRITE);
    return 0;
  }
  if (enc->flags & AV_CODEC_FLAG_PASS2) {
    FILE *f = fopen(name.c_str(), "rb");
    std::string text;
    // The whole file is read in 64 KiB chunks. A read error nulls f after closing it, so it is
    // reported like a failed open.
    if (f) {
      char buffer[65536];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
      const bool failed = ferror(f) != 0;
      fclose(f);
      if (failed) f = nullptr;
    }
    if (!f) {
      FLastErrorText = Format("Error reading log file \"%s\" for pass-2 encoding", name.c_str());
      return -1;
    }
    // The encoder context gets its own library-allocated copy of the statistics text.
    enc->stats_in = av::util.av_strdup(text.c_str());
    if (!enc->stats_in) {
      FLastErrorText =
          Format("Could not allocate file buffer: Error reading log file \"%s\" for pass-2 encoding", name.c_str());
      return AVERROR(ENOMEM);
    }
  }
  // With both flags set, the file was already read into stats_in above before "wb" empties it for
  // the new statistics.
  if (enc->flags & AV_CODEC_FLAG_PASS1) {
    ost.StatisticsFile.reset(fopen(name.c_str(), "wb"));
    if (!ost.StatisticsFile) {
      FLastErrorText = Format("Cannot write log file %s for pass-1 encoding", name.c_str());
      return -1;
    }
  }
  return 0;
}

void TCustomFFmpeg::ChoosePixelFormat(TOutputStreamRec &ost) {
  AVCodecContext *enc = ost.EncoderContext.get();
  // An encoder with no list of formats keeps whatever format was requested.
  if (!ost.Encoder || !ost.Encoder->pix_fmts) return;
  const AVPixelFormat *list = ost.Encoder->pix_fmts;
  // At unofficial strictness the JPEG encoders take more formats than they
  // list.
  static const AVPixelFormat kMjpeg[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV420P,
                                         AV_PIX_FMT_YUV422P, AV_PIX_FMT_NONE};
  static const AVPixelFormat kLjpeg[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ444P,
                                         AV_PIX_FMT_YUV420P,  AV_PIX_FMT_YUV422P,  AV_PIX_FMT_YUV444P,
                                         AV_PIX_FMT_BGRA,     AV_PIX_FMT_NONE};
  // At unofficial strictness or below, these lists replace the encoder's own list for MJPEG and
  // LJPEG only.
  if (enc->strict_std_compliance <= FF_COMPLIANCE_UNOFFICIAL) {
    if (ost.Encoder->id == AV_CODEC_ID_MJPEG) list = kMjpeg;
    else if (ost.Encoder->id == AV_CODEC_ID_LJPEG) list = kLjpeg;
  }
  const AVPixelFormat requested = enc->pix_fmt;
  // A requested format that is in the list is kept without a warning.
  for (const AVPixelFormat *p = list; *p != AV_PIX_FMT_NONE; p++)
    if (*p == requested) return;
  const AVPixFmtDescriptor *desc = requested == AV_PIX_FMT_NONE ? nullptr : av::util.av_pix_fmt_desc_get(requested);
  // An even component count is taken to mean alpha: yuva420p has 4 components and counts, yuv420p
  // has 3 and does not.
  const int hasAlpha = desc && desc->nb_components % 2 == 0;
  const AVPixelFormat best = av::codec.avcodec_find_best_pix_fmt_of_list(list, requested, hasAlpha, nullptr);
  // An unknown request gets the best format silently; only a known format that was replaced is
  // warned about.
  if (requested != AV_PIX_FMT_NONE)
    LogReportFmt(this, llWarning, "Incompatible pixel format \"%s\" for codec \"%s\", auto-selecting format \"%s\"",
                 av::util.av_get_pix_fmt_name(requested), ost.Encoder->name, av::util.av_get_pix_fmt_name(best));
  enc->pix_fmt = best;
}

int TCustomFFmpeg::OpenEncoder(TOutputStreamRec &ost, std::string &message) {
  AVCodecContext *enc = ost.EncoderContext.get();
  const std::string type = TypeName(enc->codec_type);
  if (!ost.Encoder) {
    message = Format("Encoder (codec %s) not found for output stream #%d:%d (%s)",
                     av::codec.avcodec_get_name(enc->codec_id), ost.FileIndex, ost.Index, type.c_str());
    return AVERROR(EINVAL);
  }
  // A text subtitle encoder writes the styles the decoder read. A decoder
  // makes them when it opens, so a subtitle source's decoder opens first.
  if (enc->codec_type == AVMEDIA_TYPE_SUBTITLE && ost.SourceIndex >= 0) {
    const int r = OpenInputStreamDecoder(ost.SourceIndex, message);
    if (r < 0) return r;
    if (!CopySubtitleHeader(enc, FInputStreams[size_t(ost.SourceIndex)].DecoderContext.get())) {
      message = "av_malloc failed";
      return AVERROR(ENOMEM);
    }
  }
  // avcodec_open2 removes the options it uses, so join mode first keeps an untouched copy. After
  // opening, the swap restores the full set to EncoderOptions and leaves the leftovers in
  // SavedOptions.
  if (FJoinMode) {
    ost.SavedCodecId = enc->codec_id;
    ost.SavedOptions.Reset();
    av::util.av_dict_copy(ost.SavedOptions.Address(), ost.EncoderOptions.Get(), 0);
  }
  // Threads default to "auto" unless the options name a count.
  if (!av::util.av_dict_get(ost.EncoderOptions.Get(), "threads", nullptr, 0))
    av::util.av_dict_set(ost.EncoderOptions.Address(), "threads", "auto", 0);
  if (const int r = av::codec.avcodec_open2(enc, ost.Encoder, ost.EncoderOptions.Address()); r < 0) {
    message = Format("Error while opening encoder for output stream #%d:%d (%s) - maybe incorrect parameters such as "
                     "bit_rate, rate, width or height. Please check error log message(reported by FFLogger) to find "
                     "out more detail information.",
                     ost.FileIndex, ost.Index, type.c_str());
    return r;
  }
  ost.EncoderOpened = 1;
  CheckExperimental(enc, ost.Encoder, true);
  // The options the encoder did not take are checked before the join-mode swap, while
  // EncoderOptions still holds only the leftovers.
  CheckOptions(ost.EncoderOptions);
  if (FJoinMode) std::swap(ost.EncoderOptions, ost.SavedOptions);
  // A rate that is nonzero but under 1000 bits/s was most likely given in kbits.
  if (enc->bit_rate != 0 && enc->bit_rate < 1000)
    LogReport(this, llWarning, "The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s");
  FGlobalHeaderBytes += enc->extradata_size;

  // What the muxer needs to know of the stream.
  const int r = av::codec.avcodec_parameters_from_context(ost.Stream->codecpar, enc);
  if (r < 0) {
    message = OutputErrorText("Could not copy the encoder parameters", r);
    return r;
  }
  ost.Stream->time_base = enc->time_base;
  if (enc->codec_type == AVMEDIA_TYPE_VIDEO) {
    ost.Stream->avg_frame_rate = ost.FrameRate;
    ost.Stream->r_frame_rate = ost.FrameRate;
    ost.Stream->sample_aspect_ratio = enc->sample_aspect_ratio;
  }
  return 0;
}

int TCustomFFmpeg::OpenInputStreamDecoder(int index, std::string &message) {
  TInputStreamRec &ist = FInputStreams[size_t(index)];
  // A stream that needs no decoding, or whose decoder is already open, returns success without
  // doing anything. This makes repeated calls harmless.
  if (!ist.DecodingNeeded || ist.DecoderOpened) return 0;
  AVCodecContext *dec = ist.DecoderContext.get();
  const int streamIndex = ist.Stream->index;
  if (!ist.Decoder) {
    message = Format("Decoder (codec %s) not found for input stream #%d:%d", av::codec.avcodec_get_name(dec->codec_id),
                     ist.FileIndex, streamIndex);
    return AVERROR(EINVAL);
  }
  dec->pkt_timebase = ist.Stream->time_base;
  if (!av::util.av_dict_get(ist.DecoderOptions.Get(), "threads", nullptr, 0))
    av::util.av_dict_set(ist.DecoderOptions.Address(), "threads", "auto", 0);
  if (const int r = av::codec.avcodec_open2(dec, ist.Decoder, ist.DecoderOptions.Address()); r < 0) {
    message = ErrorText(Format("Error while opening decoder for input stream #%d:%d", ist.FileIndex, streamIndex), r);
    return r;
  }
  ist.DecoderOpened = 1;
  CheckExperimental(dec, ist.Decoder, false);
  CheckOptions(ist.DecoderOptions);

  // Pictures that a decoder with reordering delay holds back start the
  // stream's clock that many frames early.
  const AVRational rate = ist.Stream->avg_frame_rate;
  // The clock starts early by the frames held back: has_b_frames 2 at 25 fps gives -80000 µs. A
  // stream with no average rate starts at 0.
  ist.Pts = rate.num ? -int64_t(llrint(1000000.0 * dec->has_b_frames / av_q2d(rate))) : 0;
  ist.NextPts = AV_NOPTS_VALUE;
  ist.IsStart = 1;
  return 0;
}

void TCustomFFmpeg::CheckExperimental(const AVCodecContext *context, const AVCodec *codec, bool encoder) {
  // Nothing is raised unless the codec is experimental and the strictness is above "experimental".
  if (!(codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) || context->strict_std_compliance <= FF_COMPLIANCE_EXPERIMENTAL)
    return;
  const char *kind = encoder ? "encoder" : "decoder";
  std::string text = Format("%s \"%s\" is experimental and might produce bad results.\r\n"
                            "Add \"-strict experimental\" if you want to use it.",
                            kind, codec->name);
  // The default codec registered for the same id is suggested, but only when that one is not
  // experimental.
  const AVCodec *other = encoder ? av::codec.avcodec_find_encoder(codec->id) : av::codec.avcodec_find_decoder(codec->id);
  if (other && !(other->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
    text += Format("\r\nOr use the non experimental %s \"%s\"", kind, other->name);
  FatalError(text);
}

void TCustomFFmpeg::CheckOptions(const ff::Dictionary &options) {
  // An empty key with AV_DICT_IGNORE_SUFFIX matches any entry, so this finds the first option left
  // over. Only that one is named.
  const AVDictionaryEntry *left = av::util.av_dict_get(options.Get(), "", nullptr, AV_DICT_IGNORE_SUFFIX);
  if (!left) return;
  const std::string text = Format("Option %s not found.", left->key);
  // Under strict parsing a leftover option is fatal; otherwise it only replaces FLastErrorText.
  if (FStrictParsing) FatalError(text);
  FLastErrorText = text;
}

void TCustomFFmpeg::DiscardUnusedPrograms() {
  for (TInputFileRec &file : FInputFiles) {
    AVFormatContext *ic = file.Context.get();
    for (unsigned p = 0; p < ic->nb_programs; p++) {
      AVProgram *program = ic->programs[p];
      bool used = false;
      for (unsigned k = 0; k < program->nb_stream_indexes && !used; k++) {
        const unsigned s = program->stream_index[k];
        // A program is kept if any of its streams inside this file is not discarded. An index past
        // the file's stream count is ignored.
        used = s < unsigned(file.StreamCount) && !FInputStreams[size_t(file.FirstStreamIndex) + s].Discard;
      }
      program->discard = used ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
  }
}

int TCustomFFmpeg::WriteHeaders(std::string &message) {
  // FSdpWanted starts true when there are outputs and is cleared by the first output that is not
  // rtp.
  FSdpWanted = !FOutputFiles.empty();
  for (size_t i = 0; i < ActiveOutputFileCount(); i++) {
    TOutputFileRec &of = FOutputFiles[i];
    of.Context->interrupt_callback = WriteInterruptCallback();
    if (of.EmptyAtHeader) {
      // The file that was at the path is overwritten from here on.
      const std::string path = LocalFilePath(of.Context->url);
      if (truncate(path.c_str(), 0) != 0) {
        // errno is read right after truncate fails, before any other call can change it.
        const int code = AVERROR(errno);
        message = ErrorText(path, code);
        return code;
      }
      // The flag is cleared so a later header write does not empty the file again.
      of.EmptyAtHeader = false;
    }
    BeginWrite();
    const int r = of.Muxer->WriteHeader(of.Options ? of.Options->Address() : nullptr);
    EndWrite();
    if (r < 0) {
      message =
          OutputErrorText(Format("Could not write header for output file #%d (incorrect codec parameters ?)", int(i)), r);
      return r;
    }
    if (strcmp(of.Context->oformat->name, "rtp") != 0) FSdpWanted = false;
  }
  return 0;
}
