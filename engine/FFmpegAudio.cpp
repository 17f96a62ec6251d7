// Audio through a run: decode, the hook and the volume step, then for every
// output stream conversion (format, rate, channels), keeping in step with
// the stream it is timed against, whole encoder frames, encoding.
#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "engine/FFmpeg.h"
#include "media/FFCodecIO.h"
#include "media/MyUtils.h"
#include "platform/Format.h"

namespace {

// Time base of ist.Pts, ist.NextPts and the output files' StartTime, so av_rescale_q can move
// stream timestamps into and out of microseconds.
constexpr AVRational kMicroseconds{1, 1000000};
// AV_NOPTS_VALUE marks a timestamp that is not set, so this is true only for a real value.
bool Known(int64_t t) { return t != AV_NOPTS_VALUE; }

// Samples as the library lays them out: one plane for interleaved formats,
// one per channel for planar ones.
struct TSamples {
  // Pointers to the first sample of each plane; the struct frees nothing, so the pointers are
  // valid only while the frame or buffer they point into is unchanged.
  std::vector<uint8_t *> Planes;
  // Samples per channel, not the total over all channels.
  int Count = 0;
};

// For example, 2 channels give 2 planes for S16P and 1 plane for S16.
int PlaneCount(AVSampleFormat format, int channels) {
  return av::util.av_sample_fmt_is_planar(format) ? channels : 1;
}

TSamples SamplesOf(const AVFrame &frame) {
  TSamples s;
  // The pointers are the frame's own data pointers, so the samples are not copied and the frame
  // must outlive the result.
  const int planes = PlaneCount(AVSampleFormat(frame.format), frame.ch_layout.nb_channels);
  s.Planes.assign(frame.extended_data, frame.extended_data + planes);
  s.Count = frame.nb_samples;
  return s;
}

// The planes of room for capacity samples laid out one after another in
// buffer.
TSamples SamplesIn(std::vector<uint8_t> &buffer, AVSampleFormat format, int channels, int capacity) {
  TSamples s;
  const int planes = PlaneCount(format, channels);
  // Channels per plane is 1 for planar and all channels for interleaved. For example, capacity
  // 1000 of FLTP stereo gives 1000 * 4 * 1 = 4000 bytes per plane, with planes at offsets 0 and
  // 4000; interleaved FLT stereo gives one plane of 8000. The buffer must already hold planes *
  // planeSize bytes, and resizing it later leaves these pointers dangling.
  const size_t planeSize = size_t(capacity) * size_t(av::util.av_get_bytes_per_sample(format)) * size_t(channels / planes);
  for (int p = 0; p < planes; p++) s.Planes.push_back(buffer.data() + size_t(p) * planeSize);
  return s;
}

// Leaves out the first count samples.
void SkipSamples(TSamples &s, int count, AVSampleFormat format, int channels) {
  // For example, skipping 10 samples of interleaved S16 stereo moves the single plane 10 * 2 * 2 =
  // 40 bytes, while S16P moves each of its two planes 20 bytes.
  const size_t step = size_t(count) * size_t(av::util.av_get_bytes_per_sample(format)) *
                      size_t(channels / PlaneCount(format, channels));
  for (uint8_t *&plane : s.Planes) plane += step;
  s.Count -= count;
}

template <class T, class Scale> void ScaleSamples(const AVFrame &frame, Scale scale) {
  const int channels = frame.ch_layout.nb_channels;
  const int planes = PlaneCount(AVSampleFormat(frame.format), channels);
  // An interleaved frame has one plane holding every channel, so its count is nb_samples times the
  // channel count; a planar plane holds nb_samples.
  const size_t count = size_t(frame.nb_samples) * size_t(channels / planes);
  for (int p = 0; p < planes; p++) {
    T *samples = reinterpret_cast<T *>(frame.extended_data[p]);
    for (size_t i = 0; i < count; i++) samples[i] = scale(samples[i]);
  }
}

// Scales every sample by volume / 256 in place, clipping to the format's
// range; false for a format it cannot scale.
bool AdjustVolume(const AVFrame &frame, int volume) {
  switch (frame.format) {
  case AV_SAMPLE_FMT_U8:
  case AV_SAMPLE_FMT_U8P:
    ScaleSamples<uint8_t>(frame, [volume](uint8_t s) {
      // Unsigned 8-bit samples are centred on 128, so the offset is removed before scaling and
      // restored after; the +128 before the shift rounds. For example, s = 228 at volume 128 gives
      // ((100 * 128 + 128) >> 8) + 128 = 50 + 128 = 178.
      return uint8_t(std::clamp((((int(s) - 128) * volume + 128) >> 8) + 128, 0, 255));
    });
    return true;
  case AV_SAMPLE_FMT_S16:
  case AV_SAMPLE_FMT_S16P:
    ScaleSamples<int16_t>(frame, [volume](int16_t s) {
      // For example, 20000 at volume 512 gives (10240000 + 128) >> 8 = 40000, which is clipped to
      // 32767.
      return int16_t(std::clamp((int(s) * volume + 128) >> 8, -32768, 32767));
    });
    return true;
  case AV_SAMPLE_FMT_S32:
  case AV_SAMPLE_FMT_S32P:
    ScaleSamples<int32_t>(frame, [volume](int32_t s) {
      // The product is formed in 64 bits because a 32-bit sample times a volume above 1 does not
      // fit in int32_t.
      return int32_t(std::clamp<int64_t>((int64_t(s) * volume + 128) >> 8, INT32_MIN, INT32_MAX));
    });
    return true;
  case AV_SAMPLE_FMT_FLT:
  case AV_SAMPLE_FMT_FLTP:
    // Float and double samples are scaled without clipping.
    ScaleSamples<float>(frame, [volume](float s) { return s * float(volume) / 256.0f; });
    return true;
  case AV_SAMPLE_FMT_DBL:
  case AV_SAMPLE_FMT_DBLP:
    ScaleSamples<double>(frame, [volume](double s) { return s * volume / 256.0; });
    return true;
  default:
    return false;
  }
}

const char *SampleFormatName(int format) {
  const char *name = av::util.av_get_sample_fmt_name(AVSampleFormat(format));
  // An invalid format has no name, so "none" keeps the log formats from receiving a null pointer.
  return name ? name : "none";
}

// A channel layout of its own; an unspecified order becomes the usual
// layout for its channel count.
class TLayout {
public:
  explicit TLayout(const AVChannelLayout &layout) {
    // For example, an unspecified order with 2 channels becomes the library's default layout for 2
    // channels.
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC) av::util.av_channel_layout_default(&FLayout, layout.nb_channels);
    else av::util.av_channel_layout_copy(&FLayout, &layout);
  }
  // Uninit releases any custom channel map the layout owns.
  ~TLayout() { av::util.av_channel_layout_uninit(&FLayout); }
  // Copying is refused because two copies would both uninit the same layout.
  TLayout(const TLayout &) = delete;
  TLayout &operator=(const TLayout &) = delete;
  // Callers may change the layout in place through this pointer; MakeResampler does.
  AVChannelLayout *Get() { return &FLayout; }

private:
  AVChannelLayout FLayout{};
};

} // namespace

