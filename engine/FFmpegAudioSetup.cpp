// The set-up of an encoded audio stream: sample rate, sample format and
// channel layout from the source and the options, fitted to what the
// encoder takes, and the queue that gathers samples into encoder frames.
#include <climits>
#include <cstdlib>

#include "engine/FFmpeg.h"

// The encoder takes the decoder's rate and format unless they are already set, then fits them to
// what it supports. time_base is set only after the rate is chosen, so it matches the final rate.
// The sample queue is made last, once the format and channel count are final.
int TCustomFFmpeg::SetupAudioEncoding(TInputStreamRec &ist, TOutputStreamRec &ost) {
  AVCodecContext *enc = ost.EncoderContext.get();
  const AVCodecContext *dec = ist.DecoderContext.get();

  if (enc->sample_rate == 0) enc->sample_rate = dec->sample_rate;
  ChooseSampleRate(ost);
  enc->time_base = AVRational{1, enc->sample_rate};
  if (enc->sample_fmt == AV_SAMPLE_FMT_NONE) enc->sample_fmt = dec->sample_fmt;
  ChooseSampleFormat(ost);

  if (ost.AudioChannelsMapped > 0) {
    // As many channels as are mapped, unless a count was given.
    if (enc->ch_layout.nb_channels == 0) {
      av::util.av_channel_layout_default(&enc->ch_layout, ost.AudioChannelsMapped);
      // If the default layout for the mapped count is not in native order, setup fails with -1 and
      // an error text.
      if (enc->ch_layout.order != AV_CHANNEL_ORDER_NATIVE) {
        FLastErrorText = "Unable to find an appropriate channel layout for requested number of channel";
        return -1;
      }
    }
    // Entries past the mapped count are set to -1.
    std::fill(std::begin(ost.AudioChannelMap) + ost.AudioChannelsMapped, std::end(ost.AudioChannelMap), -1);
  } else if (enc->ch_layout.nb_channels == 0) {
    // With no map and no count given, the decoder's layout is copied.
    av::util.av_channel_layout_copy(&enc->ch_layout, &dec->ch_layout);
  }
  // A channel count alone (-ac) takes the usual layout for it.
  if (enc->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    const int channels = enc->ch_layout.nb_channels;
    av::util.av_channel_layout_uninit(&enc->ch_layout);
    av::util.av_channel_layout_default(&enc->ch_layout, channels);
  }
  return MakeSampleQueue(ist, ost);
}

int TCustomFFmpeg::MakeSampleQueue(const TInputStreamRec &ist, TOutputStreamRec &ost) {
  const AVCodecContext *enc = EncoderOf(ost);
  // The queue starts with room for 1024 samples and grows as samples are written.
  ost.SampleQueue.reset(av::util.av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, 1024));
  if (!ost.SampleQueue) {
    FLastErrorText = "av_fifo_alloc failed";
    return AVERROR(ENOMEM);
  }
  const AVCodecContext *dec = ist.DecoderContext.get();
  // Seeding from the decoder means OutputAudio sees a first frame of the same shape as unchanged.
  ost.ResampleSampleFormat = dec->sample_fmt;
  ost.ResampleSampleRate = dec->sample_rate;
  ost.ResampleChannels = dec->ch_layout.nb_channels;
  return 0;
}

void TCustomFFmpeg::ChooseSampleFormat(TOutputStreamRec &ost) {
  AVCodecContext *enc = ost.EncoderContext.get();
  // Without an encoder or a list of formats, the requested format is kept.
  if (!ost.Encoder || !ost.Encoder->sample_fmts) return;
  const AVSampleFormat requested = enc->sample_fmt;
  for (const AVSampleFormat *p = ost.Encoder->sample_fmts; *p != AV_SAMPLE_FMT_NONE; p++)
    if (*p == requested) return;
  const AVSampleFormat first = ost.Encoder->sample_fmts[0];
  const AVCodecDescriptor *descriptor = av::codec.avcodec_descriptor_get(ost.Encoder->id);
  // The lossless warning is only logged; the narrower format is still used.
  if (descriptor && (descriptor->props & AV_CODEC_PROP_LOSSLESS) && requested != AV_SAMPLE_FMT_NONE &&
      av::util.av_get_bytes_per_sample(first) < av::util.av_get_bytes_per_sample(requested))
    LogReport(this, llError, "Conversion will not be lossless.");
  // No warning is given when no format was requested, since AV_SAMPLE_FMT_NONE has no name.
  if (const char *name = av::util.av_get_sample_fmt_name(requested))
    LogReportFmt(this, llWarning, "Incompatible sample format \"%s\" for codec \"%s\", auto-selecting format \"%s\"",
                 name, ost.Encoder->name, av::util.av_get_sample_fmt_name(first));
  enc->sample_fmt = first;
}

void TCustomFFmpeg::ChooseSampleRate(TOutputStreamRec &ost) {
  AVCodecContext *enc = ost.EncoderContext.get();
  if (!ost.Encoder || !ost.Encoder->supported_samplerates) return;
  int best = 0;
  int64_t bestDistance = INT64_MAX;
  // The list ends at 0. The closest rate wins, and the strict < keeps the earlier of two equally
  // close rates. For example, 44100 requested against 48000 and 32000 gives distances 3900 and
  // 12100, so 48000.
  for (const int *rate = ost.Encoder->supported_samplerates; *rate; rate++) {
    const int64_t distance = std::llabs(int64_t(*rate) - enc->sample_rate);
    if (distance < bestDistance) {
      best = *rate;
      bestDistance = distance;
    }
  }
  if (best != enc->sample_rate)
    LogReportFmt(this, llWarning, "Requested sampling rate unsupported using closest supported (%d)", best);
  enc->sample_rate = best;
}
