// Decoding, seeking and stepping through the video of the opened file.
#include <algorithm>
#include <cstdarg>
#include <strings.h>

#include "decoder/FFDecode.h"
#include "media/FFCodecIO.h"
#include "media/FFLoad.h"
#include "media/MyUtils.h"
#include "media/Stubs.h"
#include "platform/Exception.h"
#include "platform/Format.h"

namespace {

constexpr AVRational kMicroseconds{1, 1000000};
bool Known(int64_t t) { return t != AV_NOPTS_VALUE; }

} // namespace

int64_t FrameDuration(AVRational rate) {
  if (rate.num == 0 || rate.den == 0) return 40000;
  const int64_t d = int64_t(1000000) * rate.den / rate.num;
  // A rate above a million frames a second would give steps of 0, which
  // could never move backwards.
  return d > 0 ? d : 40000;
}

TFFDecoder::TFFDecoder() = default;

TFFDecoder::~TFFDecoder() { TFFDecoder::CloseFile(); }

void TFFDecoder::UpdateStreamInfo() { TCustomDecoder::UpdateStreamInfo(); }

void TFFDecoder::FileOpened() {
  int64_t flags = -1;
  if (OptionHolders().ScalerOptions &&
      av::util.av_opt_get_int(OptionHolders().ScalerOptions.get(), "sws_flags", 0, &flags) >= 0 && flags >= 0)
    FConverter.ScaleFlags = int(flags);
}

void TFFDecoder::CloseFile() {
  FSeekStream = FSelectedStream = -1;
  FFrameRate = AVRational{0, 0};
  FEndOfStream = FDraining = false;
  ResetVideo();
  FPreviousPTS = AV_NOPTS_VALUE;
  DropWaitingPacket();
  FVideoCodec.reset();
  FOpenCodecStream = -1;
  TCustomDecoder::CloseFile();
}

int TFFDecoder::SentPacketFlags(int64_t dts) const {
  for (auto it = FSentFlags.rbegin(); it != FSentFlags.rend(); ++it)
    if (it->first == dts) return it->second;
  return 0;
}

void TFFDecoder::DropWaitingPacket() {
  if (FPacketWaiting) av::codec.av_packet_unref(FPacket.get());
  FPacketWaiting = false;
}

bool TFFDecoder::IsImage2() const {
  const AVFormatContext *ctx = FormatContext();
  return ctx && ctx->iformat && strcasecmp(ctx->iformat->name, "image2") == 0;
}

int64_t TFFDecoder::BytePosition() const {
  const AVFormatContext *ctx = FormatContext();
  return ctx && ctx->pb ? av::format.avio_seek(ctx->pb, 0, SEEK_CUR) : -1;
}

bool TFFDecoder::CheckSeekable(bool forSeek) {
  if (!CheckFileLoaded()) return false;
  if (!OwnsContext()) {
    Report(llWarning, "file cannot be seeked, handle is readonly.");
    throw Exception("file cannot be seeked, handle is readonly.");
  }
  if (forSeek && IsImage2()) {
    Report(llInfo, "\"image2\" format cannot to be seeked.");
    return false;
  }
  return true;
}

void TFFDecoder::ResetVideo() {
  if (Known(FCurrentPTS)) FPreviousPTS = FCurrentPTS;
  FPixFmt = FWidth = FHeight = -1;
  FKeyFrame = false;
  FPictureType = 0;
  FCurrentPTS = FPacketDTS = FPacketPTS = AV_NOPTS_VALUE;
  FPacketStreamIndex = -1;
  FPacketPos = -1;
  FPictureReady = false;
}