// A null packet flushes the decoder. Each decoded frame is timed, passed through the hook and
// volume step, and sent to every encoded output stream it feeds. Returns the decoder's error code,
// or 0.
int TCustomFFmpeg::DecodeAudio(int index, AVPacket *packet) {
  TInputStreamRec &ist = FInputStreams[size_t(index)];
  AVCodecContext *dec = ist.DecoderContext.get();
  AVFrame *decoded = DecodedFrameOf(ist);
  if (!decoded) return AVERROR(ENOMEM);
  // Reset so that after the call it tells whether this packet produced any frame.
  ist.GotOutput = 0;
  const ff::TCodecResult r = ff::Decode(dec, packet, decoded, [&](AVFrame *frame) {
    // The rate is a divisor below, so a frame without samples or rate is fatal.
    if (frame->nb_samples < 1 || frame->sample_rate < 1)
      FatalErrorFmt("the decoder \"%s\" return bad result.", ist.Decoder->name);
    ist.GotOutput = 1;
    // Pts takes the predicted time; a frame timestamp, when present, overrides both Pts and
    // NextPts.
    ist.Pts = ist.NextPts;
    if (Known(frame->best_effort_timestamp))
      ist.Pts = ist.NextPts = av::util.av_rescale_q(frame->best_effort_timestamp, ist.Stream->time_base, kMicroseconds);
    // For example, 1024 samples at 44100 Hz advance NextPts by 1024000000 / 44100 = 23219 µs
    // (integer division).
    if (Known(ist.NextPts)) ist.NextPts += 1000000 * int64_t(frame->nb_samples) / frame->sample_rate;

    // The hook and the volume step change the samples in place.
    const int writable = av::util.av_frame_make_writable(frame);
    if (writable < 0) FatalError(OutputErrorText("Could not alloc buffer.", writable));
    AudioHook(ist, *frame);
    // A volume of 256 scales by 256 / 256, so the step is skipped; any other volume on a format
    // AdjustVolume cannot scale is fatal.
    if (FOptions.AudioVolume != 256 && !AdjustVolume(*frame, FOptions.AudioVolume))
      FatalErrorFmt("Audio volume adjustment on sample format %s is not supported.", SampleFormatName(frame->format));

    EmulateRate(ist);
    // Only streams with a sample queue, which MakeSampleQueue creates, take decoded audio here.
    for (TOutputStreamRec &ost : FOutputStreams)
      if (ost.EncodingNeeded && ost.SampleQueue && PassesOutputConstraints(ost, ist, index)) OutputAudio(ost, ist, *frame);
  });
  // Any result state other than Error counts as success.
  if (r.State == ff::TCodecState::Error) return r.Code;
  if (!packet) ist.Flushed = 1;
  return 0;
}

