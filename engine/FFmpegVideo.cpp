// Video through a run: decode, filter, keep the output frame rate (drop or
// duplicate), encode, write.
#include <cmath>
#include <cstring>

#include "engine/FFmpeg.h"
#include "media/FFCodecIO.h"
#include "media/MyUtils.h"
#include "platform/Format.h"

namespace {

// Timestamps inside a run are kept in microseconds; rescales convert into this time base.
constexpr AVRational kMicroseconds{1, 1000000};
bool Known(int64_t t) { return t != AV_NOPTS_VALUE; }

// How long one decoded picture lasts, in microseconds; 0 when unknown.
int64_t PictureDuration(const AVFrame *frame, const AVStream *st, const AVCodecContext *dec) {
  // The packet's own duration wins, rescaled from the stream's time base.
  if (frame->pkt_duration > 0) return av::util.av_rescale_q(frame->pkt_duration, st->time_base, kMicroseconds);
  const AVRational rate = dec->framerate.num > 0 ? dec->framerate : st->avg_frame_rate;
  // Otherwise the frame rate decides: at 25/1 with no repeated field, 2*1*1000000/(2*25) = 40000
  // µs; with repeat_pict 1, 3*1000000/50 = 60000 µs.
  if (rate.num <= 0 || rate.den <= 0) return 0;
  // A repeated field makes the picture last half a frame longer. Twice the
  // rate may not fit an int (damaged headers give rates near 2^31).
  return av::util.av_rescale(int64_t(2 + frame->repeat_pict) * rate.den, 1000000, int64_t(2) * rate.num);
}

} // namespace

// Decodes one packet (null flushes the decoder) and sends each picture it yields through the
// filter graph of every output that takes this stream; 0, or the decoder's error code.
int TCustomFFmpeg::DecodeVideo(int index, AVPacket *packet) {
  TInputStreamRec &ist = FInputStreams[size_t(index)];
  AVCodecContext *dec = ist.DecoderContext.get();
  AVFrame *decoded = DecodedFrameOf(ist);
  if (!decoded) return AVERROR(ENOMEM);
  // Reset so that a packet yielding no picture leaves GotOutput at 0.
  ist.GotOutput = 0;
  const ff::TCodecResult r = ff::Decode(dec, packet, decoded, [&](AVFrame *frame) {
    ist.GotOutput = 1;
    const int64_t duration = PictureDuration(frame, ist.Stream, dec);
    // A picture without a timestamp is placed where the previous one ended; one with a timestamp
    // moves both clocks to it. NextPts then advances by this picture's length for the next untimed
    // picture.
    ist.Pts = ist.NextPts;
    if (Known(frame->best_effort_timestamp))
      ist.Pts = ist.NextPts = av::util.av_rescale_q(frame->best_effort_timestamp, ist.Stream->time_base, kMicroseconds);
    if (Known(ist.NextPts)) ist.NextPts += duration;
    if (!FOptions.SameQuantiser) frame->quality = 0;
    ist.FrameCounter++;
    AVFrame *picture = PreprocessVideo(ist, frame);

    // Only outputs that encode through a filter graph and pass PassesOutputConstraints for this
    // input receive the picture.
    std::vector<TOutputStreamRec *> outputs;
    for (TOutputStreamRec &ost : FOutputStreams)
      if (ost.EncodingNeeded && ost.FilterGraph && PassesOutputConstraints(ost, ist, index)) outputs.push_back(&ost);
    FilterAndOutputVideo(ist, outputs, picture);
  });
  // On a decoder error the call returns before the flush bookkeeping below.
  if (r.State == ff::TCodecState::Error) return r.Code;
  if (!packet) {
    ist.Flushed = 1;
    // At the end of input the graphs give up what they still hold.
    DrainFilters(ist);
  }
  return 0;
}

