// Opening an input file: the demuxer with its forced format and options,
// the stream probe, the start-time seek, the records of the file and its
// streams, and the attachments the options ask to have dumped.
#include <algorithm>
#include <optional>

#include "engine/FFmpeg.h"
#include "engine/FFmpegOpen.h"
#include "media/MyUtils.h"
#include "media/OptionStreams.h"
#include "media/OptionValues.h"
#include "platform/Format.h"

namespace {

// The format options an input takes from the per-stream values: of each
// kind only the last value counts, whatever its specifier.
template <class T> const T *LastValue(const TSpecOptions<T> &values) {
  // An empty list gives nullptr, and the caller then sets no option of that kind at all, rather
  // than an empty or zero value.
  return values.empty() ? nullptr : &values.back().Value;
}

// The values go into the dictionary that avformat_open_input receives later. Integers are written
// as decimal text, and flags 0 make a later set replace an earlier entry with the same key.
void SetFormatOptionsFromStreamValues(const TFileOptions &context, ff::Dictionary &options) {
  auto set = [&](const char *key, const std::string &value) {
    av::util.av_dict_set(options.Address(), key, value.c_str(), 0);
  };
  if (const int *v = LastValue(context.AudioSampleRates)) set("sample_rate", std::to_string(*v));
  if (const int *v = LastValue(context.AudioChannels)) set("channels", std::to_string(*v));
  if (const std::string *v = LastValue(context.FrameRates)) set("framerate", *v);
  if (const std::string *v = LastValue(context.FrameSizes)) set("video_size", *v);
  if (const std::string *v = LastValue(context.PixelFormats)) set("pixel_format", *v);
}

} // namespace

// The message gets the recorded library reasons appended and is logged at fatal level. The code
// comes back unchanged, so each failure path in OpenInputFile is a single return statement.
int TCustomFFmpeg::OpenFailure(int code, const std::string &message) {
  FLastErrorText = WithLibraryErrors(message);
  LogReport(this, llFatal, FLastErrorText);
  return code;
}

// An unknown name goes to FatalErrorFmt, and so does a known codec of the wrong media type, such
// as an audio decoder named for a video stream.
const AVCodec *TCustomFFmpeg::FindCodecByName(const std::string &name, AVMediaType type, bool encoder) {
  const AVCodec *codec = encoder ? av::codec.avcodec_find_encoder_by_name(name.c_str())
                                 : av::codec.avcodec_find_decoder_by_name(name.c_str());
  const char *kind = encoder ? "encoder" : "decoder";
  if (!codec) FatalErrorFmt("Unknown %s '%s'", kind, name.c_str());
  if (codec->type != type) FatalErrorFmt("Invalid %s type '%s'", kind, name.c_str());
  return codec;
}

// Without a matching codec-name option, the result is the library's default decoder for the
// stream's codec id, which may be null. With one, the named decoder's id is written into codecpar,
// so probing and later lookups use that codec.
const AVCodec *TCustomFFmpeg::ChooseDecoder(TFileOptions &context, AVFormatContext *s, AVStream *st) {
  std::string name;
  if (!MatchStreamOption(context.CodecNames, s, st, name))
    return av::codec.avcodec_find_decoder(st->codecpar->codec_id);
  const AVCodec *codec = FindCodecByName(name, st->codecpar->codec_type, false);
  st->codecpar->codec_id = codec->id;
  return codec;
}