// Returns the capacity in samples per channel. FAudioBuffer only grows and is shared by every
// output stream, so earlier SamplesIn pointers into it must not be kept across this call.
int TCustomFFmpeg::GrowAudioBuffer(TOutputStreamRec &ost, int64_t samples, int inputRate) {
  const AVCodecContext *enc = EncoderOf(ost);
  // Room for twice what the input becomes at the encoder's rate and a
  // margin for what the resampler holds back, and at least one encoder
  // frame.
  int64_t n = (samples * enc->sample_rate + inputRate) / inputRate;
  // For example, 1024 input samples at 44100 Hz with the encoder at 48000 Hz give (49152000 +
  // 44100) / 44100 = 1115, then 1115 * 2 + 10000 = 12230. That is above a frame_size of 1024, so
  // it stays; for FLTP stereo it is 12230 * 4 * 2 = 97840 bytes.
  n = std::max<int64_t>(n * 2 + 10000, enc->frame_size);
  const int64_t bytes = n * av::util.av_get_bytes_per_sample(enc->sample_fmt) * enc->ch_layout.nb_channels;
  if (bytes > INT32_MAX) FatalError("Buffer sizes too large in do_audio_out()");
  if (FAudioBuffer.size() < size_t(bytes)) {
    try {
      FAudioBuffer.resize(size_t(bytes));
    } catch (const std::bad_alloc &) {
      FatalError("Out of memory in do_audio_out()");
    }
  }
  return int(n);
}

