// Creating the streams of an output: the muxer stream, the encoder (or
// stream copy) and every per-stream value the options give for it.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/FFmpeg.h"
#include "engine/FFmpegOpen.h"
#include "media/MyUtils.h"
#include "media/OptionStreams.h"
#include "media/OptionValues.h"

namespace {

// The parts of text between the separators (an empty text has one empty
// part).
std::vector<std::string> SplitText(const std::string &text, char separator) {
  // Each separator closes one part, and the text after the last separator is always pushed. So n
  // separators give n+1 parts: "a,,b" gives "a", "", "b", and "a," gives "a", "".
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + 1)
    parts.push_back(text.substr(from, at - from));
  parts.push_back(text.substr(from));
  return parts;
}

// The leading decimal integer of text, clamped to int; 0 when there is none.
long LeadingInt(const char *text, char **end) {
  // strtol skips leading whitespace, accepts a sign, and leaves *end at text when no digits
  // follow. On overflow it returns LONG_MAX or LONG_MIN, which the clamp brings into int range.
  // With a 64-bit long, "99999999999" reads as INT_MAX.
  const long value = std::strtol(text, end, 10);
  return std::clamp(value, long(INT_MIN), long(INT_MAX));
}

// "-aspect": "W:H" (both whole numbers above 0, else 0) or a real number,
// read with "." as separator whatever the locale.
double AspectRatioOf(const std::string &text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) {
    const char *first = text.c_str();
    while (*first == ' ' || *first == '\t') ++first;
    // std::from_chars accepts neither leading blanks nor a "+" sign, so both are skipped first. It
    // ignores trailing text ("1.5x" gives 1.5) and leaves ratio at 0 when nothing parses or the
    // value is out of range.
    if (*first == '+') ++first;
    double ratio = 0;
    std::from_chars(first, text.c_str() + text.size(), ratio);
    return ratio;
  }
  char *end = nullptr;
  const long num = LeadingInt(text.c_str(), &end);
  // The denominator is read only when the numerator's digits end exactly at the colon. "16:9"
  // gives 16/9, about 1.778, while "16 :9" or "x:9" leave den at 0 and so return 0, which the
  // caller rejects.
  const long den = end == text.c_str() + colon ? LeadingInt(end + 1, &end) : 0;
  return num > 0 && den > 0 ? double(num) / double(den) : 0;
}

} // namespace

// This only allocates the filter context by name. Before it can take packets, libavcodec requires
// par_in to be filled and av_bsf_init to be called, and neither happens here.
ff::BitstreamFilterPtr TCustomFFmpeg::MakeBitstreamFilter(const std::string &name) {
  const AVBitStreamFilter *filter = av::codec.av_bsf_get_by_name(name.c_str());
  if (!filter) FatalErrorFmt("Unknown bitstream filter \"%s\"", name.c_str());
  AVBSFContext *context = nullptr;
  const int r = av::codec.av_bsf_alloc(filter, &context);
  if (r < 0) FatalError(ErrorText(name, r));
  return ff::BitstreamFilterPtr(context);
}

