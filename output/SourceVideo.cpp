#include "output/SourceVideo.h"

#include <cmath>

#include "decoder/FFDecode.h"

TSourceVideo SourceVideoOf(TCustomDecoder &decoder) {
  TSourceVideo video;
  TFileStreamInfo file;
  if (decoder.GetFileStreamInfo(file) && file.Duration > 0) video.Duration = file.Duration;
  const AVFormatContext *context = decoder.FormatContext();
  const int index = decoder.FirstVideoStreamIndex();
  if (!context || index < 0 || unsigned(index) >= context->nb_streams) return video;
  const AVStream *st = context->streams[index];
  video.Width = st->codecpar->width;
  video.Height = st->codecpar->height;
  // The container's shape first (Matroska's display size, for one), then
  // the codec's.
  video.SampleAspect = KnownRatio(st->sample_aspect_ratio) ? st->sample_aspect_ratio : st->codecpar->sample_aspect_ratio;
  if (!KnownRatio(video.SampleAspect)) video.SampleAspect = AVRational{0, 1};
  // The engine's output rate without a rate option is the stream's
  // r_frame_rate (its own default when that is unknown).
  video.FrameRate = KnownRatio(st->r_frame_rate) ? st->r_frame_rate : AVRational{0, 1};
  return video;
}

AVRational PixelShape(const TSourceVideo &video) {
  return KnownRatio(video.SampleAspect) ? video.SampleAspect : AVRational{1, 1};
}

int DisplayWidth(const TSourceVideo &video) {
  const AVRational shape = PixelShape(video);
  return int(std::llround((long double)video.Width * shape.num / shape.den));
}