int TFFDecoder::SelectVideoStream(int streamIndex) {
  if (!CheckSeekable(false)) return -1;
  AVFormatContext *ctx = FormatContext();
  if (streamIndex < 0) {
    streamIndex = FSelectedStream >= 0 ? FSelectedStream : FirstVideoStreamIndex();
    if (streamIndex < 0) {
      Report(llError, "no video stream.");
      return -1;
    }
  }
  if (streamIndex >= int(ctx->nb_streams)) {
    ReportFmt(llError, "stream index #%d is invalid.", streamIndex);
    return -1;
  }
  AVStream *st = ctx->streams[streamIndex];
  if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
    ReportFmt(llError, "stream #%d is not video stream.", streamIndex);
    return -1;
  }
  if (streamIndex != FSelectedStream) {
    ResetVideo();
    FSeekBack = 0;
    // The average rate when the container knows it, else the base rate the
    // library guessed from the time stamps.
    FFrameRate = st->avg_frame_rate.num && st->avg_frame_rate.den ? st->avg_frame_rate : st->r_frame_rate;
  }
  FSelectedStream = FSeekStream = streamIndex;
  return streamIndex;
}

AVCodecContext *TFFDecoder::OpenVideoCodec(int streamIndex) {
  AVStream *st = FormatContext()->streams[streamIndex];
  if (st->codecpar->width == 0 || st->codecpar->height == 0) {
    Report(llError, "frame size of codec is invalid.");
    return nullptr;
  }
  if (FVideoCodec && FOpenCodecStream == streamIndex) return FVideoCodec.get();
  FVideoCodec.reset();
  FOpenCodecStream = -1;
  // The library's own threads (0: as many as it finds useful); their log
  // lines never wait for the main thread, so they cannot hold it up.
  const ff::TCodecResult opened = ff::OpenDecoder(st, 0, nullptr, FVideoCodec);
  if (opened.Code == AVERROR_DECODER_NOT_FOUND) {
    ReportFmt(llError, "Unsupported codec (id=%d) for input file stream #%d", int(st->codecpar->codec_id), streamIndex);
    return nullptr;
  }
  if (!opened.Ok()) {
    ReportFmt(llError, "Error while opening codec for input file stream #%d", streamIndex);
    return nullptr;
  }
  FOpenCodecStream = streamIndex;
  return FVideoCodec.get();
}

const AVFrame *TFFDecoder::DeinterlaceFrame(const AVFrame *frame) {
  if (!FDeinterlaced) FDeinterlaced = ff::MakeFrame();
  if (!FDeinterlaced) {
    LogFmt(llError, "deinterlace buffer malloc error.");
    return nullptr;
  }
  // The filters are not among the decoder's libraries: load them now, from
  // where the others came from.
  if (!FFLoader().IsLoaded(libAVFilter) && !FFLoader().LoadOne(libAVFilter)) {
    LogFmt(llError, "deinterlacing needs the filter library: %s", FFLoader().LastErrorText().c_str());
    LogFmt(llError, "deinterlacing failed.");
    return nullptr;
  }
  if (!DeinterlacePicture(frame, FDeinterlaced.get())) {
    LogFmt(llError, "deinterlacing failed.");
    return nullptr;
  }
  return FDeinterlaced.get();
}

void TFFDecoder::KeepPicture(const AVFrame *frame) {
  const AVPixelFormat format = AVPixelFormat(frame->format);
  const int size = av::util.av_image_get_buffer_size(format, frame->width, frame->height, 1);
  if (!FPictureBuffer || FPictureBufferSize < size) {
    // Padded: the scaler reads it with vector code that may read past the end.
    FPictureBuffer.reset(static_cast<uint8_t *>(av::util.av_malloc(size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE)));
    FPictureBufferSize = FPictureBuffer ? size : 0;
  }
  FPixFmt = format;
  FWidth = frame->width;
  FHeight = frame->height;
  FKeyFrame = frame->key_frame == 1;
  FPictureType = frame->pict_type;

  // The packet that completed the picture gives its time; then the time of
  // the packet that started it; then the last packet sent.
  int64_t ts = Known(frame->pkt_dts) ? frame->pkt_dts : Known(frame->pts) ? frame->pts : FLastSentPTS;
  const int64_t guess = !Known(ts) && FDraining && Known(FPreviousPTS) && Known(FCurrentPTS)
                            ? 2 * FCurrentPTS - FPreviousPTS
                            : AV_NOPTS_VALUE;
  if (Known(FCurrentPTS)) FPreviousPTS = FCurrentPTS;
  if (Known(ts)) {
    const AVStream *st = FormatContext()->streams[FSelectedStream];
    if (Known(st->start_time)) ts -= st->start_time;
    FCurrentPTS = av::util.av_rescale_q(ts, st->time_base, kMicroseconds);
    LogFmt(llDebug, "decode PTS: %0.3f", double(FCurrentPTS) / 1000000);
  } else {
    FCurrentPTS = guess;
  }
  FPacketDTS = frame->pkt_dts;
  FPacketPTS = FLastSentPTS;
  FPacketStreamIndex = FSelectedStream;
  FPacketPos = frame->pkt_pos;

  if (!FPictureBuffer) {
    FPictureReady = false;
    return;
  }
  av::util.av_image_fill_arrays(FPicture.Data, FPicture.Linesize, FPictureBuffer.get(), format, frame->width,
                                frame->height, 1);
  av::util.av_image_copy(FPicture.Data, FPicture.Linesize, const_cast<const uint8_t **>(frame->data),
                         frame->linesize, format, frame->width, frame->height);
  FPictureReady = true;
}