TOutputStreamRec &TCustomFFmpeg::NewOutputStream(TFileOptions &context, AVFormatContext *oc, AVMediaType type,
                                                 int sourceIndex) {
  AVStream *st = av::format.avformat_new_stream(oc, nullptr);
  if (!st) FatalError("Could not alloc stream.");
  // -streamid values are kept by output stream index. A stream whose index lies beyond the map
  // keeps the id libavformat gave it.
  if (size_t(st->index) < context.StreamIdMap.size()) st->id = context.StreamIdMap[size_t(st->index)];
  st->codecpar->codec_type = type;

  TOutputStreamRec &ost = AppendElement(FOutputStreams);
  // The current count of output files names the file being opened only while that file has not yet
  // been appended to FOutputFiles.
  ost.FileIndex = int(FOutputFiles.size());
  ost.Index = st->index;
  ost.Stream = st;
  ost.SourceIndex = sourceIndex;
  ost.SyncIndex = sourceIndex;
  ost.LastWrittenDts = ost.LastWrittenPts = AV_NOPTS_VALUE;

  AVCodecID codecId = AV_CODEC_ID_NONE;
  std::string codecName;
  // An explicit -c wins. "copy" leaves codecId at AV_CODEC_ID_NONE with no encoder; any other name
  // is looked up as an encoder of this type. Without -c, the codec is guessed from the output
  // format and the URL, and the encoder found for it may be null.
  if (MatchStreamOption(context.CodecNames, oc, st, codecName)) {
    if (codecName == "copy") {
      ost.StreamCopy = 1;
    } else {
      ost.Encoder = FindCodecByName(codecName, type, true);
      codecId = ost.Encoder->id;
    }
  } else {
    codecId = av::format.av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, type);
    ost.Encoder = av::codec.avcodec_find_encoder(codecId);
  }
  if (ost.Encoder) ost.EncoderOptions = FilterCodecOptions(FHolders.CodecOptions.Get(), ost.Encoder, oc, st);
  // The encoder's defaults; a copy or a codec without encoder gets the
  // general ones. The set-up reports a missing encoder by its codec.
  ost.EncoderContext.reset(av::codec.avcodec_alloc_context3(ost.Encoder));
  if (!ost.EncoderContext) FatalError("Could not allocate an encoder context.");
  AVCodecContext *c = ost.EncoderContext.get();
  c->codec_type = type;
  c->codec_id = codecId;

  MatchStreamOption(context.MaxFrames, oc, st, ost.MaxFrames);

  std::string filters;
  // Filters are created in the order listed, and BitstreamFilterNames stays index-aligned with
  // BitstreamFilters.
  if (MatchStreamOption(context.BitstreamFilters, oc, st, filters)) {
    for (const std::string &name : SplitText(filters, ',')) {
      ost.BitstreamFilters.push_back(MakeBitstreamFilter(name));
      ost.BitstreamFilterNames.push_back(name);
    }
  }

  std::string tag;
  if (MatchStreamOption(context.CodecTags, oc, st, tag)) c->codec_tag = CodecTagValue(tag);

  // -1 means no -q was given. The fixed-quality flag is set for any -q of 0 or more, or when
  // -sameq is on. global_quality holds the scale in lambda units, that is q times FF_QP2LAMBDA.
  double quality = -1.0;
  MatchStreamOption(context.QualityScales, oc, st, quality);
  if (quality >= 0 || FOptions.SameQuantiser) {
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = int(FF_QP2LAMBDA * quality);
  }
  // When a format wants codec headers in its own header, the encoder is asked to put them in
  // extradata rather than in the stream.
  if (oc->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  int64_t scalerFlags = 0;
  if (FHolders.ScalerOptions && av::util.av_opt_get_int(FHolders.ScalerOptions.get(), "sws_flags", 0, &scalerFlags) >= 0)
    ost.ScalerFlags = scalerFlags;
  return ost;
}

