// Streams copied without decoding: the source's parameters and time base at
// set-up, then every packet from the first key frame on, its times moved to
// the output stream's time base and start.
#include <climits>
#include <cstring>

#include "engine/FFmpeg.h"
#include "media/MyUtils.h"

namespace {

constexpr AVRational kMicroseconds{1, 1000000};
bool Known(int64_t t) { return t != AV_NOPTS_VALUE; }

bool IsMovFamily(const char *name) {
  for (const char *mov : {"mov", "mp4", "3gp", "3g2", "psp", "ipod"})
    if (strcmp(name, mov) == 0) return true;
  return false;
}

// The length of one frame of the source (video) or of one sample (audio);
// 0/1 when unknown.
AVRational FrameDuration(const AVStream *st) {
  const AVCodecParameters *par = st->codecpar;
  if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0) return AVRational{1, par->sample_rate};
  if (par->codec_type != AVMEDIA_TYPE_VIDEO) return AVRational{0, 1};
  const AVRational rate = st->r_frame_rate.num > 0 ? st->r_frame_rate : st->avg_frame_rate;
  return rate.num > 0 && rate.den > 0 ? AVRational{rate.den, rate.num} : AVRational{0, 1};
}

} // namespace

TCustomFFmpeg::THookUse TCustomFFmpeg::HookUse() const {
  THookUse use;
  use.VideoHooks = OnVideoInputHook || OnVideoOutputHook;
  use.FrameHooks = OnFrameInputHook || OnFrameOutputHook;
  use.Previews = PreviewSwitches() != 0;
  use.AudioHook = bool(OnAudioHook);
  return use;
}

