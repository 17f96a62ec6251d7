/*
 * Encodes and decodes single PNG pictures through the media libraries' PNG codec and the ff
 * helpers. Encoding copies the bitmap's blue-green-red rows into an RGB24 frame, sends it and then
 * an empty frame to drain the encoder, and gathers every packet's bytes. Decoding copies the bytes
 * into one packet, sends it, drains the decoder, and keeps the first frame that FramePicture
 * converts. The file functions wrap these with whole-file reading and writing, and add the path to
 * errors.
 */
#include "tools/metrics/PictureCodec.h"

#include <cstring>

#include "media/FFCodecIO.h"
#include "platform/AtomicFile.h"
#include "platform/BitmapFile.h"
#include "platform/Exception.h"
#include "platform/Format.h"
#include "tools/metrics/FramePixels.h"

namespace {

// Never returns, so each caller's failing check needs no else branch.
[[noreturn]] void Fail(const std::string &what, const ff::TCodecResult &result) {
  throw Exception(what + ": " + result.Message);
}

// Width and height are set only for the encoder; the decoder learns them from the picture itself.
ff::CodecContextPtr OpenPNGCodec(bool encoder, int width, int height) {
  const AVCodec *codec =
      encoder ? av::codec.avcodec_find_encoder(AV_CODEC_ID_PNG) : av::codec.avcodec_find_decoder(AV_CODEC_ID_PNG);
  if (!codec) throw Exception(std::string("The media libraries have no PNG ") + (encoder ? "encoder" : "decoder"));
  ff::CodecContextPtr context(av::codec.avcodec_alloc_context3(codec));
  if (!context) throw Exception("Out of memory");
  if (encoder) {
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_RGB24;
    // Encoders need a time base before they open.
    context->time_base = AVRational{1, 25};
  }
  if (const ff::TCodecResult r = ff::OpenCodec(context.get(), codec, nullptr); !r.Ok()) Fail("PNG codec", r);
  return context;
}

} // namespace

std::vector<uint8_t> EncodePNG(const TBitmap &picture) {
  if (picture.PixelFormat() != TPixelFormat::pf24bit || picture.Empty())
    throw Exception("PNG pictures are written from 24-bit pictures");
  const ff::CodecContextPtr encoder = OpenPNGCodec(true, picture.Width(), picture.Height());
  const ff::FramePtr frame = ff::MakeFrame();
  frame->width = picture.Width();
  frame->height = picture.Height();
  frame->format = AV_PIX_FMT_RGB24;
  // Alignment 0 lets the library choose, so a row may be longer than width * 3. Rows are therefore
  // addressed through linesize.
  if (av::util.av_frame_get_buffer(frame.get(), 0) < 0) throw Exception("Out of memory");
  for (int y = 0; y < picture.Height(); ++y) {
    const uint8_t *bgr = picture.ScanLine(y);
    uint8_t *rgb = frame->data[0] + size_t(y) * size_t(frame->linesize[0]);
    for (int x = 0; x < 3 * picture.Width(); x += 3) {
      // Bytes 0 and 2 swap places, because the bitmap is blue-green-red and the frame is
      // red-green-blue.
      rgb[x] = bgr[x + 2];
      rgb[x + 1] = bgr[x + 1];
      rgb[x + 2] = bgr[x];
    }
  }
  std::vector<uint8_t> bytes;
  const ff::PacketPtr scratch = ff::MakePacket();
  // Each packet the encoder gives out is appended to bytes, in order.
  const ff::TPacketSink keep = [&](AVPacket *packet) { bytes.insert(bytes.end(), packet->data, packet->data + packet->size); };
  if (const ff::TCodecResult r = ff::Encode(encoder.get(), frame.get(), scratch.get(), keep);
      r.State == ff::TCodecState::Error)
    Fail("PNG encoder", r);
  // A null frame drains the encoder, so a packet it held back still reaches bytes.
  if (const ff::TCodecResult r = ff::Encode(encoder.get(), nullptr, scratch.get(), keep);
      r.State == ff::TCodecState::Error)
    Fail("PNG encoder", r);
  if (bytes.empty()) throw Exception("The PNG encoder wrote nothing");
  return bytes;
}

TBitmap DecodePNG(const std::vector<uint8_t> &bytes) {
  const ff::CodecContextPtr decoder = OpenPNGCodec(false, 0, 0);
  const ff::PacketPtr packet = ff::MakePacket();
  // Empty input is refused before a zero-sized packet is made.
  if (bytes.empty() || av::codec.av_new_packet(packet.get(), int(bytes.size())) < 0)
    throw Exception("No PNG picture");
  std::memcpy(packet->data, bytes.data(), bytes.size());
  TBitmap picture;
  const ff::FramePtr scratch = ff::MakeFrame();
  const ff::TFrameSink keep = [&](AVFrame *frame) {
    // Only the first decoded frame becomes the picture.
    if (picture.Empty()) picture = FramePicture(*frame);
  };
  if (const ff::TCodecResult r = ff::Decode(decoder.get(), packet.get(), scratch.get(), keep);
      r.State == ff::TCodecState::Error)
    Fail("PNG decoder", r);
  if (const ff::TCodecResult r = ff::Decode(decoder.get(), nullptr, scratch.get(), keep);
      r.State == ff::TCodecState::Error)
    Fail("PNG decoder", r);
  if (picture.Empty()) throw Exception("The PNG decoder gave no picture");
  return picture;
}

void SavePNGFile(const std::string &path, const TBitmap &picture) {
  const std::vector<uint8_t> bytes = EncodePNG(picture);
  WriteWholeFile(path, bytes.data(), bytes.size());
}

TBitmap LoadPNGFile(const std::string &path) {
  try {
    return DecodePNG(ReadWholeFile(path));
  } catch (const Exception &e) {
    // Exceptions of type Exception gain the path as a prefix; other exceptions pass through
    // unchanged.
    throw Exception(path + ": " + e.what());
  }
}