// Builds a resampler from the frame's format, rate and layout to the encoder's. Every failure is
// fatal.
void TCustomFFmpeg::MakeResampler(TOutputStreamRec &ost, const AVFrame &frame) {
  const AVCodecContext *enc = EncoderOf(ost);
  const int inChannels = frame.ch_layout.nb_channels, outChannels = enc->ch_layout.nb_channels;
  ost.Resampler.reset();
  TLayout in(frame.ch_layout), out(enc->ch_layout);
  if (ost.AudioChannelsMapped > 0) {
    // The map picks the channels the resampler uses; their layout is the
    // usual one for their count.
    av::util.av_channel_layout_uninit(in.Get());
    // With a channel map, only the input channel count is kept; an unspecified order with a
    // positive count passes av_channel_layout_check.
    in.Get()->order = AV_CHANNEL_ORDER_UNSPEC;
    in.Get()->nb_channels = inChannels;
  }
  if (!av::util.av_channel_layout_check(in.Get())) FatalError("Unsupported number of input channels");
  if (!av::util.av_channel_layout_check(out.Get())) FatalError("Unsupported number of output channels");

  SwrContext *context = nullptr;
  av::swr.swr_alloc_set_opts2(&context, out.Get(), enc->sample_fmt, enc->sample_rate, in.Get(),
                              AVSampleFormat(frame.format), frame.sample_rate, 0, nullptr);
  ff::ResamplerPtr resampler(context);
  bool ready = bool(resampler);
  // AudioChannelMap gives the source channel for each mapped position, and "uch" is set to the
  // number of mapped channels.
  if (ready && ost.AudioChannelsMapped > 0)
    ready = av::swr.swr_set_channel_mapping(context, ost.AudioChannelMap) >= 0 &&
            av::util.av_opt_set_int(context, "uch", ost.AudioChannelsMapped, 0) >= 0;
  if (ready) ready = av::util.av_opt_set_double(context, "rmvol", ost.RematrixVolume, 0) >= 0;
  // Drift compensation needs the resampler to work even at equal rates.
  if (ready && FOptions.AudioSyncMethod > 1) ready = av::util.av_opt_set_int(context, "flags", SWR_FLAG_RESAMPLE, 0) >= 0;
  if (ready && av::swr.swr_init(context) < 0) {
    LogReport(this, llFatal, "swr_init() failed");
    ready = false;
  }
  // The fatal error is also reached after an swr_init failure, so the message always names both
  // channel counts and both rates.
  if (!ready)
    FatalErrorFmt("Can not resample %d channels @ %d Hz to %d channels @ %d Hz", inChannels, frame.sample_rate,
                  outChannels, enc->sample_rate);
  // Installed only after every step has succeeded.
  ost.Resampler = std::move(resampler);
}

