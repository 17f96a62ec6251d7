// Opening an output file: the muxer (the system's own frame-output formats
// first, then libavformat's), the choice of its streams, attachments, the
// output file record with its file opened, and the clean-up of an attempt
// that failed.
#include <sys/stat.h>

#include <climits>
#include <optional>

#include "engine/FFmpeg.h"
#include "engine/FFmpegOpen.h"
#include "media/MyUtils.h"
#include "media/OptionValues.h"
#include "platform/Format.h"

int TCustomFFmpeg::OpenOutputFile(const std::string &fileName, bool join) {
  const TLibraryErrors libraryErrors; // the libraries' reasons for a failure
  TFileOptions &context = FFileOptions;
  if (FJoinMode || (join && FInputFiles.size() > 1 && !FOutputFiles.empty())) {
    FLastErrorText = "Cannot join more than one output file.";
    return -1;
  }
  const bool joinActive = join && FInputFiles.size() > 1;

  const std::optional<std::string> libraryName = ToLibraryName(fileName);
  if (!libraryName) {
    FLastErrorText = ErrorText(fileName, AVERROR(ENAMETOOLONG));
    return -1;
  }
  const char *formatName = context.ForcedFormatName.empty() ? nullptr : context.ForcedFormatName.c_str();
  const AVOutputFormat *ownFormat = FindFrameOutputFormat(formatName);
  AVFormatContext *oc = nullptr;
  const int allocated = av::format.avformat_alloc_output_context2(&oc, ownFormat, ownFormat ? nullptr : formatName,
                                                                  libraryName->c_str());
  if (!oc) {
    FLastErrorText = WithLibraryErrors(OutputErrorText(fileName, allocated < 0 ? allocated : AVERROR(ENOMEM)));
    return -1;
  }
  const std::shared_ptr<TOutputMuxer> muxer = MakeOutputMuxer(ff::OutputContextPtr(oc));

  oc->interrupt_callback = WriteInterruptCallback();
  if (context.RecordingTime != INT64_MAX && context.RecordingTime > FTotalDuration)
    FTotalDuration = context.RecordingTime;

  // From here on a failure, returned or raised, takes back everything this
  // attempt made: its stream records (they point into the muxer), its file
  // record, the file it opened, and the per-file options.
  const size_t firstStream = FOutputStreams.size();
  const size_t fileCount = FOutputFiles.size();
  bool succeeded = false;
  struct TAttempt {
    TCustomFFmpeg &Engine;
    AVFormatContext *Context;
    size_t FirstStream, FileCount;
    const bool &Succeeded;
    ~TAttempt() {
      if (Succeeded) return;
      std::vector<TOutputStreamRec> &streams = Engine.FOutputStreams;
      streams.erase(streams.begin() + std::ptrdiff_t(FirstStream), streams.end());
      const bool created = Engine.FOutputFiles.size() > FileCount && Engine.FOutputFiles[FileCount].CreatedFile;
      Engine.FOutputFiles.resize(FileCount);
      CloseOutputIO(Context, created, true);
      try {
        Engine.ResetFileOptions(Engine.FFileOptions, false);
      } catch (...) {
        // Only an exhausted memory gets here; the failure reported already
        // is the one that matters.
      }
    }
  } attempt{*this, oc, firstStream, fileCount, succeeded};

  if (int r = SelectOutputStreams(context, oc, joinActive); r < 0) return r;
  if (int r = AddAttachmentFiles(context, oc); r < 0) return r;

  TOutputFileRec &file = AppendElement(FOutputFiles);
  file.Muxer = muxer;
  file.Context = oc;
  file.FirstStreamIndex = int(FOutputStreams.size()) - int(oc->nb_streams);
  file.RecordingTime = context.RecordingTime;
  file.StartTime = context.StartTime;
  file.SizeLimit = context.FileSizeLimit;
  file.Options = std::make_shared<ff::Dictionary>();
  av::util.av_dict_copy(file.Options->Address(), FHolders.FormatOptions.Get(), 0);
  const int fileIndex = int(FOutputFiles.size()) - 1;

  if ((oc->oformat->flags & AVFMT_NEEDNUMBER) && !av::format.av_filename_number_test(libraryName->c_str())) {
    FLastErrorText = OutputErrorText(fileName, AVERROR(EINVAL));
    return -1;
  }
  if (int r = OpenOutputIO(file, fileName); r < 0) return r;

  if (context.MuxPreload != 0)
    av::util.av_dict_set(file.Options->Address(), "preload", std::to_string(int(context.MuxPreload * 1000000)).c_str(), 0);
  oc->max_delay = int(context.MuxMaxDelay * 1000000);
  if (FOptions.LoopOutput >= 0) {
    LogReport(this, llWarning, "-loop_output is deprecated, use -loop");
    // The muxers that can loop (GIF) have their own "loop" option today.
    av::util.av_opt_set_int(oc, "loop", FOptions.LoopOutput, AV_OPT_SEARCH_CHILDREN);
  }

  if (int r = ApplyMetadataMaps(context, oc); r < 0) return r;
  if (int r = CopyChaptersAutomatically(context, FOutputFiles[size_t(fileIndex)]); r < 0) return r;
  CopyInputMetadata(context, FOutputFiles[size_t(fileIndex)]);
  if (int r = ApplyMetadataOptions(context, oc); r < 0) return r;

  if (joinActive) FJoinMode = true;
  else ResetFileOptions(context, false);
  succeeded = true;
  return fileIndex;
}

