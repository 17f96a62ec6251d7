// The run of a task: set-up, then packet after packet from the input that is
// furthest behind, then the drain of decoders and encoders, the trailers and
// the last report.
#include <chrono>
#include <cmath>
#include <thread>

#include "engine/FFmpeg.h"
#include "media/MyUtils.h"
#include "platform/Format.h"
#include "platform/Saturated.h"

namespace {

// The one clock unit of the loop: stream clocks (Pts, NextPts, PacketDts), output Position and
// file timestamp offsets are all kept in microseconds and converted to a stream's own time base
// only where a packet is touched.
constexpr AVRational kMicroseconds{1, 1000000};
// AV_NOPTS_VALUE is the library's mark for a timestamp that is not set.
bool Known(int64_t t) { return t != AV_NOPTS_VALUE; }

// Marks one blocking call for the interrupt check, on every path out.
template <class Begin, class End> class TBlockingCall {
public:
  // begin runs at construction and end at destruction, so end also runs when the marked call
  // throws; with copies deleted it runs exactly once.
  TBlockingCall(Begin begin, End end) : FEnd(end) { begin(); }
  ~TBlockingCall() { FEnd(); }
  TBlockingCall(const TBlockingCall &) = delete;
  TBlockingCall &operator=(const TBlockingCall &) = delete;

private:
  End FEnd;
};

} // namespace

// Resets the per-run state, runs TranscodeInit, then reads one packet per pass from the input
// ChooseInputFile picks until the control says stop or nothing is left. After the loop it drains
// decoders and encoders, writes trailers, reports and closes codecs. A failed set-up throws
// FFmpegException with the libraries' reasons appended.
void TCustomFFmpeg::Run() {
  // The libraries' reasons for a failure of the step under way.
  TLibraryErrors libraryErrors;
  FFinishedNormally = false;
  FOutputsUnfinished = true;
  FNoPacket.assign(FInputFiles.size(), 0);
  FTryAgainCount = 0;
  FCurrentJoinInput = 0;
  FDuplicatedFrames = FDroppedFrames = 0;
  FDupDropSinceReport = false;
  FVideoBytes = FAudioBytes = FGlobalHeaderBytes = FSubtitleBytes = 0;
  FPreviewed = false;
  FLastErrorText.clear();

  // TranscodeInit may already have set FLastErrorText; only when it did not is a generic text
  // built from the result code.
  const int r = TranscodeInit();
  if (r < 0) {
    if (FLastErrorText.empty()) FLastErrorText = OutputErrorText("transcode_init() error", r);
    FLastErrorText = WithLibraryErrors(FLastErrorText);
    throw FFmpegException(FLastErrorText);
  }
  // A negative total duration means none was given, so progress is measured against the longest
  // input.
  if (FTotalDuration < 0) FTotalDuration = FLongestInputDuration;
  // Both stamps start equal, so the first progress report comes one full FProgressInterval after
  // the start.
  FStartTime = FLastReportTime = av::util.av_gettime_relative();

  ff::PacketPtr packet = ff::MakePacket();
  if (!packet) FatalError("Could not alloc buffer.");
  while (FControl.GoOn()) {
    libraryErrors.Clear();
    const int fileIndex = ChooseInputFile();
    if (fileIndex < 0) {
      // No candidate with no pending "try again" means every input is at its end or every output
      // is finished; in join mode it means the current group reached its frame limit.
      if (FJoinMode || FTryAgainCount == 0) break;
      // Every input answered "try again": wait a little instead of spinning.
      std::fill(FNoPacket.begin(), FNoPacket.end(), 0);
      FTryAgainCount = 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    TInputFileRec &file = FInputFiles[size_t(fileIndex)];
    int result;
    {
      // The read is marked as blocking so the interrupt check can tell a stalled read; EndRead
      // runs even if the read throws.
      TBlockingCall call([this] { BeginRead(); }, [this] { EndRead(); });
      result = av::format.av_read_frame(file.Context.get(), packet.get());
    }
    // A "try again" input is marked so that ChooseInputFile passes it over until some read
    // succeeds or every input has answered this way.
    if (result == AVERROR(EAGAIN)) {
      FNoPacket[size_t(fileIndex)] = 1;
      FTryAgainCount++;
      continue;
    }
    // Any other failure counts as the end of this input. In join mode the last input ends the run
    // and an earlier one hands over to the next; with Shortest the first ended input ends the run;
    // otherwise the ended input is simply no longer chosen.
    if (result < 0) {
      file.EOFReached = 1;
      if (FJoinMode) {
        if (size_t(fileIndex) + 1 >= FInputFiles.size()) break;
        AdvanceJoin();
        continue;
      }
      if (FOptions.Shortest) break;
      continue;
    }
    // A packet arrived, so every input becomes eligible again.
    std::fill(FNoPacket.begin(), FNoPacket.end(), 0);
    FTryAgainCount = 0;

    if (FOptions.DumpInputPackets)
      av::format.av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, packet.get(), FOptions.DumpPayloadInHex,
                                  file.Context->streams[packet->stream_index]);
    // Streams that appeared after opening, and streams no output uses, are
    // not read further.
    if (packet->stream_index < file.StreamCount) {
      // Turns the file-local stream number into an index of the shared stream table, e.g.
      // FirstStreamIndex 3 and stream_index 1 give 4.
      const int index = file.FirstStreamIndex + packet->stream_index;
      TInputStreamRec &ist = FInputStreams[size_t(index)];
      if (!ist.Discard) {
        PreparePacket(file, ist, packet.get());
        // A decode failure is logged and the packet dropped; it stops the run only with
        // ExitOnError.
        if (ProcessPacket(index, packet.get()) < 0) {
          const std::string text =
              WithLibraryErrors(Format("Error while decoding stream #%d:%d (%s)", ist.FileIndex, ist.Stream->index,
                                       MediaTypeName(ist.Stream->codecpar->codec_type).c_str()));
          LogReport(this, llError, text);
          if (FOptions.ExitOnError) FatalError(text);
          // The single packet is reused for every read, so it is emptied before the next pass on
          // this path too.
          av::codec.av_packet_unref(packet.get());
          continue;
        }
      }
    }
    av::codec.av_packet_unref(packet.get());

    const int64_t now = av::util.av_gettime_relative();
    // Reports at most once per FProgressInterval, in the microseconds av_gettime_relative counts.
    if (now - FLastReportTime > FProgressInterval) {
      FLastReportTime = now;
      PrintReport(false, fileIndex, now);
    }
  }

  // What the decoders still hold, then what the encoders still hold.
  libraryErrors.Clear();
  // A null packet drains a decoder; streams AdvanceJoin already drained are skipped.
  for (size_t i = 0; i < FInputStreams.size(); i++)
    if (FInputStreams[i].DecodingNeeded && !FInputStreams[i].Flushed) ProcessPacket(int(i), nullptr);
  // Passing the full stream count drains the encoder of every output stream; AdvanceJoin passes a
  // smaller bound.
  FlushEncoders(FOutputStreams.size());
  WriteTrailers();
  FOutputsUnfinished = false;
  PrintReport(true, -1, av::util.av_gettime_relative());
  CloseCodecs();
  // Set only when the loop ended on its own rather than by a stop request.
  FFinishedNormally = !FControl.StopRequested();
}

