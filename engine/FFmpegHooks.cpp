// The hooks of a run: the audio hook sees every block of decoded sound.
#include <cstring>

#include "engine/FFmpeg.h"

void TCustomFFmpeg::AudioHook(TInputStreamRec &ist, AVFrame &samples) {
  if (!OnAudioHook || samples.nb_samples <= 0) return;
  const AVSampleFormat format = AVSampleFormat(samples.format);
  const int channels = samples.ch_layout.nb_channels;
  const int bytes = av::util.av_get_bytes_per_sample(format);
  if (channels <= 0 || bytes <= 0) return;
  // The decoder may share the frame's buffers; the handler writes into them.
  if (av::util.av_frame_make_writable(&samples) < 0) FatalError("Could not alloc buffer.");
  const int size = samples.nb_samples * channels * bytes;
  if (!av::util.av_sample_fmt_is_planar(format)) {
    OnAudioHook(*this, ist.Pts, samples.extended_data[0], size, samples.sample_rate, channels, format);
    return;
  }
  // Planar sound goes to the handler interleaved, as one block, and what it
  // changed goes back into the planes.
  FInterleavedSamples.resize(size_t(size));
  uint8_t *block = FInterleavedSamples.data();
  const size_t stride = size_t(channels) * size_t(bytes);
  for (int c = 0; c < channels; c++)
    for (int i = 0; i < samples.nb_samples; i++)
      memcpy(block + size_t(i) * stride + size_t(c) * size_t(bytes), samples.extended_data[c] + size_t(i) * size_t(bytes),
             size_t(bytes));
  OnAudioHook(*this, ist.Pts, block, size, samples.sample_rate, channels, av::util.av_get_packed_sample_fmt(format));
  for (int c = 0; c < channels; c++)
    for (int i = 0; i < samples.nb_samples; i++)
      memcpy(samples.extended_data[c] + size_t(i) * size_t(bytes), block + size_t(i) * stride + size_t(c) * size_t(bytes),
             size_t(bytes));
}