// Converts one decoded frame for one output stream, keeps it in step with its sync stream, queues
// the result and encodes every complete frame.
void TCustomFFmpeg::OutputAudio(TOutputStreamRec &ost, TInputStreamRec &ist, const AVFrame &frame) {
  const AVCodecContext *enc = EncoderOf(ost);
  const AVSampleFormat inFormat = AVSampleFormat(frame.format);
  const int inChannels = frame.ch_layout.nb_channels, inRate = frame.sample_rate;
  const int outRate = enc->sample_rate;

  // MakeSampleQueue seeds these from the decoder. A change in the input shape drops the resampler,
  // so the check below rebuilds it for the new shape.
  if (inRate != ost.ResampleSampleRate || inFormat != ost.ResampleSampleFormat || inChannels != ost.ResampleChannels) {
    LogReportFmt(this, llInfo, "Input stream #%d:%d frame changed from rate:%d fmt:%s ch:%d to rate:%d fmt:%s ch:%d",
                 ist.FileIndex, ist.Stream->index, ost.ResampleSampleRate, SampleFormatName(ost.ResampleSampleFormat),
                 ost.ResampleChannels, inRate, SampleFormatName(inFormat), inChannels);
    ost.ResampleSampleRate = inRate;
    ost.ResampleSampleFormat = inFormat;
    ost.ResampleChannels = inChannels;
    ost.Resampler.reset();
  }
  // For example, S16 stereo at 44100 Hz into FLTP stereo at 48000 Hz needs resampling. Drift
  // compensation and channel maps always go through the resampler.
  const bool resample = inFormat != enc->sample_fmt || inRate != outRate ||
                        av::util.av_channel_layout_compare(&frame.ch_layout, &enc->ch_layout) != 0 ||
                        FOptions.AudioSyncMethod > 1 || ost.AudioChannelsMapped > 0;
  if (resample && !ost.Resampler) MakeResampler(ost, frame);
  if (!resample) ost.Resampler.reset();

  TSamples input = SamplesOf(frame);
  // Keeping in step: where the sync stream says these samples belong
  // against where the output has got to, in encoder samples.
  const TInputStreamRec &sync = FInputStreams[size_t(ost.SyncIndex >= 0 ? ost.SyncIndex : ost.SourceIndex)];
  // Seconds since the output file's start. For example, sync.Pts 2500000 with StartTime 500000
  // gives 2.0.
  const double position = (double(sync.Pts) - double(FOutputFiles[size_t(ost.FileIndex)].StartTime)) / 1000000.0;
  // Samples already queued but not yet encoded; the output has reached SyncOpts plus this count.
  const int64_t queued = av::util.av_audio_fifo_size(ost.SampleQueue.get());
  const int method = FOptions.AudioSyncMethod;
  if (method == 0) {
    // Method 0 corrects nothing; it only moves the next pts to match the sync stream. For example,
    // 2.0 s at 48000 Hz with 1000 samples queued gives 96000 - 1000 = 95000.
    ost.SyncOpts = llrint(position * outRate) - queued;
  } else {
    // delta is the gap in output samples and idelta the same gap in input samples. For example,
    // position 2.0 at 48000 Hz, SyncOpts 95000 and nothing queued give delta 1000, and at an input
    // rate of 44100 Hz idelta 918.
    const double delta = position * outRate - double(ost.SyncOpts) - double(queued);
    const int64_t idelta = int64_t(delta * inRate / outRate);
    // Gaps of up to 50 output samples are left alone.
    if (std::fabs(delta) > 50) {
      // At the start, or past the threshold (for example, 0.1 s at 48000 Hz is 4800 samples), the
      // gap is closed at once by dropping or padding; smaller later gaps are spread out by the
      // resampler.
      if (!ist.IsStart && std::fabs(delta) <= outRate * double(FOptions.AudioDriftThreshold)) {
        // A small drift: the resampler stretches or squeezes it away.
        if (method >= 2) {
          // At most method samples per outRate output samples. For example, method 2 with delta
          // 1000 stretches 2 samples over 48000.
          const int compensation = int(std::clamp<double>(delta, -method, method));
          LogReportFmt(this, llVerbose, "compensating audio timestamp drift:%f compensation:%d in:%d", delta,
                       compensation, outRate);
          av::swr.swr_set_compensation(ost.Resampler.get(), compensation, outRate);
        }
      } else if (idelta < 0) {
        // The input is ahead: up to the whole frame is dropped. For example, idelta -300 with 1024
        // samples leaves 724. A frame dropped in full returns before IsStart is cleared.
        const int dropped = int(std::min<int64_t>(-idelta, input.Count));
        SkipSamples(input, dropped, inFormat, inChannels);
        LogReportFmt(this, llVerbose, "discarding %d audio samples", dropped);
        if (input.Count == 0) return;
        ist.IsStart = 0;
      } else {
        if (idelta > 0) {
          // Silence in front of the samples, in the decoder's format.
          const int64_t total = idelta + input.Count;
          // For example, idelta 918 with 1024 input samples needs room for 1942 samples in the
          // decoder's format.
          const int64_t bytes = total * av::util.av_get_bytes_per_sample(inFormat) * inChannels;
          if (bytes > INT32_MAX) FatalError("Buffer sizes too large in do_audio_out()");
          try {
            if (FSilenceBuffer.size() < size_t(bytes)) FSilenceBuffer.resize(size_t(bytes));
          } catch (const std::bad_alloc &) {
            FatalError("Out of memory in do_audio_out()");
          }
          TSamples padded = SamplesIn(FSilenceBuffer, inFormat, inChannels, int(total));
          // Silence fills the first idelta samples, and the frame is copied in after it at offset
          // idelta.
          av::util.av_samples_set_silence(padded.Planes.data(), 0, int(idelta), inChannels, inFormat);
          av::util.av_samples_copy(padded.Planes.data(), input.Planes.data(), int(idelta), 0, input.Count,
                                   inChannels, inFormat);
          padded.Count = int(total);
          input = std::move(padded);
          LogReportFmt(this, llVerbose, "adding %d audio samples of silence", int(idelta));
        }
        // The start ends once a large gap has been handled, even when it rounds to no input
        // samples.
        ist.IsStart = 0;
      }
    }
  }

  // Without a resampler, the input already has the encoder's format, rate and layout, so its own
  // planes are queued.
  TSamples output = input;
  if (ost.Resampler) {
    const int capacity = GrowAudioBuffer(ost, input.Count, inRate);
    output = SamplesIn(FAudioBuffer, enc->sample_fmt, enc->ch_layout.nb_channels, capacity);
    // swr_convert returns the samples per channel it wrote, which may be fewer than it was given
    // because the resampler can hold some back.
    output.Count = av::swr.swr_convert(ost.Resampler.get(), output.Planes.data(), capacity,
                                       const_cast<const uint8_t **>(input.Planes.data()), input.Count);
    if (output.Count < 0) FatalError(OutputErrorText("swr_convert", output.Count));
  }
  QueueSamples(ost, output.Planes, output.Count);
  // The remainder short of a full frame stays queued for the next call.
  EncodeQueuedSamples(ost, false);
}