// Outside join mode, picks the input file feeding the output stream that is furthest behind: by
// its input stream's Pts with InputSync, otherwise by the output's Position. Finished outputs,
// inputs marked "try again", outputs past their size limit and inputs at their end are never
// picked. Returns -1 when no candidate is left.
int TCustomFFmpeg::ChooseInputFile() {
  if (FJoinMode) {
    // Output streams come in blocks of FJoinGroupSize, one block per input; with group size 2,
    // input 1 owns output streams 2 and 3.
    const size_t first = size_t(FCurrentJoinInput) * size_t(FJoinGroupSize);
    for (size_t i = first; i < first + size_t(FJoinGroupSize) && i < FOutputStreams.size(); i++)
      if (FOutputStreams[i].FrameNumber >= FOutputStreams[i].MaxFrames) return -1;
    return FCurrentJoinInput;
  }
  int candidate = -1;
  double smallestOutput = 1e100;
  int64_t smallestInput = INT64_MAX;
  for (TOutputStreamRec &ost : FOutputStreams) {
    if (ost.SourceIndex < 0) continue;
    const TInputStreamRec &ist = FInputStreams[size_t(ost.SourceIndex)];
    const TOutputFileRec &of = FOutputFiles[size_t(ost.FileIndex)];
    if (ost.Finished || FNoPacket[size_t(ist.FileIndex)]) continue;
    // The current byte position of the output is compared with its size limit; formats that write
    // no file are never held back this way.
    if (of.Context->pb && !(of.Context->oformat->flags & AVFMT_NOFILE) &&
        av::format.avio_seek(of.Context->pb, 0, SEEK_CUR) >= of.SizeLimit)
      continue;
    // Position is in microseconds; the comparison is done in seconds.
    const double position = double(ost.Position) / 1000000.0;
    if (!FInputFiles[size_t(ist.FileIndex)].EOFReached) {
      if (ist.Pts < smallestInput) {
        smallestInput = ist.Pts;
        if (FOptions.InputSync) candidate = ist.FileIndex;
      }
      if (position < smallestOutput) {
        smallestOutput = position;
        if (!FOptions.InputSync) candidate = ist.FileIndex;
      }
    }
    // This runs even for inputs at their end: one stream reaching its frame limit finishes every
    // stream of the same output file.
    if (ost.FrameNumber >= ost.MaxFrames) {
      for (TOutputStreamRec &other : FOutputStreams)
        if (other.FileIndex == ost.FileIndex) other.Finished = 1;
    }
  }
  return candidate;
}