int TCustomFFmpeg::SelectOutputStreams(TFileOptions &context, AVFormatContext *oc, bool joinActive) {
  if (!context.StreamMaps.empty()) {
    for (const TStreamMapEntry &m : context.StreamMaps) {
      if (m.Disabled || (joinActive && m.FileIndex != 0)) continue;
      const int source = FInputFiles[size_t(m.FileIndex)].FirstStreamIndex + m.StreamIndex;
      const AVMediaType type = FInputStreams[size_t(source)].Stream->codecpar->codec_type;
      if (MediaTypeDisabled(context, type)) continue;
      TOutputStreamRec *ost = NewStreamOfType(context, oc, type, source);
      if (!ost) {
        FLastErrorText = Format("Cannot map stream #%d:%d - unsupported type.", m.FileIndex, m.StreamIndex);
        return -1;
      }
      ost->SyncIndex = FInputFiles[size_t(m.SyncFileIndex)].FirstStreamIndex + m.SyncStreamIndex;
      FInputStreams[size_t(source)].Discard = 0;
    }
    return 0;
  }
  for (const AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_SUBTITLE}) {
    if (!SelectsAutomatically(context, oc->oformat, type)) continue;
    const int source = BestInputStream(type, joinActive ? 0 : -1);
    if (source < 0) continue;
    NewStreamOfType(context, oc, type, source);
    FInputStreams[size_t(source)].Discard = 0;
  }
  return 0;
}

bool TCustomFFmpeg::SelectsAutomatically(const TFileOptions &context, const AVOutputFormat *format,
                                         AVMediaType type) const {
  if (MediaTypeDisabled(context, type)) return false;
  switch (type) {
  case AVMEDIA_TYPE_VIDEO: return format->video_codec != AV_CODEC_ID_NONE;
  case AVMEDIA_TYPE_AUDIO: return format->audio_codec != AV_CODEC_ID_NONE;
  case AVMEDIA_TYPE_SUBTITLE:
    return format->subtitle_codec != AV_CODEC_ID_NONE || !FOptions.ForcedSubtitleDecoderName.empty();
  default: return false;
  }
}

