// Subtitles through a run: decoded and encoded again for every output
// stream that takes them.
#include <algorithm>

#include "engine/FFmpeg.h"
#include "media/MyUtils.h"
#include "platform/Saturated.h"

namespace {

constexpr AVRational kMicroseconds{1, 1000000};
constexpr AVRational kMilliseconds{1, 1000};
constexpr size_t kSubtitleBufferSize = 1024 * 1024;

// Frees what the decoder put into a subtitle, on every path out.
struct TSubtitleGuard {
  AVSubtitle *Subtitle;
  ~TSubtitleGuard() { av::codec.avsubtitle_free(Subtitle); }
};

} // namespace

bool TCustomFFmpeg::CopySubtitleHeader(AVCodecContext *to, const AVCodecContext *from) {
  if (!from->subtitle_header || to->subtitle_header) return true;
  to->subtitle_header = static_cast<uint8_t *>(av::util.av_mallocz(size_t(from->subtitle_header_size) + 1));
  if (!to->subtitle_header) return false;
  std::copy_n(from->subtitle_header, from->subtitle_header_size, to->subtitle_header);
  to->subtitle_header_size = from->subtitle_header_size;
  return true;
}

int TCustomFFmpeg::DecodeSubtitle(int index, AVPacket *packet) {
  TInputStreamRec &ist = FInputStreams[size_t(index)];
  // Subtitle decoders hold nothing back.
  if (!packet) {
    ist.Flushed = 1;
    return 0;
  }
  AVSubtitle subtitle{};
  int got = 0;
  ist.GotOutput = 0;
  const int r = av::codec.avcodec_decode_subtitle2(ist.DecoderContext.get(), &subtitle, &got, packet);
  if (r < 0) return r;
  if (!got) return 0;
  TSubtitleGuard guard{&subtitle};
  ist.GotOutput = 1;
  EmulateRate(ist);
  for (TOutputStreamRec &ost : FOutputStreams)
    if (ost.EncodingNeeded && PassesOutputConstraints(ost, ist, index)) OutputSubtitle(ost, subtitle, ist.PacketPts);
  return 0;
}

void TCustomFFmpeg::OutputSubtitle(TOutputStreamRec &ost, AVSubtitle &subtitle, int64_t pts) {
  if (pts == AV_NOPTS_VALUE) {
    LogReport(this, llError, "Subtitle packets must have a pts");
    if (FOptions.ExitOnError) FatalError("Subtitle packets must have a pts");
    return;
  }
  if (FSubtitleBuffer.empty()) FSubtitleBuffer.resize(kSubtitleBufferSize);
  if (!FEncodedPacket) {
    FEncodedPacket = ff::MakePacket();
    if (!FEncodedPacket) FatalError("Could not alloc buffer.");
  }
  AVCodecContext *enc = EncoderOf(ost);
  const AVRational timeBase = ost.Stream->time_base;
  // Times on the output start where the output starts, as the pictures'
  // do.
  pts = SaturatedDifference(pts, FOutputFiles[size_t(ost.FileIndex)].StartTime);

  // DVB subtitles take a second packet without regions that clears them.
  const bool dvb = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
  for (int round = 0; round < (dvb ? 2 : 1); round++) {
    subtitle.pts = pts + av::util.av_rescale_q(subtitle.start_display_time, kMilliseconds, kMicroseconds);
    subtitle.end_display_time -= subtitle.start_display_time;
    subtitle.start_display_time = 0;
    const unsigned regions = subtitle.num_rects;
    if (round == 1) subtitle.num_rects = 0;
    const int size = av::codec.avcodec_encode_subtitle(enc, FSubtitleBuffer.data(), int(FSubtitleBuffer.size()), &subtitle);
    subtitle.num_rects = regions;
    if (size < 0) FatalError("Subtitle encoding failed");

    AVPacket *packet = FEncodedPacket.get();
    if (av::codec.av_new_packet(packet, size) < 0) FatalError("Subtitle encoding failed");
    std::copy_n(FSubtitleBuffer.data(), size, packet->data);
    packet->pts = av::util.av_rescale_q(subtitle.pts, kMicroseconds, timeBase);
    // The clearing packet comes when the regions go; other subtitles say
    // how long they stay.
    if (round == 1) packet->pts += av::util.av_rescale_q(subtitle.end_display_time, kMilliseconds, timeBase);
    if (!dvb) packet->duration = av::util.av_rescale_q(subtitle.end_display_time, kMilliseconds, timeBase);
    packet->dts = packet->pts;
    packet->flags |= AV_PKT_FLAG_KEY;
    FSubtitleBytes += size;
    WritePacket(ost, packet);
    av::codec.av_packet_unref(packet);
  }
}