// Moves a packet's timestamps by its file's offset and the stream's scale, then folds a timestamp
// jump into the file offset when the input format allows jumps.
void TCustomFFmpeg::PreparePacket(TInputFileRec &file, TInputStreamRec &ist, AVPacket *packet) {
  AVStream *st = ist.Stream;
  // The offset is in microseconds; e.g. 1,000,000 with a 1/90000 time base gives 90000 ticks.
  const int64_t offset = av::util.av_rescale_q(file.TimestampOffset, kMicroseconds, st->time_base);
  if (Known(packet->dts)) packet->dts = llrint(double(packet->dts + offset) * ist.TimestampScale);
  if (Known(packet->pts)) packet->pts = llrint(double(packet->pts + offset) * ist.TimestampScale);

  // A jump in a format whose timestamps may jump is folded into the file's
  // offset, so that output times go on without a gap.
  if (!Known(packet->dts) || !Known(ist.NextPts) || !(file.Context->iformat->flags & AVFMT_TS_DISCONT)) return;
  // Only now is the packet's dts compared with the time the stream expects next, both in
  // microseconds.
  const int64_t dts = av::util.av_rescale_q(packet->dts, st->time_base, kMicroseconds);
  const int64_t delta = dts - ist.NextPts;
  // The threshold option is in seconds.
  const double threshold = double(FOptions.TimestampDiscontinuityThreshold) * 1000000.0;
  // A jump is a step back or forward beyond the threshold, with forward gaps allowed for
  // subtitles, or a dts behind the current Pts. With a 10 s threshold, NextPts 5,000,000 and dts
  // 20,000,000, delta is 15,000,000 and counts as a jump.
  const bool jump = double(delta) < -threshold ||
                    (double(delta) > threshold && st->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) ||
                    dts + 1 < ist.Pts;
  // With CopyTimestamps the input times are kept as they are.
  if (!jump || FOptions.CopyTimestamps) return;
  file.TimestampOffset -= delta;
  LogReportFmt(this, llDebug, "timestamp discontinuity %lld, new offset= %lld", static_cast<long long>(delta),
               static_cast<long long>(file.TimestampOffset));
  // The packet was moved with the old offset, so it is shifted again by delta in its own time base
  // to match the new one.
  const int64_t shift = av::util.av_rescale_q(delta, kMicroseconds, st->time_base);
  packet->dts -= shift;
  if (Known(packet->pts)) packet->pts -= shift;
}

