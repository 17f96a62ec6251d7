// The metadata and chapters of a new output: maps given by hand, chapters
// cut to the recorded stretch, what is copied from the inputs by default,
// and the "-metadata" values.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "engine/FFmpeg.h"
#include "media/MyUtils.h"
#include "media/OptionStreams.h"
#include "platform/Format.h"
#include "platform/Saturated.h"

namespace {

// Microseconds in a chapter's time base; the library's rescale gives
// INT64_MIN for what does not fit.
int64_t RescaleSaturated(int64_t microseconds, AVRational timeBase) {
  // Only a positive value that does not fit becomes INT64_MAX; a negative one stays INT64_MIN.
  const int64_t value = av::util.av_rescale_q(microseconds, AVRational{1, 1000000}, timeBase);
  return value == INT64_MIN && microseconds > 0 ? INT64_MAX : value;
}

// A metadata specifier: "g" (global, also the empty text), "s[:stream
// specifier]", "c[:index]" (chapter) or "p[:index]" (program).
struct TMetadataSpecifier {
  char Type = 'g';
  long Index = 0;
  std::string StreamSpecifier;
};

// The specifier read from text, or the message that says why it is not one.
std::string ParseMetadataSpecifier(const std::string &text, TMetadataSpecifier &place) {
  // Reset first, so empty text stays the global specifier.
  place = TMetadataSpecifier();
  if (text.empty()) return "";
  place.Type = text[0];
  const std::string rest = text.substr(1);
  switch (place.Type) {
  case 'g': return "";
  case 's':
    // "s:v:0" gives stream specifier "v:0", and a bare "s" matches by an empty specifier; "sx" is
    // refused.
    if (!rest.empty() && rest[0] != ':') return Format("Invalid metadata specifier %s.", rest.c_str());
    if (!rest.empty()) place.StreamSpecifier = rest.substr(1);
    return "";
  case 'c':
  case 'p':
    // Base 0 accepts decimal, hex and octal; "c:2" gives index 2, while "c" or "cx" keeps index 0.
    if (!rest.empty() && rest[0] == ':') place.Index = std::strtol(rest.c_str() + 1, nullptr, 0);
    return "";
  default: return Format("Invalid metadata type %s.", text.substr(0, 1).c_str());
  }
}

// The dictionary of chapter or program index of s, or nullptr when there is
// no such one.
AVDictionary **IndexedMetadata(AVFormatContext *s, const TMetadataSpecifier &place) {
  // Indexes outside the context's chapters or programs give nullptr, which callers report as an
  // invalid index.
  if (place.Type == 'c')
    return place.Index >= 0 && place.Index < long(s->nb_chapters) ? &s->chapters[place.Index]->metadata : nullptr;
  return place.Index >= 0 && place.Index < long(s->nb_programs) ? &s->programs[place.Index]->metadata : nullptr;
}

const char *IndexedName(char type) { return type == 'c' ? "chapter" : "program"; }

} // namespace

// Each map value starts with an input file number followed by the input specifier after one
// separator, e.g. "1:s:0" reads s:0 from input 1. A negative number skips the map and a number
// past the inputs fails. The first failing copy stops all further maps.
int TCustomFFmpeg::ApplyMetadataMaps(TFileOptions &context, AVFormatContext *oc) {
  for (const TSpecOption<std::string> &map : context.MetadataMaps) {
    char *rest = nullptr;
    const long inputFile = std::strtol(map.Value.c_str(), &rest, 0);
    if (inputFile < 0) continue;
    if (size_t(inputFile) >= FInputFiles.size()) {
      FLastErrorText = Format("Invalid input file index %ld while processing metadata maps", inputFile);
      return -1;
    }
    // Whatever character follows the number is skipped as the separator; "1" alone maps the
    // input's global metadata.
    const std::string inSpec = *rest ? rest + 1 : "";
    const int r = CopyMetadata(context, oc, FInputFiles[size_t(inputFile)].Context.get(), map.Specifier, inSpec);
    if (r < 0) return r;
  }
  return 0;
}