// Returns the new file's index into FInputFiles, or a negative AVERROR when the open or the probe
// fails. A null given uses the engine's own FFileOptions.
int TCustomFFmpeg::OpenInputFile(TFileOptions *given, const std::string &fileName, AVIOContext *io) {
  const TLibraryErrors libraryErrors; // the libraries' reasons for a failure
  TFileOptions &context = given ? *given : FFileOptions;

  const AVInputFormat *forced = nullptr;
  if (!context.ForcedFormatName.empty()) {
    forced = av::format.av_find_input_format(context.ForcedFormatName.c_str());
    if (!forced)
      return OpenFailure(AVERROR(EINVAL), Format("Unknown input format: \"%s\"", context.ForcedFormatName.c_str()));
  }
  const std::optional<std::string> libraryName = ToLibraryName(fileName);
  // A name that ToLibraryName cannot convert is reported as ENAMETOOLONG.
  if (!libraryName) return OpenFailure(AVERROR(ENAMETOOLONG), ErrorText(fileName, AVERROR(ENAMETOOLONG)));

  // owner frees the context on every early return up to the point where it is released for the
  // open.
  ff::InputContextPtr owner(av::format.avformat_alloc_context());
  if (!owner) return OpenFailure(AVERROR(ENOMEM), "avformat_alloc_context() failed");
  AVFormatContext *s = owner.get();
  SetFormatOptionsFromStreamValues(context, FHolders.FormatOptions);
  auto forcedDecoder = [&](const std::string &name, AVMediaType type) {
    return name.empty() ? AV_CODEC_ID_NONE : FindCodecByName(name, type, false)->id;
  };
  // The forced decoders come from the engine-wide FOptions, not from this file's options, and an
  // empty name leaves AV_CODEC_ID_NONE.
  s->video_codec_id = forcedDecoder(FOptions.ForcedVideoDecoderName, AVMEDIA_TYPE_VIDEO);
  s->audio_codec_id = forcedDecoder(FOptions.ForcedAudioDecoderName, AVMEDIA_TYPE_AUDIO);
  s->subtitle_codec_id = forcedDecoder(FOptions.ForcedSubtitleDecoderName, AVMEDIA_TYPE_SUBTITLE);
  // Non-blocking reads and the interrupt callback let ReadInterrupt end a read that hangs or is
  // stopped.
  s->flags |= AVFMT_FLAG_NONBLOCK;
  s->interrupt_callback = ReadInterruptCallback();
  // A byte stream set before opening is read instead of the named file and
  // stays its owner's when the input is closed.
  s->pb = io;
  // Looping the input is the image demuxers' own "loop" option today; other
  // demuxers ignore the request, as they always did.
  bool loopAdded = false;
  if (FOptions.LoopInput) {
    LogReport(this, llWarning, "-loop_input is deprecated, use -loop 1\r\nNote, both loop options only work with -f image2");
    // "loop" is added only when the caller did not set it. loopAdded remembers this so that only
    // the added entry is removed after the open.
    loopAdded = !av::util.av_dict_get(FHolders.FormatOptions.Get(), "loop", nullptr, 0);
    if (loopAdded) av::util.av_dict_set(FHolders.FormatOptions.Address(), "loop", "1", 0);
  }

  // avformat_open_input frees the context when it fails.
  s = owner.release();
  // BeginRead and EndRead stamp and clear FReadStart around the blocking call, which is what
  // ReadInterrupt measures the read timeout against.
  BeginRead();
  const int opened = av::format.avformat_open_input(&s, libraryName->c_str(), forced, FHolders.FormatOptions.Address());
  EndRead();
  if (opened == AVERROR(ENOMEM)) {
    // A demuxer that cannot have the memory its header asks for has read
    // a size no sound file holds: the file is damaged, the machine is not
    // out of memory.
    return OpenFailure(opened, ErrorText(fileName, opened) +
                                   ": the file is damaged, its header gives a size beyond what memory can hold");
  }
  if (opened < 0) return OpenFailure(opened, ErrorText(fileName, opened));
  // The opened context goes back under owner's care.
  owner.reset(s);

  // Removing the added "loop" keeps it from being reported below as an option the demuxer did not
  // take.
  if (loopAdded) av::util.av_dict_set(FHolders.FormatOptions.Address(), "loop", nullptr, 0);
  // Entries still in the dictionary were not consumed by the demuxer. Only the first one is
  // reported. With strict parsing it is fatal; otherwise it only becomes the last error text and
  // opening continues.
  if (const AVDictionaryEntry *left =
          av::util.av_dict_get(FHolders.FormatOptions.Get(), "", nullptr, AV_DICT_IGNORE_SUFFIX)) {
    const std::string message = Format("Option %s not found.", left->key);
    if (FStrictParsing) FatalError(message);
    FLastErrorText = message;
  }

  // Decoders are chosen before probing so that forced codec ids are already in codecpar when
  // avformat_find_stream_info runs.
  for (unsigned i = 0; i < s->nb_streams; ++i) ChooseDecoder(context, s, s->streams[i]);
  TStreamOptions probeOptions = SetupFindStreamInfoOptions(s, FHolders.CodecOptions.Get());
  if (OnBeforeFindStreamInfo) OnBeforeFindStreamInfo(*this, s);
  BeginRead();
  const int probed = av::format.avformat_find_stream_info(s, probeOptions.Get());
  EndRead();
  if (probed < 0) return OpenFailure(probed, Format("%s: could not find codec parameters", fileName.c_str()));

  // The start time counts from the file's own start. For example, StartTime 2000000 µs and
  // s->start_time 1400000 give a seek to 3400000, which the warning shows as 3.400.
  int64_t seekTarget = context.StartTime;
  if (s->start_time != AV_NOPTS_VALUE) seekTarget += s->start_time;
  // Without a start time nothing is sought, but seekTarget still carries s->start_time into the
  // timestamp offset below.
  if (context.StartTime != 0) {
    BeginRead();
    const int sought = av::format.avformat_seek_file(s, -1, INT64_MIN, seekTarget, INT64_MAX, 0);
    EndRead();
    if (sought < 0)
      LogReportFmt(this, llWarning, "%s: could not seek to position %0.3f", fileName.c_str(),
                   double(seekTarget) / 1000000);
  }

  const int fileIndex = int(FInputFiles.size());
  const size_t streamsBefore = FInputStreams.size();
  // If AddInputStreams throws, the stream records appended for this file are removed, so
  // FInputStreams never holds streams of a file that has no record. owner still frees the context.
  try {
    AddInputStreams(context, s, fileIndex);
  } catch (...) {
    FInputStreams.erase(FInputStreams.begin() + std::ptrdiff_t(streamsBefore), FInputStreams.end());
    throw;
  }
  av::format.av_dump_format(s, fileIndex, libraryName->c_str(), 0);

  // The longest duration counts from the requested start.
  if (s->duration != AV_NOPTS_VALUE)
    FLongestInputDuration = std::max(FLongestInputDuration, s->duration - context.StartTime);

  TInputFileRec &file = AppendElement(FInputFiles);
  // AddInputStreams appended exactly nb_streams records. With 3 streams before and a file of 2,
  // the size is 5 and the first index is 3.
  file.FirstStreamIndex = int(FInputStreams.size()) - int(s->nb_streams);
  file.StreamCount = int(s->nb_streams);
  file.ReadAtNativeRate = context.ReadAtNativeRate;
  // Unless timestamps are copied, the seek target is subtracted so that the file's timestamps
  // start near zero. For example, an offset of 0 and a seekTarget of 3400000 give -3400000.
  file.TimestampOffset =
      FOptions.CopyTimestamps ? context.InputTimestampOffset : context.InputTimestampOffset - seekTarget;
  file.Context = std::move(owner);

  // Each dump target is tried against every stream, and a stream matching several targets is
  // dumped once per target.
  for (const TSpecOption<std::string> &target : context.DumpAttachments)
    for (unsigned i = 0; i < s->nb_streams; ++i)
      if (MatchSpecifier(s, s->streams[i], target.Specifier) == 1) DumpAttachment(s->streams[i], fileIndex, target.Value);

  probeOptions.Reset();
  // The per-file options are reset so that the next input or output starts from defaults.
  ResetFileOptions(context, true);
  return fileIndex;
}