// Advances the input stream's clock, decodes the packet or steps the clock by one packet, then
// hands the packet to every stream-copy output it feeds. A null packet means drain: the decoder is
// flushed and no copy is made.
int TCustomFFmpeg::ProcessPacket(int index, AVPacket *packet) {
  TInputStreamRec &ist = FInputStreams[size_t(index)];
  AVStream *st = ist.Stream;
  // The first time through, the expected next time starts at the stream's current time.
  if (!Known(ist.NextPts)) ist.NextPts = ist.Pts;
  if (packet) {
    if (Known(packet->dts)) {
      ist.PacketDts = av::util.av_rescale_q(packet->dts, st->time_base, kMicroseconds);
      // For decoded video the decoder moves the clock; every other stream takes the packet's dts
      // as its current time.
      if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || !ist.DecodingNeeded) ist.Pts = ist.NextPts = ist.PacketDts;
    }
    ist.PacketPts = Known(packet->pts) ? av::util.av_rescale_q(packet->pts, st->time_base, kMicroseconds)
                                       : AV_NOPTS_VALUE;
  }
  if (ist.DecodingNeeded) {
    int r;
    switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO: r = DecodeVideo(index, packet); break;
    case AVMEDIA_TYPE_AUDIO: r = DecodeAudio(index, packet); break;
    case AVMEDIA_TYPE_SUBTITLE: r = DecodeSubtitle(index, packet); break;
    // A stream to decode of any other media type fails the packet.
    default: r = -1; break;
    }
    if (r < 0) return r;
  } else if (packet) {
    // Not decoded: the stream's clock moves on by one packet.
    EmulateRate(ist);
    ist.Pts = ist.NextPts;
    const AVCodecParameters *par = st->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0) {
      // One audio frame of frame_size samples: 1024 samples at 48000 Hz give 21333 µs. A
      // frame_size of 0 leaves the clock where it is.
      ist.NextPts += 1000000 * int64_t(par->frame_size) / par->sample_rate;
    } else if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      // Video uses the packet's duration, else one frame period: a 25/1 rate gives 40000 µs; with
      // no rate known the clock stays put.
      if (packet->duration > 0) {
        ist.NextPts += av::util.av_rescale_q(packet->duration, st->time_base, kMicroseconds);
      } else {
        const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        if (rate.num > 0 && rate.den > 0) ist.NextPts += av::util.av_rescale_q(1, AVRational{rate.den, rate.num}, kMicroseconds);
      }
    }
  }
  if (!packet) return 0;
  for (TOutputStreamRec &ost : FOutputStreams)
    if (ost.StreamCopy && PassesOutputConstraints(ost, ist, index)) CopyPacket(ist, ost, packet);
  return 0;
}

// False for outputs fed by another stream, for times before the output's start, and for times at
// or after start plus recording time; the last case also finishes the output. A start of 0 means
// no lower limit. The sum saturates, so a huge recording time cannot wrap: start 2 s and length 5
// s stop at 7,000,000.
bool TCustomFFmpeg::PassesOutputConstraints(TOutputStreamRec &ost, const TInputStreamRec &ist, int index) {
  if (ost.SourceIndex != index) return false;
  const TOutputFileRec &of = FOutputFiles[size_t(ost.FileIndex)];
  if (of.StartTime && ist.Pts < of.StartTime) return false;
  if (of.RecordingTime != INT64_MAX && ist.Pts >= SaturatedSum(of.StartTime, of.RecordingTime)) {
    ost.Finished = 1;
    return false;
  }
  return true;
}

// Sleeps until the wall time since ist.Start catches up with the stream's Pts, allowing 1 ms of
// lead; Pts 2,000,000 at elapsed 1,500,000 sleeps 500 ms.
void TCustomFFmpeg::EmulateRate(TInputStreamRec &ist) {
  if (!FInputFiles[size_t(ist.FileIndex)].ReadAtNativeRate) return;
  const int64_t elapsed = av::util.av_gettime_relative() - ist.Start;
  if (ist.Pts > elapsed + 1000) std::this_thread::sleep_for(std::chrono::microseconds(ist.Pts - elapsed));
}

// Converts an encoded packet to the stream time base. In join mode pts is kept strictly rising
// across groups: a last pts of 100 turns a new 100 into 101.
void TCustomFFmpeg::WriteCodedPacket(TOutputStreamRec &ost, AVPacket *packet) {
  av::codec.av_packet_rescale_ts(packet, EncoderOf(ost)->time_base, ost.Stream->time_base);
  if (FJoinMode && Known(packet->pts)) {
    if (Known(ost.LastWrittenPts) && packet->pts <= ost.LastWrittenPts) packet->pts = ost.LastWrittenPts + 1;
    ost.LastWrittenPts = packet->pts;
  }
  WritePacket(ost, packet);
}

// Counts packets against MaxFrames for everything but encoded video, which is not counted here; a
// packet past the limit is dropped.
void TCustomFFmpeg::WritePacket(TOutputStreamRec &ost, AVPacket *packet) {
  const bool encodedVideo = ost.EncodingNeeded && ost.Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
  if (!encodedVideo) {
    if (ost.FrameNumber >= ost.MaxFrames) {
      av::codec.av_packet_unref(packet);
      return;
    }
    ost.FrameNumber++;
  }
  packet->stream_index = ost.Index;
  FilterAndMux(ost, 0, packet);
}