// Parses both specifiers, records which kinds were mapped by hand, takes the source dictionary
// from the input, then copies it into the chosen output dictionaries without replacing keys they
// already hold, so the first map to set a key wins.
int TCustomFFmpeg::CopyMetadata(TFileOptions &context, AVFormatContext *oc, AVFormatContext *ic,
                                const std::string &outSpec, const std::string &inSpec) {
  TMetadataSpecifier in, out;
  for (const auto &[text, place] : {std::pair{&inSpec, &in}, std::pair{&outSpec, &out}}) {
    const std::string message = ParseMetadataSpecifier(*text, *place);
    if (!message.empty()) return OpenFailure(-1, message);
  }
  // These flags stop CopyChaptersAutomatically and CopyInputMetadata from copying the same kinds
  // again; program maps set none.
  for (const TMetadataSpecifier *place : {&in, &out}) {
    if (place->Type == 'g') context.GlobalMetadataMapped = 1;
    if (place->Type == 's') context.StreamMetadataMapped = 1;
    if (place->Type == 'c') context.ChapterMetadataMapped = 1;
  }

  AVDictionary *source = nullptr;
  if (in.Type == 'g') {
    source = ic->metadata;
  } else if (in.Type == 's') {
    unsigned i = 0;
    // Only the first input stream that matches is the source.
    for (; i < ic->nb_streams; ++i) {
      const int r = MatchStreamSpecifier(ic, ic->streams[i], in.StreamSpecifier);
      if (r < 0) {
        FLastErrorText = ErrorText("check_stream_specifier", r);
        return r;
      }
      if (r > 0) break;
    }
    if (i == ic->nb_streams) {
      FLastErrorText = Format("Stream specifier %s does not match  any streams.", in.StreamSpecifier.c_str());
      return -1;
    }
    source = ic->streams[i]->metadata;
  } else {
    AVDictionary **indexed = IndexedMetadata(ic, in);
    if (!indexed) {
      FLastErrorText = Format("Invalid %s index %ld while processing metadata maps.", IndexedName(in.Type), in.Index);
      return -1;
    }
    source = *indexed;
  }

  if (out.Type == 's') {
    // The output side copies into every matching stream, and no match there is not an error.
    for (unsigned i = 0; i < oc->nb_streams; ++i) {
      const int r = MatchStreamSpecifier(oc, oc->streams[i], out.StreamSpecifier);
      if (r < 0) {
        FLastErrorText = ErrorText("check_stream_specifier", r);
        return r;
      }
      if (r > 0) av::util.av_dict_copy(&oc->streams[i]->metadata, source, AV_DICT_DONT_OVERWRITE);
    }
    return 0;
  }
  AVDictionary **target = out.Type == 'g' ? &oc->metadata : IndexedMetadata(oc, out);
  if (!target) {
    FLastErrorText = Format("Invalid %s index %ld while processing metadata maps.", IndexedName(out.Type), out.Index);
    return -1;
  }
  av::util.av_dict_copy(target, source, AV_DICT_DONT_OVERWRITE);
  return 0;
}

// ChaptersInputFile INT_MAX means none given: the first input with chapters is used, if any. Other
// out-of-range numbers fail, and a negative number copies no chapters. Chapter metadata comes
// along unless chapter metadata was mapped by hand.
int TCustomFFmpeg::CopyChaptersAutomatically(TFileOptions &context, const TOutputFileRec &output) {
  int inputFile = context.ChaptersInputFile;
  if (inputFile >= int(FInputFiles.size())) {
    if (inputFile != INT_MAX) {
      FLastErrorText = Format("Invalid input file index %d in chapter mapping.", inputFile);
      return -1;
    }
    const auto withChapters = std::find_if(FInputFiles.begin(), FInputFiles.end(),
                                           [](const TInputFileRec &f) { return f.Context->nb_chapters > 0; });
    inputFile = withChapters == FInputFiles.end() ? -1 : int(withChapters - FInputFiles.begin());
  }
  // A chapter that cannot be copied for want of memory is not worth
  // failing the output for.
  if (inputFile >= 0) CopyChapters(inputFile, output, !context.ChapterMetadataMapped);
  return 0;
}

