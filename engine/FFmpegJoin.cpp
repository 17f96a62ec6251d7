// Join mode: every input file after the first gets its own group of output
// streams on the one muxer the first output file opened, so the inputs are
// written one after another into a single output.
#include <algorithm>

#include "engine/FFmpeg.h"
#include "engine/FFmpegOpen.h"
#include "media/OptionValues.h"
#include "platform/Format.h"

namespace {

// The settings of a first-group stream for the same muxer stream in a later
// group. The encoder context is not copied: the encoders of the first group
// encode every group (the run reopens them when it moves to the next input),
// so stream k of any group is encoded by first-group stream k % group size.
TOutputStreamRec CopyGroupStream(const TOutputStreamRec &from, int fileIndex) {
  TOutputStreamRec to;
  to.FileIndex = fileIndex;
  to.Index = from.Index;
  to.SourceIndex = to.SyncIndex = -1;
  to.Stream = from.Stream;
  to.BitstreamFilterNames = from.BitstreamFilterNames;
  to.Encoder = from.Encoder;
  to.MaxFrames = from.MaxFrames;
  to.FrameRate = from.FrameRate;
  to.ForceFrameRate = from.ForceFrameRate;
  to.TopFieldFirst = from.TopFieldFirst;
  to.FrameAspectRatio = from.FrameAspectRatio;
  to.ForcedKeyFrames = from.ForcedKeyFrames;
  std::copy(std::begin(from.AudioChannelMap), std::end(from.AudioChannelMap), std::begin(to.AudioChannelMap));
  to.AudioChannelsMapped = from.AudioChannelsMapped;
  to.RematrixVolume = from.RematrixVolume;
  to.FilterText = from.FilterText;
  to.ScalerFlags = from.ScalerFlags;
  av::util.av_dict_copy(to.EncoderOptions.Address(), from.EncoderOptions.Get(), 0);
  to.StreamCopy = from.StreamCopy;
  to.AttachmentFileName = from.AttachmentFileName;
  to.CopyInitialNonKeyFrames = from.CopyInitialNonKeyFrames;
  return to;
}

} // namespace

int TCustomFFmpeg::JoinInputs() {
  if (!FJoinMode) throw FFmpegException("Join mode is not active: joining needs more than one input file.");
  TFileOptions &context = FFileOptions;
  auto fail = [this](const std::string &message) {
    UndoJoin();
    FLastErrorText = message;
    return -1;
  };
  try {
    AVFormatContext *oc = FOutputFiles[0].Context;
    FJoinGroupSize = int(oc->nb_streams);
    for (size_t i = 1; i < FInputFiles.size(); ++i) {
      const int fileIndex = int(FOutputFiles.size());
      const size_t firstCopy = FOutputStreams.size();
      for (int k = 0; k < FJoinGroupSize; ++k) {
        TOutputStreamRec copy = CopyGroupStream(FOutputStreams[size_t(k)], fileIndex);
        for (const std::string &name : copy.BitstreamFilterNames) copy.BitstreamFilters.push_back(MakeBitstreamFilter(name));
        AppendElement(FOutputStreams) = std::move(copy);
      }
      // The first copy of type that has no source yet takes source (and
      // sync); the stream then is read.
      auto give = [&](AVMediaType type, int source, int sync) {
        for (size_t k = firstCopy; k < FOutputStreams.size(); ++k) {
          TOutputStreamRec &ost = FOutputStreams[k];
          if (ost.SourceIndex >= 0 || ost.Stream->codecpar->codec_type != type) continue;
          ost.SourceIndex = source;
          ost.SyncIndex = sync;
          FInputStreams[size_t(source)].Discard = 0;
          return;
        }
      };
      if (!context.StreamMaps.empty()) {
        for (const TStreamMapEntry &m : context.StreamMaps) {
          if (m.Disabled || size_t(m.FileIndex) != i) continue;
          const int source = FInputFiles[i].FirstStreamIndex + m.StreamIndex;
          const AVMediaType type = FInputStreams[size_t(source)].Stream->codecpar->codec_type;
          if (MediaTypeDisabled(context, type)) continue;
          if (type < AVMEDIA_TYPE_VIDEO || type > AVMEDIA_TYPE_ATTACHMENT)
            return fail(Format("Cannot map stream #%d:%d - unsupported type.", m.FileIndex, m.StreamIndex));
          give(type, source, FInputFiles[size_t(m.SyncFileIndex)].FirstStreamIndex + m.SyncStreamIndex);
        }
      } else {
        for (const AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_SUBTITLE}) {
          if (!SelectsAutomatically(context, oc->oformat, type)) continue;
          if (const int source = BestInputStream(type, int(i)); source >= 0) give(type, source, source);
        }
      }
      for (size_t k = firstCopy; k < FOutputStreams.size(); ++k)
        if (FOutputStreams[k].SourceIndex < 0) return fail("Cannot join files with diffrent steams state");

      const TOutputFileRec &first = FOutputFiles[0];
      TOutputFileRec group;
      group.Muxer = first.Muxer;
      group.Context = first.Context;
      group.Options = first.Options;
      group.FirstStreamIndex = int(firstCopy);
      group.RecordingTime = first.RecordingTime;
      group.StartTime = first.StartTime;
      group.SizeLimit = first.SizeLimit;
      AppendElement(FOutputFiles) = std::move(group);
    }
  } catch (...) {
    UndoJoin();
    throw;
  }

  int64_t total = 0;
  for (const TInputFileRec &f : FInputFiles)
    if (f.Context->duration != AV_NOPTS_VALUE) total += f.Context->duration;
  FTotalDuration = total == 0 ? -1 : total;
  ResetFileOptions(context, false);
  return 0;
}

void TCustomFFmpeg::UndoJoin() {
  if (!FOutputFiles.empty()) CloseOutputIO(FOutputFiles[0].Context, FOutputFiles[0].CreatedFile, true);
  FOutputStreams.clear();
  FOutputFiles.clear();
  // No output reads any input stream now.
  for (TInputStreamRec &ist : FInputStreams) ist.Discard = 1;
  FJoinMode = false;
  FJoinGroupSize = 0;
  ResetFileOptions(FFileOptions, false);
}