TOutputStreamRec &TCustomFFmpeg::NewVideoStream(TFileOptions &context, AVFormatContext *oc, int sourceIndex) {
  TOutputStreamRec &ost = NewOutputStream(context, oc, AVMEDIA_TYPE_VIDEO, sourceIndex);
  AVStream *st = ost.Stream;
  AVCodecContext *c = ost.EncoderContext.get();
  // A copied stream takes only -copyinkf; none of the encoder settings below apply to it.
  if (ost.StreamCopy) {
    MatchStreamOption(context.CopyInitialNonKeyFrames, oc, st, ost.CopyInitialNonKeyFrames);
    return ost;
  }

  std::string text;
  // The rate takes any form av_parse_video_rate knows, such as "25" or "30000/1001". It is stored
  // on the output stream, not on the codec context.
  if (MatchStreamOption(context.FrameRates, oc, st, text) &&
      av::util.av_parse_video_rate(&ost.FrameRate, text.c_str()) < 0)
    FatalErrorFmt("Invalid framerate value: %s", text.c_str());
  if (MatchStreamOption(context.FrameSizes, oc, st, text) &&
      av::util.av_parse_video_size(&c->width, &c->height, text.c_str()) < 0)
    FatalErrorFmt("Invalid frame size: %s.", text.c_str());
  if (MatchStreamOption(context.AspectRatios, oc, st, text)) {
    const double ratio = AspectRatioOf(text);
    // A ratio that is not a positive number cannot shape a picture.
    if (!(ratio > 0) || !std::isfinite(ratio)) FatalError("Incorrect aspect ratio specification.");
    ost.FrameAspectRatio = float(ratio);
  }
  c->bits_per_raw_sample = FOptions.BitsPerRawSample;
  if (MatchStreamOption(context.PixelFormats, oc, st, text)) {
    c->pix_fmt = av::util.av_get_pix_fmt(text.c_str());
    if (c->pix_fmt == AV_PIX_FMT_NONE) FatalErrorFmt("Unknown pixel format requested: %s.", text.c_str());
  }
  // Nothing above sets the context's sample aspect ratio, so the stream gets the value the context
  // was allocated with.
  st->sample_aspect_ratio = c->sample_aspect_ratio;
  if (FOptions.IntraOnly) c->gop_size = 0;

  // 64 coefficients separated by ","; the codec context owns the table.
  auto matrix = [&](const TSpecOptions<std::string> &values, uint16_t *&target, const char *which) {
    std::string coefficients;
    if (!MatchStreamOption(values, oc, st, coefficients)) return;
    av::util.av_freep(&target);
    target = static_cast<uint16_t *>(av::util.av_mallocz(64 * sizeof(uint16_t)));
    if (!target) FatalErrorFmt("Could not allocate memory for %s matrix.", which);
    const char *p = coefficients.c_str();
    for (int i = 0;; ++i) {
      char *end = nullptr;
      // Each coefficient is truncated to 16 bits, and text that is not a number reads as 0.
      // Parsing needs 63 commas. If one is missing, the error reports the index of the last
      // coefficient read: "1,2" fails at coeff 1. Anything after the 64th value is ignored.
      target[i] = uint16_t(LeadingInt(p, &end));
      if (i == 63) break;
      p = std::strchr(p, ',');
      if (!p) FatalErrorFmt("Syntax error in matrix \"%s\" at coeff %d", coefficients.c_str(), i);
      ++p;
    }
  };
  matrix(context.IntraMatrices, c->intra_matrix, "intra");
  matrix(context.InterMatrices, c->inter_matrix, "inter");

  if (MatchStreamOption(context.RateControlOverrides, oc, st, text)) {
    // Groups are "start,end,q" separated by "/". A positive q sets qscale; a negative q becomes
    // quality_factor -q/100. "0,100,2/200,300,-50" gives qscale 2 with factor 1, then qscale 0
    // with factor 0.5.
    const std::vector<std::string> groups = SplitText(text, '/');
    av::util.av_freep(&c->rc_override);
    c->rc_override_count = 0;
    // Any earlier table is freed first. The array is sized for every group, and rc_override_count
    // grows only as each group is stored, so the count matches the entries filled.
    c->rc_override = static_cast<RcOverride *>(av::util.av_mallocz(groups.size() * sizeof(RcOverride)));
    if (!c->rc_override) FatalError("Could not alloc buffer.");
    for (const std::string &group : groups) {
      int start = 0, end = 0, q = 0;
      if (std::sscanf(group.c_str(), "%d,%d,%d", &start, &end, &q) != 3)
        FatalError("error parsing rc_override");
      RcOverride &o = c->rc_override[c->rc_override_count++];
      o.start_frame = start;
      o.end_frame = end;
      o.qscale = q > 0 ? q : 0;
      o.quality_factor = q > 0 ? 1.0f : -float(q) / 100.0f;
    }
  }
  // An unset initial occupancy becomes three quarters of the buffer, in integer arithmetic: a
  // buffer of 4000 gives 3000. A buffer size that is still 0 leaves it at 0.
  if (c->rc_initial_buffer_occupancy == 0) c->rc_initial_buffer_occupancy = c->rc_buffer_size * 3 / 4;

  // The codec counts DC precision beyond 8 bits: -dc 10 gives 2.
  c->intra_dc_precision = FOptions.IntraDCPrecision - 8;
  if (FOptions.ComputePSNR) c->flags |= AV_CODEC_FLAG_PSNR;
  // PassNumber is a bit set: 1 marks the first pass, 2 the second, and 3 both.
  if (FOptions.PassNumber & 1) c->flags |= AV_CODEC_FLAG_PASS1;
  if (FOptions.PassNumber & 2) c->flags |= AV_CODEC_FLAG_PASS2;

  if (MatchStreamOption(context.ForcedKeyFrames, oc, st, text)) {
    const std::vector<std::string> times = SplitText(text, ',');
    try {
      // Reserving first turns an allocation failure into the engine's own error, and it keeps the
      // push_back calls below from reallocating.
      ost.ForcedKeyFrames.reserve(times.size());
    } catch (const std::bad_alloc &) {
      FatalError("Could not allocate forced key frames array.");
    }
    for (const std::string &time : times) ost.ForcedKeyFrames.push_back(ParseTime("force_key_frames", time.c_str(), true));
  }

  MatchStreamOption(context.ForceFrameRate, oc, st, ost.ForceFrameRate);
  ost.TopFieldFirst = -1;
  MatchStreamOption(context.TopFieldFirst, oc, st, ost.TopFieldFirst);
  MatchStreamOption(context.FilterChains, oc, st, ost.FilterText);
  return ost;
}