// Each stream starts with Discard = 1, meaning no output reads it. Mapping, such as give in
// JoinInputs, clears the flag for streams it uses. A null decoder still gets a context.
void TCustomFFmpeg::AddInputStreams(TFileOptions &context, AVFormatContext *s, int fileIndex) {
  for (unsigned i = 0; i < s->nb_streams; ++i) {
    AVStream *st = s->streams[i];
    TInputStreamRec &ist = AppendElement(FInputStreams);
    ist.FileIndex = fileIndex;
    ist.Stream = st;
    ist.Discard = 1;
    const AVCodec *decoder = ChooseDecoder(context, s, st);
    ist.Decoder = decoder;
    ist.DecoderOptions = FilterCodecOptions(FHolders.CodecOptions.Get(), decoder, s, st);
    MatchStreamOption(context.TimestampScales, s, st, ist.TimestampScale);

    ist.DecoderContext.reset(av::codec.avcodec_alloc_context3(decoder));
    if (!ist.DecoderContext) FatalError("Could not allocate a decoder context.");
    const int copied = av::codec.avcodec_parameters_to_context(ist.DecoderContext.get(), st->codecpar);
    if (copied < 0) FatalError(ErrorText("avcodec_parameters_to_context", copied));
    // The chosen decoder's id overrides the one copied from codecpar.
    if (decoder) ist.DecoderContext->codec_id = decoder->id;
    std::string tag;
    if (MatchStreamOption(context.CodecTags, s, st, tag)) ist.DecoderContext->codec_tag = CodecTagValue(tag);

    const AVMediaType type = st->codecpar->codec_type;
    switch (type) {
    case AVMEDIA_TYPE_VIDEO:
      // Disabling video wins over the discard threshold; a zero threshold leaves the demuxer's
      // default.
      if (context.VideoDisabled) st->discard = AVDISCARD_ALL;
      else if (FOptions.VideoDiscardThreshold) st->discard = AVDiscard(FOptions.VideoDiscardThreshold);
      break;
    case AVMEDIA_TYPE_AUDIO:
    case AVMEDIA_TYPE_SUBTITLE:
    case AVMEDIA_TYPE_DATA:
      if (MediaTypeDisabled(context, type)) st->discard = AVDISCARD_ALL;
      break;
    case AVMEDIA_TYPE_ATTACHMENT:
    case AVMEDIA_TYPE_UNKNOWN:
      break;
    default:
      throw FFmpegException("Never occur");
    }
  }
}