void TCustomFFmpeg::FilterAndOutputVideo(TInputStreamRec &ist, const std::vector<TOutputStreamRec *> &outputs,
                                         AVFrame *frame) {
  // A picture without a pixel aspect takes the stream's.
  if (frame->sample_aspect_ratio.num == 0) frame->sample_aspect_ratio = ist.Stream->sample_aspect_ratio;
  frame->pts = ist.Pts;
  // Kept before the graphs see the frame, so that with SameQuantiser each filtered picture gets
  // the decoder's quality back.
  const int quality = frame->quality;
  for (TOutputStreamRec *ost : outputs) {
    if (frame->width != ost->ResampleWidth || frame->height != ost->ResampleHeight ||
        frame->format != ost->ResamplePixelFormat) {
      // The pictures changed size or format: what the old graph holds goes
      // out first, then a graph for the new pictures takes over.
      CloseFilterInput(*ost);
      // Done before ConfigureVideoFilters replaces the graph; otherwise the pictures the old graph
      // still holds would be lost.
      OutputFilteredVideo(ist, *ost, quality);
      const int r = ConfigureVideoFilters(ist, *ost, frame);
      if (r < 0) FatalError(OutputErrorText("Error reinitializing filters", r));
    }
    // AV_BUFFERSRC_FLAG_KEEP_REF leaves the frame with the caller, so the same picture can go into
    // the next output's graph.
    if (av::filter.av_buffersrc_add_frame_flags(ost->BufferSource, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
      FatalError("Failed to inject frame into filter network");
  }
  EmulateRate(ist);
  for (TOutputStreamRec *ost : outputs) OutputFilteredVideo(ist, *ost, quality);
}

void TCustomFFmpeg::DrainFilters(TInputStreamRec &ist) {
  // The index comes from the element's position, so ist must be an element of FInputStreams.
  const int index = int(&ist - FInputStreams.data());
  for (TOutputStreamRec &ost : FOutputStreams) {
    if (ost.SourceIndex != index || !ost.EncodingNeeded || !ost.FilterGraph) continue;
    CloseFilterInput(ost);
    OutputFilteredVideo(ist, ost, 0);
  }
}

void TCustomFFmpeg::CloseFilterInput(TOutputStreamRec &ost) {
  // A null frame closes the buffer source; AVERROR_EOF from one already closed is not treated as
  // an error.
  const int r = av::filter.av_buffersrc_add_frame_flags(ost.BufferSource, nullptr, 0);
  if (r < 0 && r != AVERROR_EOF) FatalError(OutputErrorText("Failed to inject frame into filter network", r));
}

void TCustomFFmpeg::OutputFilteredVideo(TInputStreamRec &ist, TOutputStreamRec &ost, int quality) {
  // One filtered frame per input stream, made on first use and reused for every pull.
  if (!ist.FilteredFrame) {
    ist.FilteredFrame = ff::MakeFrame();
    if (!ist.FilteredFrame) FatalError("Could not alloc buffer.");
  }
  AVFrame *picture = ist.FilteredFrame.get();
  // Filtered pictures carry timestamps in the sink's time base, not the input stream's.
  const AVRational timeBase = av::filter.av_buffersink_get_time_base(ost.BufferSink);
  for (;;) {
    const int r = TakeFilteredPicture(ost, picture);
    // EAGAIN (the graph needs more input) and AVERROR_EOF (drained) both end the pull normally.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) {
      LogReport(this, llWarning, "AV Filter told us it has a frame available but failed to output one");
      break;
    }
    // ist.Pts follows the filtered timestamp, so OutputVideo syncs on the time after filtering.
    if (Known(picture->pts)) ist.Pts = av::util.av_rescale_q(picture->pts, timeBase, kMicroseconds);
    picture->quality = FOptions.SameQuantiser ? quality : EncoderOf(ost)->global_quality;
    OutputVideo(ost, ist, picture);
    av::util.av_frame_unref(picture);
  }
}

// Decides how often a filtered picture is encoded (0, 1 or more times) to keep the output frame
// rate, counting drops and duplicates.
void TCustomFFmpeg::OutputVideo(TOutputStreamRec &ost, TInputStreamRec &ist, AVFrame *picture) {
  // A stream at its frame limit takes nothing more; neither drops nor
  // repeats are counted for it.
  if (ost.FrameNumber >= ost.MaxFrames) return;
  const AVCodecContext *enc = EncoderOf(ost);
  const double encoderTimeBase = av_q2d(enc->time_base);

  // The length of one source picture in output frames.
  double duration = 0;
  if (Known(ist.Stream->start_time)) {
    duration = av_q2d(ist.Stream->time_base);
    const AVRational rate = ist.Stream->avg_frame_rate;
    if (rate.num > 0 && rate.den > 0) duration = std::max(duration, 1.0 / av_q2d(rate));
    duration /= encoderTimeBase;
  }
  const TInputStreamRec &sync = FInputStreams[size_t(ost.SyncIndex >= 0 ? ost.SyncIndex : ost.SourceIndex)];
  // The sync stream's time since the output file's start, in encoder ticks: Pts 2000000, StartTime
  // 0, time base 1/25 gives 50.
  const double syncInput =
      (double(sync.Pts) - double(FOutputFiles[size_t(ost.FileIndex)].StartTime)) / 1000000.0 / encoderTimeBase;
  // SyncOpts 48, syncInput 50 and duration 1 give delta 3: the input is three ticks ahead of the
  // next output frame.
  const double delta = syncInput - double(ost.SyncOpts) + duration;

  int method = FOptions.VideoSyncMethod;
  // -1 picks by container: formats with variable frame rate get 2, or 0 when they carry no
  // timestamps; all others get 1.
  if (method == -1) {
    const int flags = FOutputFiles[size_t(ost.FileIndex)].Context->oformat->flags;
    method = (flags & AVFMT_VARIABLE_FPS) ? ((flags & AVFMT_NOTIMESTAMPS) ? 0 : 2) : 1;
  }
  int64_t frames = 1;
  if (method == 0) {
    // Method 0 encodes each picture once and makes the output clock follow the input.
    ost.SyncOpts = llrint(syncInput);
  } else if (delta < -1.1) {
    // More than 1.1 ticks behind, every method but 0 drops the picture.
    frames = 0;
  } else if (method == 2) {
    // Method 2 never duplicates: it drops from 0.6 behind and moves the clock forward when more
    // than 0.6 ahead.
    if (delta <= -0.6) frames = 0;
    else if (delta > 0.6) ost.SyncOpts = llrint(syncInput);
  } else if (delta > 1.1) {
    // Method 1: delta 3 gives 3 frames, that is 2 duplicates; between -1.1 and 1.1 the picture is
    // encoded once.
    frames = llrint(delta);
  }
  // MaxFrames 100, FrameNumber 98 and 3 frames give 2.
  frames = std::min<int64_t>(frames, ost.MaxFrames - ost.FrameNumber);
  if (frames == 0) {
    FDroppedFrames++;
    FDupDropSinceReport = true;
    LogReport(this, llVerbose, "*** drop!");
  } else if (frames > 1) {
    FDuplicatedFrames += int(frames - 1);
    FDupDropSinceReport = true;
    LogReportFmt(this, llVerbose, "*** %d dup!", int(frames - 1));
  }

  for (int64_t i = 0; i < frames; i++) {
    // Stopping early leaves SyncOpts and FrameNumber counting only the frames that were encoded.
    if (!FControl.GoOn()) break;
    EncodeVideo(ost, picture);
    ost.SyncOpts++;
    ost.FrameNumber++;
  }
}

void TCustomFFmpeg::EncodeVideo(TOutputStreamRec &ost, AVFrame *picture) {
  AVCodecContext *enc = EncoderOf(ost);
  picture->pts = ost.SyncOpts;
  picture->pict_type = AV_PICTURE_TYPE_NONE;
  // Field order is imposed only for interlaced encoding; TopFieldFirst -1 keeps the frame's own.
  if ((enc->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME)) && ost.TopFieldFirst != -1)
    picture->top_field_first = ost.TopFieldFirst != 0;
  // Only the next listed time is checked, and at most one is used per picture, so the list is
  // consumed in order.
  if (ost.NextForcedKeyFrame < ost.ForcedKeyFrames.size() &&
      picture->pts >= ost.ForcedKeyFrames[ost.NextForcedKeyFrame]) {
    picture->pict_type = AV_PICTURE_TYPE_I;
    ost.NextForcedKeyFrame++;
  }
  Encode(ost, PostprocessVideo(ost, picture));
}