// Sends the packet through bitstream filter number filter. Each packet a filter returns goes on to
// the next filter by recursion, and past the last filter the packet is muxed. The same packet
// object carries both input and output.
void TCustomFFmpeg::FilterAndMux(TOutputStreamRec &ost, size_t filter, AVPacket *packet) {
  if (filter < ost.BitstreamFilters.size()) {
    AVBSFContext *bsf = ost.BitstreamFilters[filter].get();
    int r = av::codec.av_bsf_send_packet(bsf, packet);
    while (r >= 0) {
      r = av::codec.av_bsf_receive_packet(bsf, packet);
      if (r >= 0) FilterAndMux(ost, filter + 1, packet);
    }
    av::codec.av_packet_unref(packet);
    // After the receive loop, EAGAIN (wants more input) and EOF are the normal ends; anything else
    // is logged, and is fatal only with ExitOnError.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
    const std::string text =
        OutputErrorText(Format("Failed to open bitstream filter %s for stream %d with codec %s", bsf->filter->name,
                               ost.Index, ost.Encoder ? ost.Encoder->name : "copy"),
                        r);
    LogReport(this, llError, text);
    if (FOptions.ExitOnError) FatalError(text);
    return;
  }
  // Position becomes the end of this packet in microseconds, e.g. pts 90000 plus duration 3000 at
  // 1/90000 gives 1,033,333; ChooseInputFile reads it.
  if (Known(packet->pts))
    ost.Position = av::util.av_rescale_q(packet->pts + packet->duration, ost.Stream->time_base, kMicroseconds);
  int r;
  {
    TBlockingCall call([this] { BeginWrite(); }, [this] { EndWrite(); });
    r = FOutputFiles[size_t(ost.FileIndex)].Muxer->WritePacket(packet);
  }
  // Unlike a filter error, a failed write always stops the task.
  if (r < 0)
    FatalError(Format("Writing a packet to output stream #%d:%d failed: ", ost.FileIndex, ost.Index) +
               OutputErrorText("av_interleaved_write_frame()", r));
}

// Tries to finish every active output even when an earlier one fails, then raises only the first
// failure.
void TCustomFFmpeg::WriteTrailers() {
  std::string failure;
  for (size_t i = 0; i < ActiveOutputFileCount(); i++) {
    TOutputFileRec &of = FOutputFiles[i];
    int r;
    {
      TBlockingCall call([this] { BeginWrite(); }, [this] { EndWrite(); });
      r = of.Muxer->WriteTrailer();
      // Closing the file here, not at clean-up, lets a write that failed
      // late (a full disk) fail the task instead of leaving a broken file.
      if (r >= 0 && of.Context->pb && !(of.Context->oformat->flags & AVFMT_NOFILE)) {
        // The size is taken before the close discards the I/O context.
        of.ClosedSize = av::format.avio_size(of.Context->pb);
        const int error = of.Context->pb->error;
        r = av::format.avio_closep(&of.Context->pb);
        // An error the I/O context already recorded wins over the close result.
        if (error < 0) r = error;
      }
    }
    if (r < 0 && failure.empty()) failure = OutputErrorText(Format("Could not finish output file #%d", int(i)), r);
  }
  if (!failure.empty()) FatalError(failure);
}

// Releases the encoders, filter graphs, statistics files and sink pointers of the active output
// streams and the decoders of all input streams; Run calls it only after the trailers are written.
void TCustomFFmpeg::CloseCodecs() {
  for (size_t i = 0; i < ActiveOutputStreamCount(); i++) {
    TOutputStreamRec &ost = FOutputStreams[i];
    if (ost.EncoderOpened) {
      ost.EncoderContext.reset();
      ost.EncoderOpened = 0;
    }
    ost.FilterStages.clear();
    ost.FilterGraph.reset();
    ost.BufferSource = ost.BufferSink = nullptr;
    ost.StatisticsFile.reset();
  }
  for (TInputStreamRec &ist : FInputStreams) {
    if (ist.DecoderOpened) {
      ist.DecoderContext.reset();
      ist.DecoderOpened = 0;
    }
  }
}