// Writes the stream's extradata as a file and skips with a warning when there is none.
void TCustomFFmpeg::DumpAttachment(AVStream *st, int fileIndex, const std::string &target) {
  const AVCodecParameters *par = st->codecpar;
  if (par->extradata_size <= 0) {
    LogReportFmt(this, llWarning, "No extradata to dump in stream #%d:%d.", fileIndex, st->index);
    return;
  }
  std::string name = target, shown = target;
  if (name.empty()) {
    const AVDictionaryEntry *tag = av::util.av_dict_get(st->metadata, "filename", nullptr, 0);
    if (!tag)
      FatalErrorFmt("No filename specified and no \"filename\" tag in stream #%d:%d.", fileIndex, st->index);
    // The name comes from the media file, not from the user: it may only
    // name a file in the current folder, never a path or another protocol.
    const std::string base = BaseFileName(tag->value);
    if (base.empty() || base == "." || base == "..")
      FatalErrorFmt("No filename specified and no \"filename\" tag in stream #%d:%d.", fileIndex, st->index);
    // The "file:" prefix makes the base name open as a local file even when it contains a colon.
    name = "file:" + base;
    shown = base;
  }
  // Overwriting needs the overwrite flag set and the no-overwrite flag clear.
  const bool overwrite = FOptions.OverwriteOutputFiles && !FOptions.NoOverwriteOutputFiles;
  // avio_check succeeding means the target exists, and the dump is then skipped. Names of other
  // protocols are not checked.
  if (!overwrite && !NamesOtherProtocol(name) && av::format.avio_check(name.c_str(), 0) >= 0) {
    FLastErrorText = Format("File \"%s\" already exists. Ignore.", shown.c_str());
    LogReport(this, llWarning, FLastErrorText);
    return;
  }
  AVIOContext *pb = nullptr;
  const AVIOInterruptCB interrupt = WriteInterruptCallback();
  BeginWrite();
  // BeginWrite stamps FWriteStart, so a hanging open is ended by the write timeout.
  const int opened = av::format.avio_open2(&pb, name.c_str(), AVIO_FLAG_WRITE, &interrupt, nullptr);
  // file closes pb on every return after this point.
  ff::IOContextPtr file(pb);
  if (opened < 0) {
    EndWrite();
    LogReportFmt(this, llWarning, "Could not open file %s for writing.", shown.c_str());
    return;
  }
  av::format.avio_write(pb, par->extradata, par->extradata_size);
  av::format.avio_flush(pb);
  // Closing happens before EndWrite, so the final flush and close are still covered by the write
  // timeout.
  file.reset();
  EndWrite();
}