// A null frame drains the encoder. Every packet goes to the video or audio writer by codec type,
// in the one packet made on first use.
void TCustomFFmpeg::Encode(TOutputStreamRec &ost, const AVFrame *frame) {
  if (!FEncodedPacket) {
    FEncodedPacket = ff::MakePacket();
    if (!FEncodedPacket) FatalError("Could not alloc buffer.");
  }
  const bool video = EncoderOf(ost)->codec_type == AVMEDIA_TYPE_VIDEO;
  const ff::TCodecResult r = ff::Encode(EncoderOf(ost), frame, FEncodedPacket.get(), [&](AVPacket *packet) {
    if (video) WriteEncodedPacket(ost, packet);
    else WriteAudioPacket(ost, packet);
  });
  if (r.State == ff::TCodecState::Error) FatalError(video ? "Video encoding failed" : "Audio encoding failed");
}

void TCustomFFmpeg::WriteEncodedPacket(TOutputStreamRec &ost, AVPacket *packet) {
  const AVCodecContext *enc = EncoderOf(ost);
  size_t statsSize = 0;
  // Side data layout read here: bytes 0-3 quality (little-endian), byte 4 picture type, byte 5
  // error count (capped at 3), then 8-byte little-endian errors per plane from byte 8.
  if (const uint8_t *stats = av::codec.av_packet_get_side_data(packet, AV_PKT_DATA_QUALITY_STATS, &statsSize);
      stats && statsSize >= 6) {
    ost.Quality = int(stats[0] | stats[1] << 8 | stats[2] << 16 | uint32_t(stats[3]) << 24);
    ost.PictureType = stats[4];
    const int errors = std::min<int>(stats[5], 3);
    // Known only when all three plane errors are present: 8 + 3 * 8 = 32 bytes.
    ost.PlaneErrorKnown = errors == 3 && statsSize >= 8 + 3 * 8;
    for (int p = 0; p < errors && size_t(8 + 8 * p + 8) <= statsSize; p++) {
      uint64_t e = 0;
      for (int b = 7; b >= 0; b--) e = e << 8 | stats[8 + 8 * p + b];
      ost.PlaneError[p] = e;
    }
  }
  FVideoBytes += packet->size;
  if (ost.StatisticsFile && enc->stats_out) fputs(enc->stats_out, ost.StatisticsFile.get());
  if (!FOptions.VideoStatsFileName.empty()) WriteVideoStatistics(ost, packet->size);

  // A packet without a duration is given one tick.
  if (packet->duration == 0) packet->duration = 1;
  WriteCodedPacket(ost, packet);
}