// For example, a frame_size of 1024 with 2500 queued encodes two frames and keeps 452. With last
// set, the 452 go out too; an encoder without AV_CODEC_CAP_SMALL_LAST_FRAME gets them as a frame
// of 1024, with 572 samples of silence.
void TCustomFFmpeg::EncodeQueuedSamples(TOutputStreamRec &ost, bool last) {
  const AVCodecContext *enc = EncoderOf(ost);
  AVAudioFifo *queue = ost.SampleQueue.get();
  // Encoders that take any frame size take what there is.
  const bool anySize = (enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || enc->frame_size <= 0;
  for (;;) {
    const int queued = av::util.av_audio_fifo_size(queue);
    if (queued == 0) return;
    const int wanted = anySize ? queued : enc->frame_size;
    if (queued < wanted && !last) return;
    const int taken = std::min(queued, wanted);
    // Only the last frame may be short, and only for encoders that say so.
    const int size = taken < wanted && !(enc->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) ? wanted : taken;

    if (!ost.AudioFrame) {
      ost.AudioFrame = ff::MakeFrame();
      if (!ost.AudioFrame) FatalError("out-of-memory in encode_audio_frame()");
    }
    AVFrame *frame = ost.AudioFrame.get();
    // A new buffer every time: the encoder may still hold the last one.
    av::util.av_frame_unref(frame);
    // size is at least taken, so the buffer holds every sample read plus any padding.
    frame->nb_samples = size;
    frame->format = enc->sample_fmt;
    frame->sample_rate = enc->sample_rate;
    if (av::util.av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout) < 0 ||
        av::util.av_frame_get_buffer(frame, 0) < 0)
      FatalError("Audio encoding failed");
    // A short read from the queue is fatal.
    if (av::util.av_audio_fifo_read(queue, reinterpret_cast<void **>(frame->extended_data), taken) < taken)
      FatalError("Audio encoding failed");
    if (size > taken)
      av::util.av_samples_set_silence(frame->extended_data, taken, size - taken, enc->ch_layout.nb_channels,
                                      enc->sample_fmt);
    // The encoder's time base is 1 / sample_rate (set during setup), so SyncOpts counts samples
    // and advances by size, padding included.
    frame->pts = ost.SyncOpts;
    Encode(ost, frame);
    ost.SyncOpts += size;
  }
}

// The resampler is drained before the final encode so that the samples it holds back reach the
// encoder.
void TCustomFFmpeg::EncodeRemainingSamples(TOutputStreamRec &ost) {
  if (ost.Resampler) {
    // What the resampler still holds back.
    const AVCodecContext *enc = EncoderOf(ost);
    // With 0 samples at the encoder's own rate, n is 1, so the capacity is the larger of 10002 and
    // the encoder's frame_size.
    const int capacity = GrowAudioBuffer(ost, 0, enc->sample_rate);
    TSamples output = SamplesIn(FAudioBuffer, enc->sample_fmt, enc->ch_layout.nb_channels, capacity);
    int n;
    // A null input asks the resampler for the samples it still holds, until it returns none.
    while ((n = av::swr.swr_convert(ost.Resampler.get(), output.Planes.data(), capacity, nullptr, 0)) > 0)
      QueueSamples(ost, output.Planes, n);
  }
  EncodeQueuedSamples(ost, true);
}

// The planes must be in the encoder's format and channel count, as the queue was made with them;
// the queue grows on write, and a short write is fatal.
void TCustomFFmpeg::QueueSamples(TOutputStreamRec &ost, const std::vector<uint8_t *> &planes, int count) {
  void *const *data = reinterpret_cast<void *const *>(planes.data());
  if (av::util.av_audio_fifo_write(ost.SampleQueue.get(), const_cast<void **>(data), count) < count)
    FatalError("av_fifo_realloc2() failed");
}

void TCustomFFmpeg::WriteAudioPacket(TOutputStreamRec &ost, AVPacket *packet) {
  // Counts the packet's bytes before it is written.
  FAudioBytes += packet->size;
  WriteCodedPacket(ost, packet);
}