int TCustomFFmpeg::BestInputStream(AVMediaType type, int fileIndex) const {
  int best = -1;
  int64_t bestScore = 0;
  for (size_t i = 0; i < FInputStreams.size(); ++i) {
    const TInputStreamRec &ist = FInputStreams[i];
    const AVCodecParameters *par = ist.Stream->codecpar;
    if ((fileIndex >= 0 && ist.FileIndex != fileIndex) || par->codec_type != type) continue;
    if (type == AVMEDIA_TYPE_SUBTITLE) return int(i);
    // Only a strictly better stream replaces the choice, so the first of
    // equals stays, and a stream without picture or channels is never taken.
    const int64_t score = type == AVMEDIA_TYPE_VIDEO ? int64_t(par->width) * par->height : par->ch_layout.nb_channels;
    if (score > bestScore) {
      best = int(i);
      bestScore = score;
    }
  }
  return best;
}

int TCustomFFmpeg::AddAttachmentFiles(TFileOptions &context, AVFormatContext *oc) {
  for (const std::string &name : context.AttachmentFileNames) {
    const std::optional<std::string> libraryName = ToLibraryName(name);
    AVIOContext *pb = nullptr;
    const AVIOInterruptCB interrupt = ReadInterruptCallback();
    BeginRead();
    const int opened =
        libraryName ? av::format.avio_open2(&pb, libraryName->c_str(), AVIO_FLAG_READ, &interrupt, nullptr) : -1;
    EndRead();
    const ff::IOContextPtr input(pb);
    if (opened < 0) {
      FLastErrorText = Format("Could not open attachment file %s.", name.c_str());
      return -1;
    }
    const int64_t size = av::format.avio_size(pb);
    if (size <= 0) {
      FLastErrorText = Format("Could not get size of the attachment %s.", name.c_str());
      return -1;
    }
    // Extradata carries the libraries' padding after its bytes.
    ff::MemoryPtr<uint8_t> data(size > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE
                                    ? nullptr
                                    : static_cast<uint8_t *>(av::util.av_mallocz(size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE)));
    if (!data) {
      FLastErrorText = Format("Attachment %s too large to fit into memory.", name.c_str());
      return -1;
    }
    BeginRead();
    const int read = av::format.avio_read(pb, data.get(), int(size));
    EndRead();
    if (read != size) {
      FLastErrorText = Format("Could not open attachment file %s.", name.c_str());
      return -1;
    }

    TOutputStreamRec &ost = NewAttachmentStream(context, oc, -1);
    ost.StreamCopy = 0;
    ost.SourceIndex = ost.SyncIndex = -1;
    ost.AttachmentFileName = name;
    // The muxer writes attachments from the stream's own parameters.
    AVCodecParameters *par = ost.Stream->codecpar;
    par->extradata = data.release();
    par->extradata_size = int(size);
    av::util.av_dict_set(&ost.Stream->metadata, "filename", BaseFileName(name).c_str(), AV_DICT_DONT_OVERWRITE);
  }
  return 0;
}

int TCustomFFmpeg::OpenOutputIO(TOutputFileRec &file, const std::string &fileName) {
  AVFormatContext *oc = file.Context;
  if (oc->oformat->flags & AVFMT_NOFILE) return 0;
  // What is at the path before the engine opens it tells whether the file
  // is the engine's to remove again (anything there, a link too, is not). A
  // regular file there is opened without being emptied (the file
  // protocol's "truncate" off) and emptied when the header is written.
  const std::string path = LocalFilePath(oc->url);
  struct stat before {};
  const bool existed = !path.empty() && lstat(path.c_str(), &before) == 0;
  const bool existingFile = existed && FileSizeOnDisk(path) >= 0;
  if (existingFile) av::util.av_dict_set(file.Options->Address(), "truncate", "0", 0);
  BeginWrite();
  const int opened = av::format.avio_open2(&oc->pb, oc->url, AVIO_FLAG_WRITE, &oc->interrupt_callback,
                                           file.Options->Address());
  EndWrite();
  if (existingFile) av::util.av_dict_set(file.Options->Address(), "truncate", nullptr, 0);
  if (opened < 0) {
    FLastErrorText = WithLibraryErrors(OutputErrorText(fileName, opened));
    return -1;
  }
  file.CreatedFile = !path.empty() && !existed && FileSizeOnDisk(path) >= 0;
  file.EmptyAtHeader = existingFile;
  return 0;
}