bool TFFDecoder::Decode(int streamIndex) {
  const int index = SelectVideoStream(streamIndex);
  if (index < 0) return false;
  if (FPictureReady && IsImage2()) return true;
  if (FEndOfStream && FDraining) {
    Report(llInfo, "stream eof reached.");
    return false;
  }
  AVCodecContext *codec = OpenVideoCodec(index);
  if (!codec) return false;
  if (!FFrame) FFrame = ff::MakeFrame();
  if (!FPacket) FPacket = ff::MakePacket();
  AVFormatContext *ctx = FormatContext();
  for (;;) {
    // A picture the codec already holds comes first.
    const ff::TCodecResult received = ff::ReceiveFrame(codec, FFrame.get());
    if (received.Ok()) {
      LogFmt(llDebug, "pkt.st_idx=%d, dts=%lld, pts=%lld, flags=%d, pict_type=%d(%s)", index,
             static_cast<long long>(FFrame->pkt_dts), static_cast<long long>(FLastSentPTS), SentPacketFlags(FFrame->pkt_dts),
             int(FFrame->pict_type), PictureTypeName(FFrame->pict_type).c_str());
      const AVFrame *picture = FFrame.get();
      if (FDeinterlace) {
        if (const AVFrame *deinterlaced = DeinterlaceFrame(picture)) picture = deinterlaced;
        else FDeinterlace = false;
      }
      KeepPicture(picture);
      // The time stamps are the decoded frame's, whatever the filter did.
      av::util.av_frame_unref(FFrame.get());
      return true;
    }
    if (received.State == ff::TCodecState::EndOfFile) {
      // Every delayed picture has come out.
      Report(llInfo, "stream eof reached.");
      FEndOfStream = true;
      return false;
    }
    // The codec wants input, or a picture failed to decode (not reported:
    // reading goes on). A packet it could not take yet is sent again first.
    if (!FPacketWaiting) {
      const int read = TimedIO([&] { return av::format.av_read_frame(ctx, FPacket.get()); });
      if (read < 0) {
        if (read == AVERROR(EAGAIN)) {
          Report(llInfo, "no data, please try again.");
          return false;
        }
        if (FDraining) {
          if (read == AVERROR_EOF || read == AVERROR(EPIPE) || (ctx->pb && av::format.avio_feof(ctx->pb))) {
            Report(llInfo, "stream eof reached.");
            FEndOfStream = true;
          } else {
            ReportFmt(llInfo, "unknown error #%d.", read);
          }
          return false;
        }
        // The demuxer has no more packets: one empty packet drains the codec.
        FDraining = true;
        FLastSentPTS = AV_NOPTS_VALUE;
        ff::SendPacket(codec, nullptr);
        continue;
      }
      if (FPacket->stream_index != index) {
        av::codec.av_packet_unref(FPacket.get());
        continue;
      }
    }
    FLastSentPTS = FPacket->pts;
    // The flags of the packets on their way through the codec, by decoding
    // time, for the debug line of the picture each one completes.
    FSentFlags.emplace_back(FPacket->dts, FPacket->flags);
    if (FSentFlags.size() > 64) FSentFlags.pop_front();
    // A packet refused twice is dropped, so that a codec that neither takes
    // nor gives cannot hold the loop.
    const bool retried = FPacketWaiting;
    FPacketWaiting = ff::SendPacket(codec, FPacket.get()).State == ff::TCodecState::Again && !retried;
    if (!FPacketWaiting) av::codec.av_packet_unref(FPacket.get());
  }
}

