#include "gif/GIFQualityEncoder.h"

#include <algorithm>
#include <cmath>

#include "gif/GIFInterFrame.h"
#include "gif/GIFPaletteLookup.h"
#include "gif/GIFStream.h"
#include "platform/Bitmap.h"
#include "platform/Exception.h"

namespace {

// k-means rounds after median cut.
constexpr int kPaletteRounds = 3;
// A palette is not renewed while a frame's mean weighted squared error
// under it stays below this (about 2 levels a channel).
constexpr double kRenewalFloor = 36;

// Bits a pixel for a palette and its transparent slot after it.
int BitsFor(size_t colors) {
  int bits = 1;
  while ((size_t(1) << bits) < colors + 1) ++bits;
  return bits;
}

void WriteColorTable(TGIFStream &stream, const std::vector<TGIFColor> &palette) {
  const size_t entries = size_t(1) << BitsFor(palette.size());
  std::vector<uint8_t> table(entries * 3, 0);
  for (size_t i = 0; i < palette.size(); ++i) {
    table[i * 3] = palette[i].Red;
    table[i * 3 + 1] = palette[i].Green;
    table[i * 3 + 2] = palette[i].Blue;
  }
  stream.Write(table.data(), table.size());
}

} // namespace

TQualitySettings QualitySettingsFor(int quality) {
  TQualitySettings s;
  s.Quality = std::clamp(quality, 1, 100);
  const int loss = 100 - s.Quality; // 0 to 99
  s.Colors = s.Quality >= 60 ? 255 : std::max(16, 255 * s.Quality / 60);
  s.DitherAmplitude = 6;
  s.Transparency = 3.0f + 0.6f * float(loss);
  s.Lossy = 4.0f + 1.0f * float(loss);
  s.Renewal = 2.0;
  s.SampleStep = 2;
  return s;
}

TPreparedFrame PrepareFrame(const TBitmap &picture, const TQualitySettings &settings) {
  TPreparedFrame frame;
  frame.Picture = RGBPictureOf(picture);
  TColorHistogram histogram;
  histogram.AddPicture(frame.Picture, settings.SampleStep);
  frame.Samples = histogram.Samples();
  return frame;
}

TGIFQualityEncoder::TGIFQualityEncoder(int quality) : TGIFQualityEncoder(QualitySettingsFor(quality)) {}

TGIFQualityEncoder::TGIFQualityEncoder(const TQualitySettings &settings)
    : FSettings(settings), FDither(settings.DitherAmplitude) {
  FSettings.Colors = std::clamp(FSettings.Colors, 1, 255);
}

TGIFQualityEncoder::~TGIFQualityEncoder() = default;

size_t TGIFQualityEncoder::HeldBytes() const {
  size_t bytes = 0;
  for (const TCodedFrame &f : FFrames) bytes += f.Data.capacity();
  return bytes;
}

void TGIFQualityEncoder::ChoosePalette(const std::vector<TColorSample> &samples) {
  if (FLookup) {
    const double error = PaletteError(samples, *FLookup);
    if (error <= std::max(kRenewalFloor, FPaletteError * FSettings.Renewal)) return;
  }
  std::vector<TGIFColor> palette = BuildQualityPalette(samples, FSettings.Colors, kPaletteRounds);
  if (palette.empty()) palette.push_back({0, 0, 0});
  FLookup = std::make_unique<TPaletteLookup>(palette);
  FPaletteError = PaletteError(samples, *FLookup);
  FPalettes.push_back(std::move(palette));
}

void TGIFQualityEncoder::Append(const TBitmap &picture, int delay) { Append(PrepareFrame(picture, FSettings), delay); }