int TCustomFFmpeg::SetupStreamCopy(TInputStreamRec &ist, TOutputStreamRec &ost) {
  const AVCodecParameters *source = ist.Stream->codecpar;
  AVCodecParameters *par = ost.Stream->codecpar;
  const AVOutputFormat *format = FOutputFiles[size_t(ost.FileIndex)].Context->oformat;
  auto refuse = [this](int code, const char *message) {
    FLastErrorText = message;
    return code;
  };

  if (source->extradata_size > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
    return refuse(AVERROR(EINVAL), "icodec.extradata_size is invalid (too large)");
  // A tag given with -tag wins; the source's is kept unless the output
  // format would read it as another codec while it has a tag of its own
  // for this one.
  const uint32_t forcedTag = ost.EncoderContext->codec_tag;
  if (av::codec.avcodec_parameters_copy(par, source) < 0) return refuse(AVERROR(ENOMEM), "av_mallocz() failed");
  if (forcedTag) {
    par->codec_tag = forcedTag;
  } else if (format->codec_tag &&
             av::format.av_codec_get_id(format->codec_tag, source->codec_tag) != source->codec_id &&
             av::format.av_codec_get_tag(format->codec_tag, source->codec_id) > 0) {
    par->codec_tag = 0;
  }

  // The source's time base, or one frame (half a frame for AVI) when the
  // source counts in much finer steps than its frames and the output
  // format cannot keep variable frame times.
  AVRational timeBase = ist.Stream->time_base;
  const AVRational frame = FrameDuration(ist.Stream);
  const double frameSeconds = av_q2d(frame), tick = av_q2d(timeBase);
  const int copyTimeBase = FOptions.CopyTimeBase;
  // AVI takes half a frame (twice the denominator, which may not fit an int).
  int64_t halves = 1;
  if (frame.num > 0) {
    if (strcmp(format->name, "avi") == 0) {
      if ((copyTimeBase < 0 && frameSeconds > 2 * tick && tick < 1.0 / 500) || copyTimeBase == 0) {
        timeBase = frame;
        halves = 2;
      }
    } else if (!(format->flags & AVFMT_VARIABLE_FPS) && !IsMovFamily(format->name)) {
      if ((copyTimeBase < 0 && frameSeconds > tick && tick < 1.0 / 500) || copyTimeBase == 0) timeBase = frame;
    }
  }
  av::util.av_reduce(&timeBase.num, &timeBase.den, timeBase.num, timeBase.den * halves, INT_MAX);
  ost.Stream->time_base = timeBase;
  // Formats such as AVI store no presentation times: for pictures decoded
  // out of order the demuxer then gives none, and Matroska or NUT refuse
  // such packets. Asked to, the demuxer works them out from the decoding
  // times of the pictures that follow.
  FInputFiles[size_t(ist.FileIndex)].Context->flags |= AVFMT_FLAG_GENPTS;

  const THookUse hooks = HookUse();
  switch (source->codec_type) {
  case AVMEDIA_TYPE_VIDEO: {
    if (hooks.VideoHooks) return refuse(AVERROR(EINVAL), "-vcodec copy and VideoHook are incompatible (frames are not decoded)");
    if (hooks.FrameHooks) return refuse(AVERROR(EINVAL), "-vcodec copy and FrameHook are incompatible (frames are not decoded)");
    if (FVideoHookInUse) return refuse(AVERROR(EINVAL), "-vcodec copy and -vhook are incompatible (frames are not decoded)");
    if (hooks.Previews) return refuse(AVERROR(EINVAL), "-vcodec copy and PostHooks are incompatible (frames are not decoded)");
    AVRational aspect = ist.Stream->sample_aspect_ratio;
    if (aspect.num == 0) aspect = source->sample_aspect_ratio;
    if (aspect.num == 0) aspect = AVRational{0, 1};
    par->sample_aspect_ratio = ost.Stream->sample_aspect_ratio = aspect;
    ost.Stream->avg_frame_rate = ist.Stream->avg_frame_rate;
    ost.Stream->r_frame_rate = ist.Stream->r_frame_rate;
    break;
  }
  case AVMEDIA_TYPE_AUDIO:
    if (FOptions.AudioVolume != 256) return refuse(AVERROR(EINVAL), "-acodec copy and -vol are incompatible (frames are not decoded)");
    if (hooks.AudioHook) return refuse(AVERROR(EINVAL), "-acodec copy and AudioHook are incompatible (frames are not decoded)");
    break;
  case AVMEDIA_TYPE_SUBTITLE:
  case AVMEDIA_TYPE_DATA:
  case AVMEDIA_TYPE_ATTACHMENT:
    break;
  default:
    return refuse(-1, "invalid codec_type of output stream");
  }
  return 0;
}

void TCustomFFmpeg::CopyPacket(TInputStreamRec &ist, TOutputStreamRec &ost, const AVPacket *packet) {
  // A copy starts with a key frame, unless the options want what comes
  // before it.
  if (ost.FrameNumber == 0 && !(packet->flags & AV_PKT_FLAG_KEY) && !ost.CopyInitialNonKeyFrames) return;
  switch (ist.Stream->codecpar->codec_type) {
  case AVMEDIA_TYPE_AUDIO:
    FAudioBytes += packet->size;
    break;
  case AVMEDIA_TYPE_VIDEO:
    FVideoBytes += packet->size;
    ost.SyncOpts++;
    break;
  default:
    FSubtitleBytes += packet->size;
    break;
  }

  if (!FCopiedPacket) {
    FCopiedPacket = ff::MakePacket();
    if (!FCopiedPacket) FatalError("Could not alloc buffer.");
  }
  AVPacket *copy = FCopiedPacket.get();
  const int r = av::codec.av_packet_ref(copy, packet);
  if (r < 0) FatalError(ErrorText("av_packet_ref", r));
  const AVRational from = ist.Stream->time_base, to = ost.Stream->time_base;
  const int64_t shift = av::util.av_rescale_q(FOutputFiles[size_t(ost.FileIndex)].StartTime, kMicroseconds, to);
  copy->pts = Known(packet->pts) ? av::util.av_rescale_q(packet->pts, from, to) - shift : AV_NOPTS_VALUE;
  copy->dts = (Known(packet->dts) ? av::util.av_rescale_q(packet->dts, from, to)
                                  : av::util.av_rescale_q(ist.Pts, kMicroseconds, to)) -
              shift;
  copy->duration = av::util.av_rescale_q(packet->duration, from, to);
  // Decoding times only go forward, and a picture is never shown before
  // it is decoded; a packet whose presentation time nobody could tell (the
  // last pictures of a stream) is shown when it is decoded.
  if (Known(ost.LastWrittenDts) && copy->dts <= ost.LastWrittenDts) copy->dts = ost.LastWrittenDts + 1;
  if (!Known(copy->pts) || copy->pts < copy->dts) copy->pts = copy->dts;
  ost.LastWrittenDts = copy->dts;
  WritePacket(ost, copy);
  av::codec.av_packet_unref(copy);
}