void TCustomFFmpeg::FlushEncoders(size_t count) {
  count = std::min(count, FOutputStreams.size());
  // Flushed makes sure each encoder is drained once, even over repeated calls.
  auto pending = [this](const TOutputStreamRec &ost) { return !ost.Flushed && ost.EncodingNeeded && EncoderOf(ost); };
  // Queued samples go in before any encoder is drained: in join mode every
  // group's samples go to the first group's encoders.
  for (size_t i = 0; i < count; i++)
    if (pending(FOutputStreams[i]) && FOutputStreams[i].SampleQueue) EncodeRemainingSamples(FOutputStreams[i]);
  for (size_t i = 0; i < count; i++) {
    TOutputStreamRec &ost = FOutputStreams[i];
    if (!pending(ost)) continue;
    ost.Flushed = 1;
    // Subtitle encoders hold nothing back.
    if (EncoderOf(ost)->codec_type != AVMEDIA_TYPE_SUBTITLE) Encode(ost, nullptr);
  }
}

void TCustomFFmpeg::WriteVideoStatistics(TOutputStreamRec &ost, int frameSize) {
  if (frameSize <= 0) return;
  if (!FVideoStatistics) {
    FVideoStatistics.reset(fopen(FOptions.VideoStatsFileName.c_str(), "w"));
    if (!FVideoStatistics) FatalError("fopen fail: " + FOptions.VideoStatsFileName);
  }
  const AVCodecContext *enc = EncoderOf(ost);
  FILE *f = FVideoStatistics.get();
  // Quality in lambda units over FF_QP2LAMBDA gives a quantiser; an unknown (negative) quality
  // prints -1.
  fprintf(f, "frame= %5d q= %2.1f ", ost.FrameNumber + 1, ost.Quality < 0 ? -1.0 : ost.Quality / double(FF_QP2LAMBDA));
  if ((enc->flags & AV_CODEC_FLAG_PSNR) && ost.PlaneErrorKnown)
    fprintf(f, "PSNR= %6.2f ",
            -10.0 * log10(double(ost.PlaneError[0]) / (double(enc->width) * enc->height * 255.0 * 255.0)));
  fprintf(f, "f_size= %6d ", frameSize);
  double time = double(ost.SyncOpts) * av_q2d(enc->time_base);
  // The floor keeps the average bit rate finite for the first frames.
  if (time < 0.01) time = 0.01;
  // The rate if every frame had this size: 5000 bytes at time base 1/25 gives 5000 * 8 * 25 / 1000
  // = 1000 kbit/s.
  const double bitRate = frameSize * 8 / av_q2d(enc->time_base) / 1000.0;
  const double averageBitRate = double(FVideoBytes) * 8 / time / 1000.0;
  fprintf(f, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ", double(FVideoBytes) / 1024, time,
          bitRate, averageBitRate);
  fprintf(f, "type= %c\n", av::util.av_get_picture_type_char(AVPictureType(ost.PictureType)));
}
