/*
 * Wraps the libavcodec send/receive calls so that each returns a TCodecResult, and builds Decode
 * and Encode on one shared loop. Classify maps a return code to Ok, Again, EndOfFile or Error with
 * text. Exchange sends the input, passes every output to the sink, and sends once more if the
 * codec first refused the input with Again. OpenDecoder creates a context and fills it from the
 * stream, then opens it through OpenCodec.
 */
#include "media/FFCodecIO.h"

#include "media/MyUtils.h"

namespace ff {

namespace {

// Any non-negative code is Ok; only Error carries an ErrorText message, so Again and EndOfFile
// have an empty Message.
TCodecResult Classify(int code, const char *call) {
  if (code >= 0) return {};
  if (code == AVERROR(EAGAIN)) return {TCodecState::Again, code, {}};
  if (code == AVERROR_EOF) return {TCodecState::EndOfFile, code, {}};
  return {TCodecState::Error, code, ErrorText(call, code)};
}

// Unreferences the scratch output after the sink, also when the sink throws.
template <class Out, void (*Unref)(Out *)> struct TUnrefGuard {
  Out *Object;
  ~TUnrefGuard() { Unref(Object); }
};
void UnrefFrame(AVFrame *f) { av::util.av_frame_unref(f); }
void UnrefPacket(AVPacket *p) { av::codec.av_packet_unref(p); }

// Trace: a send that answers Again means the codec is full, so the loop passes on each waiting
// output until receive says Again, then sends the input a second time. If that send says Again
// too, the codec can neither take input nor give output, and the call ends as Error. If the first
// send was Ok, an Again or EndOfFile from receive ends the call.
template <class In, class Out, void (*Unref)(Out *)>
TCodecResult Exchange(AVCodecContext *codec, const In *input, Out *scratch, const char *sendCall,
                      TCodecResult (*send)(AVCodecContext *, const In *),
                      TCodecResult (*receive)(AVCodecContext *, Out *), const std::function<void(Out *)> &sink) {
  TCodecResult sent = send(codec, input);
  if (sent.State == TCodecState::Error) return sent;
  bool resend = sent.State == TCodecState::Again;
  for (;;) {
    TCodecResult got = receive(codec, scratch);
    if (got.Ok()) {
      // The guard unreferences scratch when this block ends, whether the sink returns or throws,
      // so the next receive starts from an empty object.
      TUnrefGuard<Out, Unref> guard{scratch};
      sink(scratch);
      continue;
    }
    // EndOfFile, Error, or an Again after the input was accepted goes back to the caller
    // unchanged.
    if (got.State != TCodecState::Again || !resend) return got;
    // The waiting outputs are out: now the codec must take the input.
    sent = send(codec, input);
    if (sent.State == TCodecState::Again) // it would never move again
      return {TCodecState::Error, sent.Code, ErrorText(sendCall, sent.Code)};
    if (sent.State == TCodecState::Error) return sent;
    // Once the second send succeeds, the next Again from receive means the codec wants new input,
    // and the loop ends.
    resend = false;
  }
}

} // namespace

TCodecResult OpenCodec(AVCodecContext *context, const AVCodec *codec, AVDictionary **options) {
  // A null context stands for a failed avcodec_alloc_context3 in OpenDecoder, so it is reported as
  // ENOMEM under that call's name.
  if (!context) return {TCodecState::Error, AVERROR(ENOMEM), ErrorText("avcodec_alloc_context3", AVERROR(ENOMEM))};
  return Classify(av::codec.avcodec_open2(context, codec, options), "avcodec_open2");
}

TCodecResult OpenDecoder(const AVStream *stream, int threadCount, AVDictionary **options, CodecContextPtr &decoder) {
  // Cleared first, so any failure below leaves decoder empty even if it held a context before.
  decoder.reset();
  const AVCodec *codec = av::codec.avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return Classify(AVERROR_DECODER_NOT_FOUND, "avcodec_find_decoder");
  CodecContextPtr context(av::codec.avcodec_alloc_context3(codec));
  // If allocation failed, the set-up is skipped and OpenCodec reports ENOMEM.
  if (context) {
    if (const TCodecResult copied =
            Classify(av::codec.avcodec_parameters_to_context(context.get(), stream->codecpar),
                     "avcodec_parameters_to_context");
        !copied.Ok())
      return copied;
    // Gives the decoder the time base in which the stream's packet timestamps are expressed.
    context->pkt_timebase = stream->time_base;
    context->thread_count = threadCount;
  }
  TCodecResult opened = OpenCodec(context.get(), codec, options);
  // decoder receives the context only after a successful open.
  if (opened.Ok()) decoder = std::move(context);
  return opened;
}

TCodecResult SendPacket(AVCodecContext *codec, const AVPacket *packet) {
  return Classify(av::codec.avcodec_send_packet(codec, packet), "avcodec_send_packet");
}

TCodecResult ReceiveFrame(AVCodecContext *codec, AVFrame *frame) {
  return Classify(av::codec.avcodec_receive_frame(codec, frame), "avcodec_receive_frame");
}

TCodecResult SendFrame(AVCodecContext *codec, const AVFrame *frame) {
  return Classify(av::codec.avcodec_send_frame(codec, frame), "avcodec_send_frame");
}

TCodecResult ReceivePacket(AVCodecContext *codec, AVPacket *packet) {
  return Classify(av::codec.avcodec_receive_packet(codec, packet), "avcodec_receive_packet");
}

TCodecResult Decode(AVCodecContext *codec, const AVPacket *packet, AVFrame *scratch, const TFrameSink &onFrame) {
  return Exchange<AVPacket, AVFrame, UnrefFrame>(codec, packet, scratch, "avcodec_send_packet", SendPacket, ReceiveFrame, onFrame);
}

TCodecResult Encode(AVCodecContext *codec, const AVFrame *frame, AVPacket *scratch, const TPacketSink &onPacket) {
  return Exchange<AVFrame, AVPacket, UnrefPacket>(codec, frame, scratch, "avcodec_send_frame", SendFrame, ReceivePacket, onPacket);
}

} // namespace ff