bool TFFDecoder::Seek(int flags, int64_t position) {
  if (!CheckSeekable(true)) return false;
  AVFormatContext *ctx = FormatContext();
  if (ctx->pb) ReportFmt(llDebug, "current position %lld bytes", static_cast<long long>(BytePosition()));
  const int seekFlags = flags & 15;
  int64_t target = position;
  if (position == 0 && FFrameRate.den != 0 && FSeekStream >= 0 &&
      ctx->streams[FSeekStream]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
    target = -StartMargin(); // early enough that the first frame is not skipped
  if (!(seekFlags & AVSEEK_FLAG_BYTE)) {
    int64_t start = ctx->start_time;
    if (FSeekStream >= 0) {
      const AVStream *st = ctx->streams[FSeekStream];
      target = av::util.av_rescale_q(target, kMicroseconds, st->time_base);
      start = st->start_time;
    }
    if (Known(start)) target += start;
  }
  if (FVideoCodec) av::codec.avcodec_flush_buffers(FVideoCodec.get());
  DropWaitingPacket();
  FSentFlags.clear();
  FEndOfStream = FDraining = false;
  ResetVideo();
  // (av_seek_frame uses the demuxer's range seek itself when that is all it has.)
  int r = TimedIO([&] { return av::format.av_seek_frame(ctx, FSeekStream, target, seekFlags); });
  if (r < 0)
    r = TimedIO([&] { return av::format.av_seek_frame(ctx, FSeekStream, target, seekFlags ^ AVSEEK_FLAG_BACKWARD); });
  if (r < 0) {
    if (seekFlags & AVSEEK_FLAG_BYTE)
      ReportFmt(llError, "could not seek to position %lld bytes", static_cast<long long>(position));
    else
      ReportFmt(llError, "could not seek to position %0.3f seconds", double(position) / 1000000);
    return false;
  }
  if (ctx->pb) ReportFmt(llDebug, "seek to position %lld bytes", static_cast<long long>(BytePosition()));
  return true;
}

int64_t TFFDecoder::StartMargin() const {
  // Half a frame, as the frame times may be a little off; and the frames the
  // decoder holds back to reorder, because demuxers that seek by decoding
  // times find the first frame that much before its presentation time.
  const AVStream *st = FormatContext()->streams[FSelectedStream];
  const int64_t d = FrameDuration(FFrameRate);
  return d / 2 + int64_t(std::max(st->codecpar->video_delay, 0)) * d;
}

int64_t TFFDecoder::StreamEndTime() {
  const AVFormatContext *ctx = FormatContext();
  const AVStream *st = ctx->streams[FSelectedStream];
  if (Known(st->duration)) return av::util.av_rescale_q(st->duration, st->time_base, kMicroseconds);
  if (!Known(ctx->duration)) return 0;
  // The file's end on the stream's own time line.
  const int64_t streamStart = Known(st->start_time) ? av::util.av_rescale_q(st->start_time, st->time_base, kMicroseconds) : 0;
  const int64_t fileStart = Known(ctx->start_time) ? ctx->start_time : 0;
  return std::max<int64_t>(0, fileStart + ctx->duration - streamStart);
}

bool TFFDecoder::SeekBefore(int index, int64_t time) {
  // A seek lands on a key frame at or before its target where the demuxer
  // has an index; elsewhere it lands near the target and the decoder starts
  // at the next key frame, which may lie after it. Each miss doubles the
  // distance, and the distance that worked last time is where the next
  // search starts, so the cost stays about a group of pictures.
  const int64_t d = FrameDuration(FFrameRate);
  for (int64_t back = std::max(StartMargin(), FSeekBack);; back *= 2) {
    const int64_t target = time - back;
    const bool beforeStart = target < -d;
    if (Seek(AVSEEK_FLAG_BACKWARD, target) && DecodeKeyFrame(index) && (FCurrentPTS <= time || beforeStart)) {
      FSeekBack = back;
      return true;
    }
    if (beforeStart) return false; // nothing decodes from the start on
  }
}

bool TFFDecoder::DecodeKeyFrame(int index) {
  // Where a seek lands on a frame that depends on earlier ones, some codecs
  // give damaged pictures until the next key frame: those are passed over.
  while (Decode(index))
    if (FKeyFrame) return true;
  return false;
}

bool TFFDecoder::Land(int index, int64_t time) {
  if (!SeekBefore(index, time)) return false;
  while (FCurrentPTS < time)
    if (!Decode(index)) return false;
  return true;
}

int64_t TFFDecoder::TimeOnScreen() {
  if (Known(FCurrentPTS)) return FCurrentPTS;
  if (Known(FPreviousPTS)) return FPreviousPTS;
  return StreamEndTime();
}

bool TFFDecoder::NextKeyFrame(int streamIndex) {
  const int index = SelectVideoStream(streamIndex);
  if (index < 0 || !CheckSeekable(true)) return false;
  // Without a picture on screen: the first one, then on from there.
  if (!Known(FCurrentPTS) && !Land(index, 0)) return false;
  // Decoding on finds the next key frame in every container (a seek by time
  // can pass one where the demuxer seeks by decoding times).
  const int64_t from = FCurrentPTS;
  while (Decode(index))
    if (FKeyFrame && FCurrentPTS > from) return true;
  // None after it: the frame stays on screen and the end is reported.
  const std::string why = FLastErrorText;
  Land(index, from);
  Report(llInfo, why);
  return false;
}

int64_t TFFDecoder::LastTimeBefore(int index, int64_t time, bool keyFrames) {
  int64_t last = AV_NOPTS_VALUE;
  if (!SeekBefore(index, time - FrameDuration(FFrameRate))) return last;
  do {
    if (FCurrentPTS >= time) break;
    if (FKeyFrame || !keyFrames) last = FCurrentPTS;
  } while (Decode(index));
  return last;
}

bool TFFDecoder::PreviousKeyFrame(int streamIndex) {
  const int index = SelectVideoStream(streamIndex);
  if (index < 0 || !CheckSeekable(true)) return false;
  int64_t key = LastTimeBefore(index, TimeOnScreen(), true);
  // On the first key frame: that frame again.
  if (!Known(key) && SeekBefore(index, 0)) key = FCurrentPTS;
  if (Known(key) && Land(index, key)) return true;
  FLastErrorText = "Could not seek to the previous key-frame. " + FLastErrorText;
  return false;
}

bool TFFDecoder::PreviousFrame(int streamIndex) {
  const int index = SelectVideoStream(streamIndex);
  if (index < 0 || !CheckSeekable(true)) return false;
  // Found by decoding, so exact whatever the container's time resolution.
  const int64_t previous = LastTimeBefore(index, TimeOnScreen(), false);
  if (!Known(previous)) return PreviousKeyFrame(index); // the first frame
  return Land(index, previous);
}

int64_t TFFDecoder::LastPictureTime(int streamIndex) {
  const int index = SelectVideoStream(streamIndex);
  if (index < 0 || !CheckSeekable(true)) return AV_NOPTS_VALUE;
  const int64_t end = StreamEndTime();
  if (end <= 0) return AV_NOPTS_VALUE;
  // Just past the stated end, so that a last picture at the end counts.
  return LastTimeBefore(index, end + 2 * FrameDuration(FFrameRate), false);
}

bool TFFDecoder::CopyToBitmap(TBitmap &bitmap) {
  if (!FPictureReady) {
    Report(llError, "picture not ready, please decode first");
    return false;
  }
  if (FConverter.ToRGB(&FPicture, AVPixelFormat(FPixFmt), true, FHeight, FWidth)) {
    bitmap = FConverter.Bitmap();
    return true;
  }
  bitmap.SetPixelFormat(FConverter.PixelFormat());
  bitmap.SetSize(FWidth, FHeight);
  bitmap.Fill(0);
  Report(llError, FConverter.LastErrorText());
  return false;
}