// Copies the input's chapters that overlap the recorded stretch, moved so the stretch begins at 0
// and cut to its length. The stretch starts at the output start minus the input offset, converted
// to each chapter's time base. Chapters ending before it are skipped, and the first chapter
// starting after its end stops the loop. Start 10 s, chapter base 1/1000 and chapter 5000–15000
// give 0–5000.
int TCustomFFmpeg::CopyChapters(int inputFile, const TOutputFileRec &output, bool copyMetadata) {
  const TInputFileRec &input = FInputFiles[size_t(inputFile)];
  AVFormatContext *ic = input.Context.get(), *oc = output.Context;
  const int64_t offset = SaturatedDifference(output.StartTime, input.TimestampOffset);
  const int64_t length = output.RecordingTime;
  for (unsigned i = 0; i < ic->nb_chapters; ++i) {
    const AVChapter *in = ic->chapters[i];
    const int64_t start = RescaleSaturated(offset, in->time_base);
    const int64_t limit = length == INT64_MAX ? INT64_MAX : RescaleSaturated(length, in->time_base);
    if (in->end < start) continue;
    if (limit != INT64_MAX && in->start > SaturatedSum(limit, start)) break;

    // If the list cannot grow, the new chapter is freed on return; release hands it to the output
    // only once it is stored.
    ff::MemoryPtr<AVChapter> out(static_cast<AVChapter *>(av::util.av_mallocz(sizeof(AVChapter))));
    if (!out) return AVERROR(ENOMEM);
    out->id = in->id;
    out->time_base = in->time_base;
    out->start = std::max<int64_t>(0, SaturatedDifference(in->start, start));
    out->end = std::min(limit, SaturatedDifference(in->end, start));
    auto **list = static_cast<AVChapter **>(
        av::util.av_realloc(oc->chapters, (size_t(oc->nb_chapters) + 1) * sizeof(AVChapter *)));
    if (!list) return AVERROR(ENOMEM);
    oc->chapters = list;
    if (copyMetadata) av::util.av_dict_copy(&out->metadata, in->metadata, 0);
    oc->chapters[oc->nb_chapters++] = out.release();
  }
  return 0;
}

void TCustomFFmpeg::CopyInputMetadata(TFileOptions &context, const TOutputFileRec &output) {
  AVFormatContext *oc = output.Context;
  if (!context.GlobalMetadataMapped && !FInputFiles.empty()) {
    av::util.av_dict_copy(&oc->metadata, FInputFiles[0].Context->metadata, AV_DICT_DONT_OVERWRITE);
    // A cut recording would not match the input's duration, so that key is removed.
    if (context.RecordingTime != INT64_MAX) av::util.av_dict_set(&oc->metadata, "duration", nullptr, 0);
  }
  if (context.StreamMetadataMapped) return;
  // Walks from this output's first stream to the end of the table; a stream without a source gets
  // nothing.
  for (size_t i = size_t(output.FirstStreamIndex); i < FOutputStreams.size(); ++i) {
    const TOutputStreamRec &ost = FOutputStreams[i];
    if (ost.SourceIndex < 0) continue;
    av::util.av_dict_copy(&ost.Stream->metadata, FInputStreams[size_t(ost.SourceIndex)].Stream->metadata,
                          AV_DICT_DONT_OVERWRITE);
  }
}

// Applies "key=value" options to the global, stream or chapter metadata their specifiers name.
// Program specifiers are refused. The first bad option stops the rest.
int TCustomFFmpeg::ApplyMetadataOptions(TFileOptions &context, AVFormatContext *oc) {
  for (const TSpecOption<std::string> &option : context.Metadata) {
    // The split is at the first '=', so "title=a=b" sets title to "a=b".
    const size_t equals = option.Value.find('=');
    if (equals == std::string::npos) {
      FLastErrorText = Format("No \"=\" character in metadata string %s.", option.Value.c_str());
      return -1;
    }
    const std::string key = option.Value.substr(0, equals);
    const std::string value = option.Value.substr(equals + 1);
    // An empty value takes the key away.
    const char *setTo = value.empty() ? nullptr : value.c_str();

    TMetadataSpecifier place;
    if (const std::string message = ParseMetadataSpecifier(option.Specifier, place); !message.empty())
      return OpenFailure(-1, message);
    switch (place.Type) {
    case 's': {
      int r = 0;
      for (unsigned i = 0; i < oc->nb_streams; ++i) {
        r = MatchStreamSpecifier(oc, oc->streams[i], place.StreamSpecifier);
        if (r < 0) {
          FLastErrorText = ErrorText("check_stream_specifier", r);
          return r;
        }
        if (r > 0) av::util.av_dict_set(&oc->streams[i]->metadata, key.c_str(), setTo, 0);
      }
      // Logs only the last match result.
      LogReportFmt(this, llDebug, "ret %d, stream_spec %s", r, place.StreamSpecifier.c_str());
      break;
    }
    case 'c':
      if (place.Index < 0 || place.Index >= long(oc->nb_chapters)) {
        FLastErrorText = Format("Invalid chapter index %ld in metadata specifier.", place.Index);
        return -1;
      }
      av::util.av_dict_set(&oc->chapters[place.Index]->metadata, key.c_str(), setTo, 0);
      break;
    case 'g':
      av::util.av_dict_set(&oc->metadata, key.c_str(), setTo, 0);
      break;
    default:
      FLastErrorText = Format("Invalid metadata specifier %s.", option.Specifier.c_str());
      return -1;
    }
  }
  return 0;
}
