#pragma once
// The exchange with a codec through the send/receive calls, for decoding
// (packets in, frames out) and for encoding (frames in, packets out). Each
// step answers with a state instead of a bare code: the codec wants the
// other side first (Again), has given everything it holds after a drain
// (EndOfFile), or failed (Error, with the library's code and a text naming
// the call that failed).
#include <functional>
#include <string>

#include "media/FFPtr.h"

namespace ff {

enum class TCodecState { Ok, Again, EndOfFile, Error };

struct TCodecResult {
  TCodecState State = TCodecState::Ok;
  int Code = 0;        // the library's answer: 0, AVERROR(EAGAIN), AVERROR_EOF or an error
  std::string Message; // for Error only: "<call>: <description of Code>"
  bool Ok() const { return State == TCodecState::Ok; }
};

// Opens a decoder on a stream: the stream's parameters and time base,
// threadCount threads (0: as many as the library thinks useful) and the
// options, of which the library removes those it used. A missing decoder
// is an Error with the code AVERROR_DECODER_NOT_FOUND. On failure decoder
// is left empty.
TCodecResult OpenDecoder(const AVStream *stream, int threadCount, AVDictionary **options, CodecContextPtr &decoder);
// Opens a configured context (an encoder, mostly) with its codec.
TCodecResult OpenCodec(AVCodecContext *context, const AVCodec *codec, AVDictionary **options);

// Single steps. A null packet or frame starts the drain.
TCodecResult SendPacket(AVCodecContext *codec, const AVPacket *packet);
TCodecResult ReceiveFrame(AVCodecContext *codec, AVFrame *frame);
TCodecResult SendFrame(AVCodecContext *codec, const AVFrame *frame);
TCodecResult ReceivePacket(AVCodecContext *codec, AVPacket *packet);

// Whole exchanges: sends one input (null: drain) and hands every output the
// codec then gives to the callback, in a scratch object that is unreferenced
// after each call (the callback may take the output with av_frame_move_ref
// or av_packet_move_ref). An input the codec cannot take until its waiting
// outputs are collected is sent again after them. The result is Again when
// the codec wants the next input, EndOfFile when a drain is complete, or
// the first Error; outputs handed on before an Error stay handed on.
using TFrameSink = std::function<void(AVFrame *frame)>;
using TPacketSink = std::function<void(AVPacket *packet)>;
TCodecResult Decode(AVCodecContext *codec, const AVPacket *packet, AVFrame *scratch, const TFrameSink &onFrame);
TCodecResult Encode(AVCodecContext *codec, const AVFrame *frame, AVPacket *scratch, const TPacketSink &onPacket);

} // namespace ff