// Ends join input k: drains its decoders, drains encoders up to the end of group k, reopens the
// first group's encoders, carries clocks and counters forward and shifts the next input by where
// group k ended. Run calls it only when input k+1 exists.
void TCustomFFmpeg::AdvanceJoin() {
  const int k = FCurrentJoinInput;
  const size_t group = size_t(FJoinGroupSize);
  const TInputFileRec &file = FInputFiles[size_t(k)];
  // What the decoders of this input still hold, then what the encoders hold.
  for (int i = file.FirstStreamIndex; i < file.FirstStreamIndex + file.StreamCount; i++) {
    TInputStreamRec &ist = FInputStreams[size_t(i)];
    if (!ist.DecodingNeeded || ist.Flushed) continue;
    ProcessPacket(i, nullptr);
    // After the drain the decoder is reset, and Flushed keeps Run's final drain from draining it
    // again.
    av::codec.avcodec_flush_buffers(ist.DecoderContext.get());
    ist.Flushed = 1;
  }
  FlushEncoders((size_t(k) + 1) * group);
  for (size_t i = 0; i < group; i++)
    if (FOutputStreams[i].EncodingNeeded) ReopenEncoder(FOutputStreams[i]);

  // The next group goes on where this one ended.
  for (size_t i = (size_t(k) + 1) * group; i < FOutputStreams.size(); i++) {
    TOutputStreamRec &next = FOutputStreams[i];
    const TOutputStreamRec &previous = FOutputStreams[i - group];
    next.SyncOpts = previous.SyncOpts;
    next.FrameNumber = previous.FrameNumber;
    next.LastWrittenDts = previous.LastWrittenDts;
    next.LastWrittenPts = previous.LastWrittenPts;
    next.Position = previous.Position;
    if (next.SyncIndex >= 0 && previous.SyncIndex >= 0)
      FInputStreams[size_t(next.SyncIndex)].Pts = FInputStreams[size_t(previous.SyncIndex)].Pts;
  }
  // The next input starts where the furthest stream of group k ended: an end of 10,000,000 shifts
  // its timestamps 10 s later.
  int64_t end = 0;
  for (size_t i = size_t(k) * group; i < (size_t(k) + 1) * group; i++) {
    end = std::max(end, FOutputStreams[i].Position);
    FOutputStreams[i].JoinFinished = 1;
  }
  FInputFiles[size_t(k) + 1].TimestampOffset += end;
  FCurrentJoinInput = k + 1;
}

// Builds a new encoder context from the stream parameters plus the rate, quality and flag settings
// of the old one, and opens it with the stream's encoder options. Any failure is fatal with the
// same message.
void TCustomFFmpeg::ReopenEncoder(TOutputStreamRec &ost) {
  const AVCodecContext *old = ost.EncoderContext.get();
  const std::string message = Format(
      "Error while opening encoder for output stream #%d:%d (%s) - maybe incorrect parameters such as bit_rate, "
      "rate, width or height. Please check error log message(reported by FFLogger) to find out more detail "
      "information.",
      ost.FileIndex, ost.Index, MediaTypeName(old->codec_type).c_str());
  // A drained encoder takes no more pictures: a new one with the same
  // settings takes over.
  ff::CodecContextPtr fresh(av::codec.avcodec_alloc_context3(ost.Encoder));
  if (!fresh || av::codec.avcodec_parameters_to_context(fresh.get(), ost.Stream->codecpar) < 0) FatalError(message);
  fresh->codec_id = ost.SavedCodecId;
  fresh->time_base = old->time_base;
  fresh->framerate = old->framerate;
  fresh->flags = old->flags;
  fresh->flags2 = old->flags2;
  fresh->gop_size = old->gop_size;
  fresh->max_b_frames = old->max_b_frames;
  fresh->global_quality = old->global_quality;
  fresh->qmin = old->qmin;
  fresh->qmax = old->qmax;
  fresh->rc_buffer_size = old->rc_buffer_size;
  fresh->rc_max_rate = old->rc_max_rate;
  fresh->strict_std_compliance = old->strict_std_compliance;
  if (!CopySubtitleHeader(fresh.get(), old)) FatalError(message);
  // The stream's sample aspect ratio is reduced to terms no larger than 255.
  av::util.av_reduce(&fresh->sample_aspect_ratio.num, &fresh->sample_aspect_ratio.den,
                     ost.Stream->sample_aspect_ratio.num, ost.Stream->sample_aspect_ratio.den, 255);
  ff::Dictionary options;
  av::util.av_dict_copy(options.Address(), ost.EncoderOptions.Get(), 0);
  // Threads default to "auto" only when the options do not name a count.
  if (!av::util.av_dict_get(options.Get(), "threads", nullptr, 0))
    av::util.av_dict_set(options.Address(), "threads", "auto", 0);
  if (av::codec.avcodec_open2(fresh.get(), ost.Encoder, options.Address()) < 0) FatalError(message);
  ost.EncoderContext = std::move(fresh);
  // Cleared so that the encoder is drained again at the next group boundary or the end.
  ost.Flushed = 0;
}
