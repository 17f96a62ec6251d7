/*
 * The constructor opens the file with the GIF demuxer, opens a decoder and reads every packet into
 * memory with its delay in hundredths of a second. Next then feeds those packets to the decoder
 * one at a time, queuing decoded pictures, and finally sends a null packet to drain it. Width and
 * Height come from the stream's parameters.
 */
#include "tools/metrics/GIFFrameReader.h"

#include "media/FFCodecIO.h"
#include "platform/Exception.h"
#include "platform/Format.h"
#include "tools/metrics/FramePixels.h"

TGIFFrameReader::TGIFFrameReader(const std::string &path) {
  AVFormatContext *raw = nullptr;
  if (av::format.avformat_open_input(&raw, path.c_str(), av::format.av_find_input_format("gif"), nullptr) < 0)
    throw Exception(path + ": not a GIF the GIF demuxer reads");
  FInput.reset(raw);
  // The file must have exactly one stream, which every later call reads as streams[0].
  if (av::format.avformat_find_stream_info(raw, nullptr) < 0 || raw->nb_streams != 1)
    throw Exception(path + ": no picture stream");
  const AVStream *stream = raw->streams[0];
  if (const ff::TCodecResult r = ff::OpenDecoder(stream, 1, nullptr, FDecoder); !r.Ok())
    throw Exception(path + ": " + r.Message);
  for (;;) {
    ff::PacketPtr packet = ff::MakePacket();
    const int read = av::format.av_read_frame(raw, packet.get());
    if (read == AVERROR_EOF) break;
    if (read < 0) throw Exception(path + ": the GIF demuxer stopped after " + std::to_string(FPackets.size()) + " frames");
    // Durations are rescaled to hundredths: 5 ticks of 1/50 become 10.
    const int64_t hundredths = av::util.av_rescale_q(packet->duration, stream->time_base, AVRational{1, 100});
    FDelays.push_back(int(hundredths));
    FPackets.push_back(std::move(packet));
  }
  if (FPackets.empty()) throw Exception(path + ": no frames");
}

int TGIFFrameReader::Width() const { return FInput->streams[0]->codecpar->width; }
int TGIFFrameReader::Height() const { return FInput->streams[0]->codecpar->height; }

bool TGIFFrameReader::Next(TBitmap &picture) {
  const ff::FramePtr scratch = ff::MakeFrame();
  const ff::TFrameSink keep = [&](AVFrame *frame) { FReady.push_back(FramePicture(*frame)); };
  // A packet may yield no picture or several, so sending continues until one is queued or the
  // decoder is drained.
  while (FReady.empty() && !FDrained) {
    const bool more = FSent < FPackets.size();
    const ff::TCodecResult r = ff::Decode(FDecoder.get(), more ? FPackets[FSent].get() : nullptr, scratch.get(), keep);
    if (r.State == ff::TCodecState::Error) throw Exception(Format("GIF frame %zu: %s", FSent + 1, r.Message.c_str()));
    // A sent packet is freed at once; after the last packet a null packet flushes the decoder and
    // the reader counts as drained.
    if (more) FPackets[FSent++].reset();
    else FDrained = true;
  }
  // False only once the decoder is drained and every queued picture has been handed out.
  if (FReady.empty()) return false;
  picture = std::move(FReady.front());
  FReady.erase(FReady.begin());
  return true;
}