void TGIFQualityEncoder::Append(TPreparedFrame frame, int delay) {
  const TRGBPicture &picture = frame.Picture;
  if (FFramesIn == 0) {
    if (picture.Width <= 0 || picture.Height <= 0 || picture.Width > 65535 || picture.Height > 65535)
      throw Exception("Invalid image size");
    FWidth = picture.Width;
    FHeight = picture.Height;
  } else if (picture.Width != FWidth || picture.Height != FHeight) {
    throw Exception("Frames of a GIF of the quality path must have one size");
  }
  delay = std::clamp(delay, 0, 65535);
  ChoosePalette(frame.Samples);
  const size_t paletteIndex = FPalettes.size() - 1;
  const std::vector<TGIFColor> &palette = FPalettes.back();
  const uint8_t transparent = uint8_t(palette.size());

  FDither.Map(picture, *FLookup, FIndices, FTargets);
  TFrameChange change =
      FindChange(FWidth, FHeight, FIndices, FTargets, palette, FCanvas, transparent, FSettings.Transparency);
  ++FFramesIn;
  if (change.Empty()) {
    // Nothing new to show: the frame before stays up longer.
    FFrames.back().Delay = std::min(65535, FFrames.back().Delay + delay);
  } else {
    TLossyLZWInput input;
    input.Bits = BitsFor(palette.size());
    input.Width = change.Width;
    input.Height = change.Height;
    input.Indices = change.Indices.data();
    input.Targets = change.Targets.data();
    input.Shown = FCanvas.empty() ? nullptr : change.Shown.data();
    input.Palette = &palette;
    input.TransparentIndex = transparent;
    input.Tolerance = FSettings.Lossy;
    TCodedFrame coded{change.Left, change.Top, change.Width, change.Height, delay, paletteIndex, {}};
    coded.Data = FLZW.Encode(input, FCoded);
    change.Indices.swap(FCoded);
    if (FCanvas.empty()) FCanvas.assign(size_t(FWidth) * size_t(FHeight) * 3, 0);
    DrawChange(change, palette, transparent, FWidth, FCanvas);
    FFrames.push_back(std::move(coded));
  }
  if (OnShown) OnShown(FCanvas);
}

void TGIFQualityEncoder::SaveToStream(TGIFStream &stream) const {
  if (FFrames.empty()) throw Exception("Cannot save empty GIF");
  const std::vector<TGIFColor> &global = FPalettes.front();
  const int globalBits = BitsFor(global.size());
  stream.Write("GIF89a", 6);
  stream.WriteWord(uint16_t(FWidth));
  stream.WriteWord(uint16_t(FHeight));
  stream.WriteByte(uint8_t(0x80 | (globalBits - 1) << 4 | (globalBits - 1)));
  stream.WriteByte(0); // background colour index
  stream.WriteByte(0); // aspect ratio
  WriteColorTable(stream, global);
  // Loop forever.
  static const uint8_t loop[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01, 0, 0, 0};
  stream.Write(loop, sizeof loop);
  for (const TCodedFrame &f : FFrames) {
    const std::vector<TGIFColor> &palette = FPalettes[f.Palette];
    // Graphic control: leave the frame in place, transparent slot after
    // the colours.
    const uint8_t control[] = {0x21, 0xF9, 0x04, 1 << 2 | 1, uint8_t(f.Delay & 0xFF), uint8_t(f.Delay >> 8),
                               uint8_t(palette.size()), 0};
    stream.Write(control, sizeof control);
    stream.WriteByte(0x2C);
    stream.WriteWord(uint16_t(f.Left));
    stream.WriteWord(uint16_t(f.Top));
    stream.WriteWord(uint16_t(f.Width));
    stream.WriteWord(uint16_t(f.Height));
    if (f.Palette == 0) {
      stream.WriteByte(0);
    } else {
      stream.WriteByte(uint8_t(0x80 | (BitsFor(palette.size()) - 1)));
      WriteColorTable(stream, palette);
    }
    stream.Write(f.Data.data(), f.Data.size());
  }
  stream.WriteByte(0x3B);
}

void TGIFQualityEncoder::SaveToFile(const std::string &path) const {
  TGIFFileStream stream(path);
  SaveToStream(stream);
  stream.Commit();
}
