#pragma once
// Reading back what a run wrote, stream by stream, straight through the
// media libraries: the packets of a stream as stored, its decoded samples,
// its subtitles with their texts and times.
#include <cstdint>
#include <string>
#include <vector>

#include "media/FFCodecIO.h"
#include "media/FFPtr.h"

namespace readback {

inline ff::InputContextPtr OpenMedia(const std::string &path) {
  AVFormatContext *s = nullptr;
  if (av::format.avformat_open_input(&s, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  ff::InputContextPtr context(s);
  if (av::format.avformat_find_stream_info(s, nullptr) < 0) return nullptr;
  return context;
}

// The index of the first stream of type at or after index `from`; -1 when
// there is none.
inline int FindStream(const AVFormatContext *s, AVMediaType type, int from = 0) {
  for (unsigned i = unsigned(from); i < s->nb_streams; i++)
    if (s->streams[i]->codecpar->codec_type == type) return int(i);
  return -1;
}

struct TPacket {
  std::vector<uint8_t> Data;
  int64_t Pts = 0, Dts = 0, Duration = 0; // microseconds (AV_NOPTS_VALUE kept)
  bool Key = false;
};

struct TPackets {
  bool Opened = false;
  std::string Codec;
  std::vector<TPacket> Packets;
};

// Every packet of the first stream of type.
inline TPackets ReadPackets(const std::string &path, AVMediaType type) {
  TPackets r;
  ff::InputContextPtr s = OpenMedia(path);
  const int index = s ? FindStream(s.get(), type) : -1;
  if (index < 0) return r;
  r.Opened = true;
  const AVStream *st = s->streams[index];
  r.Codec = av::codec.avcodec_get_name(st->codecpar->codec_id);
  auto micro = [&](int64_t t) {
    return t == AV_NOPTS_VALUE ? t : av::util.av_rescale_q(t, st->time_base, AVRational{1, 1000000});
  };
  ff::PacketPtr packet = ff::MakePacket();
  while (av::format.av_read_frame(s.get(), packet.get()) >= 0) {
    if (packet->stream_index == index)
      r.Packets.push_back({std::vector<uint8_t>(packet->data, packet->data + packet->size), micro(packet->pts),
                           micro(packet->dts), micro(packet->duration), (packet->flags & AV_PKT_FLAG_KEY) != 0});
    av::codec.av_packet_unref(packet.get());
  }
  return r;
}

// One block of samples as the decoder gave it.
struct TBlock {
  int64_t Pts = AV_NOPTS_VALUE; // microseconds
  int Samples = 0;
};

struct TAudio {
  bool Opened = false;
  std::string Codec;
  int SampleRate = 0, Channels = 0;
  AVSampleFormat Format = AV_SAMPLE_FMT_NONE;
  int FrameSize = 0; // of the encoder that wrote the stream, when known
  std::vector<TBlock> Blocks;
  // Interleaved, as the format holds them: 0 ... 255 for unsigned 8-bit,
  // whole numbers for the other integer formats.
  std::vector<double> Values;
  int64_t SampleCount() const { return Channels ? int64_t(Values.size()) / Channels : 0; }
  double Seconds() const { return SampleRate ? double(SampleCount()) / SampleRate : 0; }
};

inline double SampleValue(const AVFrame *f, int channel, int i) {
  const AVSampleFormat format = AVSampleFormat(f->format);
  const bool planar = av::util.av_sample_fmt_is_planar(format);
  const int channels = f->ch_layout.nb_channels;
  const uint8_t *plane = f->extended_data[planar ? channel : 0];
  const size_t at = planar ? size_t(i) : size_t(i) * size_t(channels) + size_t(channel);
  switch (format) {
  case AV_SAMPLE_FMT_U8: case AV_SAMPLE_FMT_U8P: return plane[at];
  case AV_SAMPLE_FMT_S16: case AV_SAMPLE_FMT_S16P: return reinterpret_cast<const int16_t *>(plane)[at];
  case AV_SAMPLE_FMT_S32: case AV_SAMPLE_FMT_S32P: return reinterpret_cast<const int32_t *>(plane)[at];
  case AV_SAMPLE_FMT_FLT: case AV_SAMPLE_FMT_FLTP: return reinterpret_cast<const float *>(plane)[at];
  case AV_SAMPLE_FMT_DBL: case AV_SAMPLE_FMT_DBLP: return reinterpret_cast<const double *>(plane)[at];
  default: return 0;
  }
}

// Every sample of stream `index` (-1: the first audio stream), decoded.
inline TAudio ReadAudio(const std::string &path, int index = -1) {
  TAudio r;
  ff::InputContextPtr s = OpenMedia(path);
  if (s && index < 0) index = FindStream(s.get(), AVMEDIA_TYPE_AUDIO);
  if (!s || index < 0) return r;
  const AVStream *st = s->streams[index];
  ff::CodecContextPtr decoder;
  if (!ff::OpenDecoder(st, 1, nullptr, decoder).Ok()) return r;
  r.Opened = true;
  r.Codec = av::codec.avcodec_get_name(st->codecpar->codec_id);
  r.FrameSize = st->codecpar->frame_size;
  ff::PacketPtr packet = ff::MakePacket();
  ff::FramePtr frame = ff::MakeFrame();
  auto take = [&](AVFrame *f) {
    r.SampleRate = f->sample_rate;
    r.Channels = f->ch_layout.nb_channels;
    r.Format = AVSampleFormat(f->format);
    const int64_t pts = f->best_effort_timestamp;
    r.Blocks.push_back({pts == AV_NOPTS_VALUE ? pts : av::util.av_rescale_q(pts, st->time_base, AVRational{1, 1000000}),
                        f->nb_samples});
    for (int i = 0; i < f->nb_samples; i++)
      for (int c = 0; c < r.Channels; c++) r.Values.push_back(SampleValue(f, c, i));
  };
  while (av::format.av_read_frame(s.get(), packet.get()) >= 0) {
    if (packet->stream_index == index) ff::Decode(decoder.get(), packet.get(), frame.get(), take);
    av::codec.av_packet_unref(packet.get());
  }
  ff::Decode(decoder.get(), nullptr, frame.get(), take);
  return r;
}

struct TCue {
  std::string Text;
  int64_t Start = 0, End = 0; // milliseconds
  bool operator==(const TCue &o) const { return Text == o.Text && Start == o.Start && End == o.End; }
};

// The text of an event line of the decoders ("ReadOrder,Layer,Style,Name,
// MarginL,MarginR,MarginV,Effect,Text").
inline std::string EventText(const char *line) {
  std::string text = line ? line : "";
  size_t at = 0;
  for (int field = 0; field < 8 && at != std::string::npos; field++) {
    at = text.find(',', at);
    if (at != std::string::npos) at++;
  }
  return at == std::string::npos ? text : text.substr(at);
}

// Every subtitle of the first subtitle stream, decoded.
inline std::vector<TCue> ReadSubtitles(const std::string &path) {
  std::vector<TCue> cues;
  ff::InputContextPtr s = OpenMedia(path);
  const int index = s ? FindStream(s.get(), AVMEDIA_TYPE_SUBTITLE) : -1;
  if (index < 0) return cues;
  const AVStream *st = s->streams[index];
  ff::CodecContextPtr decoder;
  if (!ff::OpenDecoder(st, 1, nullptr, decoder).Ok()) return cues;
  ff::PacketPtr packet = ff::MakePacket();
  while (av::format.av_read_frame(s.get(), packet.get()) >= 0) {
    AVSubtitle subtitle{};
    int got = 0;
    if (packet->stream_index == index &&
        av::codec.avcodec_decode_subtitle2(decoder.get(), &subtitle, &got, packet.get()) >= 0 && got) {
      const int64_t pts = av::util.av_rescale_q(packet->pts, st->time_base, AVRational{1, 1000});
      std::string text;
      for (unsigned i = 0; i < subtitle.num_rects; i++) text += EventText(subtitle.rects[i]->ass);
      cues.push_back({text, pts + subtitle.start_display_time, pts + subtitle.end_display_time});
      av::codec.avsubtitle_free(&subtitle);
    }
    av::codec.av_packet_unref(packet.get());
  }
  return cues;
}

} // namespace readback
