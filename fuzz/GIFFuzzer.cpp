// Builds an animated GIF from pictures made of the input's bytes, as a
// conversion does (colour reduction, both optimisation passes after every
// frame, the writer), checks it against the same GIF built the plain way,
// and has the libraries' GIF demuxer and decoder read it back: they must
// take every frame. The same pictures, when they have one size, also go
// through the quality path at a quality taken from the settings: the
// libraries must show exactly the pictures the encoder recorded.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "gif/GIFBuilder.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFQualityEncoder.h"
#include "gif/GIFStream.h"
#include "media/FFCodecIO.h"
#include "media/MemoryInput.h"
#include "platform/Exception.h"
#include "platform/Format.h"

namespace {

constexpr int kMaxSide = 40, kMaxFrames = 6;

struct TSettings {
  TColorReduction Mode;
  TDitherMode Dither;
  int Bits;
  bool ColorMaps;
  TGIFOptimizeOptions FrameOptions;
};

TSettings ConsumeSettings(FuzzedDataProvider &in) {
  TSettings s{};
  s.Mode = in.PickValueInArray({TColorReduction::rmWindows20, TColorReduction::rmQuantize,
                                TColorReduction::rmQuantizeWindows});
  // Every dither mode, the ones not implemented included: they must fail
  // cleanly.
  s.Dither = TDitherMode(in.ConsumeIntegralInRange(0, 6));
  s.Bits = in.ConsumeIntegralInRange(1, 8);
  s.ColorMaps = in.ConsumeBool();
  s.FrameOptions = in.ConsumeIntegralInRange(0u, 3u);
  return s;
}

// A picture of the input's bytes (zero where they run out).
TBitmap ConsumePicture(FuzzedDataProvider &in, int width, int height) {
  const TPixelFormat format = in.PickValueInArray({TPixelFormat::pf8bit, TPixelFormat::pf15bit, TPixelFormat::pf16bit,
                                                   TPixelFormat::pf24bit, TPixelFormat::pf32bit});
  TBitmap picture(width, height, format);
  if (format == TPixelFormat::pf8bit) {
    const int colors = in.ConsumeIntegralInRange(1, 256);
    const std::vector<uint8_t> table = in.ConsumeBytes<uint8_t>(size_t(colors) * 3);
    for (size_t i = 0; i + 2 < table.size(); i += 3) picture.Palette()[i / 3] = {table[i], table[i + 1], table[i + 2], 0};
  }
  const size_t rowBytes = size_t(width) * size_t(picture.BitsPerPixel()) / 8;
  for (int y = 0; y < height; ++y) {
    const std::vector<uint8_t> row = in.ConsumeBytes<uint8_t>(rowBytes);
    std::copy(row.begin(), row.end(), picture.ScanLine(y));
  }
  return picture;
}

// What the window's frame handler adds to a frame: the loop extension on
// the first, a delay on each (here any delay and disposal).
void AddExtensions(TGIFFrame &frame, bool first, uint16_t delay, uint8_t disposal) {
  if (first) frame.AddExtension<TGIFAppExtNSLoop>().SetLoops(0);
  TGIFGraphicControlExtension &control = frame.EnsureGraphicControlExtension();
  control.SetDelay(delay);
  control.SetDisposal(TDisposalMethod(disposal));
}

// The libraries' reading of the file: every frame must decode, at the
// screen's size, and as many as were written; with `shown`, each frame must
// show those pixels (red, green, blue).
void ReadBack(const std::vector<uint8_t> &file, int frames, int width, int height,
              const std::vector<std::vector<uint8_t>> *shown = nullptr) {
  TMemoryInput input(file);
  AVFormatContext *raw = av::format.avformat_alloc_context();
  if (!raw) FuzzFailure("out of memory");
  raw->pb = input.IOContext();
  if (const int r = av::format.avformat_open_input(&raw, "written.gif", av::format.av_find_input_format("gif"), nullptr);
      r < 0)
    FuzzFailure(Format("the GIF demuxer refused the GIF (%d)", r));
  const ff::InputContextPtr context(raw);
  if (av::format.avformat_find_stream_info(raw, nullptr) < 0 || raw->nb_streams != 1)
    FuzzFailure("the GIF demuxer found no picture stream");
  ff::CodecContextPtr decoder;
  if (const ff::TCodecResult r = ff::OpenDecoder(raw->streams[0], 1, nullptr, decoder); !r.Ok())
    FuzzFailure("the GIF decoder did not open: " + r.Message);

  int decoded = 0;
  const ff::FramePtr scratch = ff::MakeFrame();
  const ff::PacketPtr packet = ff::MakePacket();
  const ff::TFrameSink count = [&](AVFrame *frame) {
    if (frame->width != width || frame->height != height)
      FuzzFailure(Format("frame %d decoded at %dx%d on a %dx%d screen", decoded, frame->width, frame->height, width,
                         height));
    if (shown && size_t(decoded) < shown->size()) {
      const std::vector<uint8_t> &expected = (*shown)[size_t(decoded)];
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          uint32_t argb = 0;
          if (frame->format == AV_PIX_FMT_PAL8)
            argb = reinterpret_cast<const uint32_t *>(frame->data[1])[frame->data[0][y * frame->linesize[0] + x]];
          else if (frame->format == AV_PIX_FMT_RGB32)
            argb = reinterpret_cast<const uint32_t *>(frame->data[0] + y * frame->linesize[0])[x];
          else
            FuzzFailure(Format("the GIF decoder gave picture format %d", frame->format));
          const uint8_t *e = &expected[(size_t(y) * size_t(width) + size_t(x)) * 3];
          if (argb != (0xFF000000u | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2]))
            FuzzFailure(Format("frame %d shows %08x at %d,%d where the encoder meant %02x%02x%02x", decoded, argb, x, y,
                               e[0], e[1], e[2]));
        }
    }
    ++decoded;
  };
  int read;
  while ((read = av::format.av_read_frame(raw, packet.get())) >= 0) {
    const ff::TCodecResult r = ff::Decode(decoder.get(), packet.get(), scratch.get(), count);
    av::codec.av_packet_unref(packet.get());
    if (r.State == ff::TCodecState::Error) FuzzFailure("the GIF decoder refused frame " + std::to_string(decoded) + ": " + r.Message);
  }
  if (read != AVERROR_EOF) FuzzFailure("the GIF demuxer stopped early: " + std::to_string(read));
  if (const ff::TCodecResult r = ff::Decode(decoder.get(), nullptr, scratch.get(), count);
      r.State == ff::TCodecState::Error)
    FuzzFailure("draining the GIF decoder failed: " + r.Message);
  if (decoded != frames) FuzzFailure(Format("%d frames written, %d decoded", frames, decoded));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  LoadMediaLibrariesOnce();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  const TSettings s = ConsumeSettings(in);
  const int width = in.ConsumeIntegralInRange(1, kMaxSide), height = in.ConsumeIntegralInRange(1, kMaxSide);
  const int frames = in.ConsumeIntegralInRange(1, kMaxFrames);

  // The conversion's way, and the plain way it promises to equal.
  TGIFBuilder built;
  built.SetColorReduction(s.Mode);
  built.SetDitherMode(s.Dither);
  built.SetReductionBits(s.Bits);
  built.SetOptimizations(s.ColorMaps, s.FrameOptions);
  built.Clear();
  TGIFImage plain;
  plain.SetColorReduction(s.Mode);
  plain.SetDitherMode(s.Dither);
  plain.SetReductionBits(s.Bits);

  // The quality path at a quality from the settings (no input bytes of
  // its own, so the seeds keep their meaning), with what it says is shown
  // after each frame it writes.
  TGIFQualityEncoder quality(1 + (s.Bits * 37 + int(s.Dither) * 11 + int(s.FrameOptions) * 5 + frames) % 100);
  std::vector<std::vector<uint8_t>> shown;
  quality.OnShown = [&](const std::vector<uint8_t> &canvas) {
    if (quality.FramesWritten() > int(shown.size())) shown.push_back(canvas);
  };

  for (int i = 0; i < frames; ++i) {
    const TBitmap picture = ConsumePicture(in, width, height);
    const bool reducedBefore = in.ConsumeBool();
    const uint16_t delay = in.ConsumeIntegralInRange<uint16_t>(0, 500);
    const uint8_t disposal = in.ConsumeIntegralInRange<uint8_t>(0, 3);
    quality.Append(picture, delay);
    const int before = plain.FrameCount();
    TGIFFrame *frame = nullptr;
    try {
      frame = reducedBefore ? &built.Add(ReduceForGIF(picture, s.Mode, s.Dither, s.Bits)) : &built.Add(picture);
    } catch (const Exception &) {
    }
    TGIFFrame *plainFrame = nullptr;
    try {
      plainFrame = &plain.Add(picture);
    } catch (const Exception &) {
    }
    if (!frame != !plainFrame) FuzzFailure("the builder and the image disagree on whether a picture can be added");
    if (!frame) {
      if (plain.FrameCount() != before) FuzzFailure("a picture that could not be added changed the image");
      continue;
    }
    const bool first = plain.FrameCount() == 1;
    AddExtensions(*frame, first, delay, disposal);
    AddExtensions(*plainFrame, first, delay, disposal);
    if (s.ColorMaps) plain.OptimizeColorMaps();
    if (s.FrameOptions) plain.OptimizeFrames(s.FrameOptions);
  }
  if (quality.FramesIn() != frames) FuzzFailure("the quality path lost a frame");
  TGIFMemoryStream qualityFile;
  quality.SaveToStream(qualityFile);
  if (quality.HeldBytes() > qualityFile.Bytes().size()) FuzzFailure("the quality path holds more than its file");
  ReadBack(qualityFile.Bytes(), quality.FramesWritten(), width, height, &shown);
  if (built.FrameCount() == 0) return 0;

  TGIFMemoryStream file, plainFile;
  built.SaveToStream(file);
  plain.SaveToStream(plainFile, TGIFSaveStyle::ssAsCopy);
  if (file.Bytes() != plainFile.Bytes()) FuzzFailure("the builder's GIF differs from the image's");
  ReadBack(file.Bytes(), built.FrameCount(), built.Image().Header().ScreenWidth(),
           built.Image().Header().ScreenHeight());
  return 0;
}