TOutputStreamRec &TCustomFFmpeg::NewAudioStream(TFileOptions &context, AVFormatContext *oc, int sourceIndex) {
  TOutputStreamRec &ost = NewOutputStream(context, oc, AVMEDIA_TYPE_AUDIO, sourceIndex);
  AVStream *st = ost.Stream;
  AVCodecContext *c = ost.EncoderContext.get();
  if (!ost.StreamCopy) {
    int channels = 0;
    if (MatchStreamOption(context.AudioChannels, oc, st, channels)) {
      // A count without a layout yet: the set-up chooses the layout.
      av::util.av_channel_layout_uninit(&c->ch_layout);
      c->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
      c->ch_layout.nb_channels = channels;
    }
    std::string format;
    if (MatchStreamOption(context.SampleFormats, oc, st, format)) {
      c->sample_fmt = av::util.av_get_sample_fmt(format.c_str());
      if (c->sample_fmt == AV_SAMPLE_FMT_NONE) FatalErrorFmt("Invalid sample format \"%s\"", format.c_str());
    }
    MatchStreamOption(context.AudioSampleRates, oc, st, c->sample_rate);
    ost.RematrixVolume = 1.0f;
    MatchStreamOption(context.RematrixVolumes, oc, st, ost.RematrixVolume);
  }

  const TInputStreamRec *source = sourceIndex >= 0 ? &FInputStreams[size_t(sourceIndex)] : nullptr;
  // An entry applies when it reads from this stream's source (or has ChannelIndex -1) and names
  // this output file and stream, where -1 matches any. Matches are appended in ChannelMaps order,
  // even for a copied stream. Entries for file 0 stream 1, channel 0 then channel 1, give
  // AudioChannelMap {0, 1} and a count of 2.
  for (const TChannelMapEntry &m : context.ChannelMaps) {
    const bool fromSource = m.ChannelIndex == -1 ||
                            (source && m.FileIndex == source->FileIndex && m.StreamIndex == source->Stream->index);
    const bool toThis = (m.OutputFileIndex == -1 || m.OutputFileIndex == ost.FileIndex) &&
                        (m.OutputStreamIndex == -1 || m.OutputStreamIndex == ost.Index);
    if (!fromSource || !toThis) continue;
    // Reaching the capacity of the fixed-size map ends with an error.
    if (ost.AudioChannelsMapped == int(std::size(ost.AudioChannelMap)))
      FatalErrorFmt("Max channel mapping for output %d.%d reached", ost.FileIndex, ost.Index);
    ost.AudioChannelMap[ost.AudioChannelsMapped++] = m.ChannelIndex;
  }
  return ost;
}

TOutputStreamRec &TCustomFFmpeg::NewSubtitleStream(TFileOptions &context, AVFormatContext *oc, int sourceIndex) {
  return NewOutputStream(context, oc, AVMEDIA_TYPE_SUBTITLE, sourceIndex);
}

TOutputStreamRec &TCustomFFmpeg::NewDataStream(TFileOptions &context, AVFormatContext *oc, int sourceIndex) {
  TOutputStreamRec &ost = NewOutputStream(context, oc, AVMEDIA_TYPE_DATA, sourceIndex);
  if (!ost.StreamCopy) FatalError("Data stream encoding not supported yet (only streamcopy)");
  return ost;
}

TOutputStreamRec &TCustomFFmpeg::NewAttachmentStream(TFileOptions &context, AVFormatContext *oc, int sourceIndex) {
  TOutputStreamRec &ost = NewOutputStream(context, oc, AVMEDIA_TYPE_ATTACHMENT, sourceIndex);
  // Attachments are copied whatever -c said, but the codec look-up in NewOutputStream has still
  // run for them.
  ost.StreamCopy = 1;
  return ost;
}

TOutputStreamRec *TCustomFFmpeg::NewStreamOfType(TFileOptions &context, AVFormatContext *oc, AVMediaType type,
                                                 int sourceIndex) {
  // Any other type, such as AVMEDIA_TYPE_UNKNOWN, creates nothing and returns null, so callers
  // must check the result.
  switch (type) {
  case AVMEDIA_TYPE_VIDEO: return &NewVideoStream(context, oc, sourceIndex);
  case AVMEDIA_TYPE_AUDIO: return &NewAudioStream(context, oc, sourceIndex);
  case AVMEDIA_TYPE_SUBTITLE: return &NewSubtitleStream(context, oc, sourceIndex);
  case AVMEDIA_TYPE_DATA: return &NewDataStream(context, oc, sourceIndex);
  case AVMEDIA_TYPE_ATTACHMENT: return &NewAttachmentStream(context, oc, sourceIndex);
  default: return nullptr;
  }
}
