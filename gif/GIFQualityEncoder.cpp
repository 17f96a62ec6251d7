#include "gif/GIFQualityEncoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "gif/GIFBandTeam.h"
#include "gif/GIFInterFrame.h"
#include "gif/GIFPaletteLookup.h"
#include "gif/GIFStream.h"
#include "platform/Bitmap.h"
#include "platform/Exception.h"

namespace {

// Palettes that refine the same content, at most.
constexpr int kMostRefinements = 14;
// k-means rounds after median cut.
constexpr int kPaletteRounds = 3;
// The share of a frame's pixels that must move for a moving scene.
constexpr double kMovingScene = 0.5;
// A scene's loosening rises by this step a frame while its error stays
// under this share of the target's (and falls by twice the step above it).
constexpr double kLooserBelow = 0.95;
constexpr float kLoosenStep = 0.125f;
// A noise level (levels) up to which a picture counts as clean.
constexpr int kCleanLimit = 2;
// Rows of a band of the per-pixel work, and of the denoising (which works
// out 2 rows more on each side of a band).
constexpr int kBandRows = 16, kDenoiseRows = 64;
// The errors that decide on palettes are measured over about this many
// pixels at least (every n-th pixel of every n-th row, n from SampleStep
// up): a mean over more tells little more.
constexpr double kErrorSamples = 60000;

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
  // Tuned on real footage (screen recordings, a test card, a rendered
  // scene) against the figures of the shown frames: mean PSNR, size and
  // flicker of still pixels.
  TQualitySettings s;
  s.Quality = std::clamp(quality, 1, 100);
  const float loss = float(100 - s.Quality); // 0 to 99
  s.Colors = std::clamp(int(255 * std::pow(s.Quality / 80.0, 2.2)), 16, 255);
  s.DitherAmplitude = int(loss / 10);
  // Moving pixels stay as shown ever more readily as the quality drops
  // (the noise of a compressed video costs much at low quality).
  s.Transparency = loss <= 10 ? std::max(0.5f, 0.2f * loss) : 2 + 0.35f * (loss - 10) * (1 + (loss - 10) / 50);
  s.Lossy = loss <= 10 ? 0.2f * loss : 2 + (loss - 10);
  // Calm scenes resend still pixels that a new palette shows better more
  // readily at high quality (sharper screen recordings); in moving scenes
  // the few still pixels are held, so they do not flicker. Still pixels
  // always keep what the lossy coding left on them (else it would be sent
  // again in the next frame).
  s.StillTransparency = std::max(s.Lossy, s.Transparency * std::clamp(1 + (loss - 10) / 20, 1.0f, 2.0f));
  s.MovingStillTransparency = std::max(s.Lossy, 2 * s.Transparency);
  s.StillRelative = 0.3f;
  // Where most of the picture moves, errors the palette makes anyway (noise,
  // texture) may grow by as much again, and fewer colours serve (LZW codes
  // them in longer strings): the file shrinks by a third at the cost of
  // about 1.5 dB where the eye cannot follow.
  s.LossyRelative = loss <= 10 ? 0.1f * loss : 1;
  s.MovingColors = std::max(16, int(s.Colors * 0.55));
  s.StillLossy = std::max(0.0f, 0.4f * (loss - 10));
  s.RenewalFloor = std::max(1.5, 1.5 + 0.3 * (loss - 10));
  s.RenewalGap = 1 + int(loss / 10);
  s.SampleStep = 2;
  // Grain and coding noise of a still picture are averaged over a few
  // frames and not sent (below 100: there the frames are shown as they
  // are).
  s.DenoiseLevels = s.Quality < 100 ? 16 : 0;
  s.DenoiseFrames = 4;
  // In a calm, clean picture many pixels that change by a few levels at
  // once are the video coding's (a key frame): they stay as shown.
  s.CalmNearTransparency = 2 * s.Transparency;
  // A moving scene is not shown better than about 40.25 dB at quality 90
  // (0.25 dB more or less a quality step), where more costs much and shows
  // little.
  s.TargetPSNR = s.Quality < 100 ? 40.25f + 0.25f * float(s.Quality - 90) : 0;
  s.MostLoosening = 3;
  // Below quality 60 the file's size counts most. On clean, mostly still
  // pictures (a test card, a desktop) the frames after the first cost most
  // in scattered changes: the coding noise of sharp edges, which stretches
  // a frame's rectangle over the picture. There pixels that moved far take
  // the calm tolerance too, and changes with fewer than 4 others in the 5 x
  // 5 pixels around stay as shown. In motion and fades moving pixels stay
  // as shown more readily, and the palette is renewed only for a larger
  // error.
  const float low = std::max(0.0f, loss - 40);
  if (low > 0) {
    s.CalmFarTransparency = s.CalmNearTransparency;
    s.LonelyChanges = 4;
  }
  s.Transparency += 0.35f * low;
  s.RenewalFloor += 1.2 * low;
  return s;
}

TGIFQualityEncoder::TGIFQualityEncoder(int quality, int threads)
    : TGIFQualityEncoder(QualitySettingsFor(quality), threads) {}

TGIFQualityEncoder::TGIFQualityEncoder(const TQualitySettings &settings, int threads)
    : FSettings(settings), FDither(settings.DitherAmplitude),
      FDenoiser(settings.DenoiseLevels, settings.DenoiseFrames), FTeam(std::make_unique<TGIFBandTeam>(threads)),
      FLookups(size_t(FTeam->Threads())), FLookupMade(FLookups.size(), 0) {
  FSettings.Colors = std::clamp(FSettings.Colors, 1, 255);
}

TPaletteLookup &TGIFQualityEncoder::LookupFor(int worker) {
  std::unique_ptr<TPaletteLookup> &lookup = FLookups[size_t(worker)];
  if (!lookup) lookup = std::make_unique<TPaletteLookup>(FPalettes.back());
  else if (FLookupMade[size_t(worker)] != FPalettesMade) lookup->Reset(FPalettes.back());
  FLookupMade[size_t(worker)] = FPalettesMade;
  return *lookup;
}

int TGIFQualityEncoder::Bands() const { return (FHeight + kBandRows - 1) / kBandRows; }

TParallelFor TGIFQualityEncoder::OnTeam() {
  return [this](int count, const std::function<void(int)> &job) { FTeam->Run(count, [&](int i, int) { job(i); }); };
}

void TGIFQualityEncoder::RunBeside(int count, const std::function<void(int band, int worker)> &band) {
  // While a frame is coded, that thread keeps a core to itself (a small
  // change is often coded already: then the team is free).
  if (FPending && FPending->Coding.valid() &&
      FPending->Coding.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    for (int i = 0; i < count; ++i) band(i, 0);
  } else {
    FTeam->Run(count, band);
  }
}

TGIFQualityEncoder::~TGIFQualityEncoder() {
  // (A frame still in coding uses the members.)
  if (FPending && FPending->Coding.valid()) FPending->Coding.wait();
}

double TGIFQualityEncoder::ShownError(const TRGBPicture &picture) const {
  const int step = FStep;
  double sum = 0;
  for (int y = 0; y < picture.Height; y += step) {
    const uint8_t *p = picture.At(0, y);
    const uint8_t *s = &FCanvas[size_t(y) * size_t(picture.Width) * 3];
    for (int x = 0; x < picture.Width; x += step, p += 3 * step, s += 3 * step)
      sum += WeightedDistance(p[0], p[1], p[2], s[0], s[1], s[2]);
  }
  return sum;
}

double TGIFQualityEncoder::RemainingError(const TRGBPicture &picture) {
  const std::vector<TGIFColor> &palette = FPalettes.back();
  const int step = FStep;
  // Per band, exact sums: the total is the same however bands are shared.
  // A band's sum stays while its source, what is shown there and the
  // palette stay.
  const bool compare = FPrevious.Pixels.size() == picture.Pixels.size();
  FTeam->Run(Bands(), [&](int band, int worker) {
    const int top = band * kBandRows, bottom = std::min(FHeight, top + kBandRows);
    TBandError &known = FBandErrors[size_t(band)];
    if (known.Palette == FPalettesMade && compare &&
        std::equal(picture.At(0, top), picture.At(0, bottom - 1) + size_t(FWidth) * 3, FPrevious.At(0, top)))
      return;
    TPaletteLookup &lookup = LookupFor(worker);
    int64_t sum = 0, count = 0;
    for (int y = (top + step - 1) / step * step; y < bottom; y += step) {
      const uint8_t *p = picture.At(0, y);
      const uint8_t *s = &FCanvas[size_t(y) * size_t(picture.Width) * 3];
      for (int x = 0; x < picture.Width; x += step, p += 3 * step, s += 3 * step) {
        ++count;
        const int shown = WeightedDistance(p[0], p[1], p[2], s[0], s[1], s[2]);
        if (shown == 0) continue;
        const TGIFColor c = palette[lookup.Nearest(p[0], p[1], p[2])];
        sum += std::min(shown, WeightedDistance(p[0], p[1], p[2], c.Red, c.Green, c.Blue));
      }
    }
    known = {sum, count, FPalettesMade};
  });
  int64_t sum = 0, count = 0;
  for (const TBandError &band : FBandErrors) {
    sum += band.Sum;
    count += band.Count;
  }
  return count ? double(sum) / double(count) : 0;
}

bool TGIFQualityEncoder::Grainy() const { return FNoiseLimit > kCleanLimit; }

void TGIFQualityEncoder::UpdateLoosening(const TRGBPicture &picture) {
  if (!(FMovingScene || Grainy()) || FCanvas.empty() || FSettings.TargetPSNR <= 0) {
    FLoosening = 1;
    return;
  }
  // The mean squared error of a channel over the sampled pixels, against
  // the target's; the loosening rises slowly while the frames are clearly
  // better and falls faster once they are worse.
  const double samples = double((FHeight + FStep - 1) / FStep) * double((FWidth + FStep - 1) / FStep) * 3;
  // (Against the frame as it came: where it was denoised, the grain the
  // viewer does not see again counts.)
  double error = 0;
  if (FNoiseLimit > 0 && FRaw.size() == picture.Pixels.size()) {
    TRGBPicture original{FWidth, FHeight, std::move(FRaw)};
    error = ShownError(original) / samples;
    FRaw = std::move(original.Pixels);
  } else {
    error = ShownError(picture) / samples;
  }
  const double target = 255.0 * 255.0 / std::pow(10.0, FSettings.TargetPSNR / 10);
  if (error < kLooserBelow * target) FLoosening = std::min(FSettings.MostLoosening, FLoosening + kLoosenStep);
  else if (error > target) FLoosening = std::max(1.0f, FLoosening - 2 * kLoosenStep);
}

void TGIFQualityEncoder::ChoosePalette(const TRGBPicture &picture) {
  ++FSinceRenewal;
  FHistogram.Clear();
  if (FPalettes.empty()) {
    FHistogram.AddPicture(picture, 1);
  } else {
    const double remaining = RemainingError(picture);
    if (remaining <= FSettings.RenewalFloor) return;
    // New content (the error grew since the last palette) renews at once
    // when the error is large, otherwise after the gap; the same content
    // is refined only while palettes still improve a share of its pixels.
    const bool grown = remaining > 1.25 * FRenewedAt;
    if (FSinceRenewal < FSettings.RenewalGap && !(grown && remaining > 4 * FSettings.RenewalFloor)) return;
    if (FStalled && !grown) return;
    FRefinements = grown ? 0 : FRefinements + 1;
    FRenewedAt = remaining;
    FHistogram.AddErrors(picture, FCanvas);
  }
  // (A loosened moving scene takes fewer colours in the same measure.)
  const int colors = FMovingScene ? std::max(16, int(float(FSettings.MovingColors) / FLoosening)) : FSettings.Colors;
  std::vector<TGIFColor> palette = BuildQualityPalette(
      FHistogram.Samples(), colors, kPaletteRounds,
      OnTeam());
  if (palette.empty()) palette.push_back({0, 0, 0});
  ++FPalettesMade;
  // A palette no frame was written with (its frame showed nothing new) is
  // dropped, so the palettes held are those the file holds.
  const bool unused = FPalettes.size() > 1 && (FFrames.empty() || FFrames.back().Palette != FPalettes.size() - 1);
  if (unused) FPalettes.back() = std::move(palette);
  else FPalettes.push_back(std::move(palette));
  FSinceRenewal = 0;
}

void TGIFQualityEncoder::Append(const TBitmap &picture, int delay) {
  TPreparedFrame frame;
  frame.Picture.Width = picture.Width();
  frame.Picture.Height = picture.Height();
  if (frame.Picture.Width <= 0 || frame.Picture.Height <= 0) throw Exception("Invalid image size");
  frame.Picture.Pixels.resize(size_t(frame.Picture.Width) * size_t(frame.Picture.Height) * 3);
  const int bands = (frame.Picture.Height + kBandRows - 1) / kBandRows;
  RunBeside(bands, [&](int band, int) {
    RGBRowsOf(picture, band * kBandRows, std::min(frame.Picture.Height, (band + 1) * kBandRows), frame.Picture);
  });
  Append(std::move(frame), delay);
}

void TGIFQualityEncoder::MapBand(const TRGBPicture &picture, const TRGBPicture *before, int top, int bottom,
                                 int worker) {
  const size_t rowBytes = size_t(FWidth) * 3;
  for (int y = top; y < bottom; ++y) {
    // The indices and targets of a row as before stay.
    if (before && std::equal(picture.At(0, y), picture.At(0, y) + rowBytes, before->At(0, y))) continue;
    FDither.MapRows(picture, LookupFor(worker), y, y + 1, FIndices.data(), FTargets.data());
  }
}

void TGIFQualityEncoder::Append(TPreparedFrame frame, int delay) {
  if (FFramesIn == 0) {
    if (frame.Picture.Width <= 0 || frame.Picture.Height <= 0 || frame.Picture.Width > 65535 ||
        frame.Picture.Height > 65535)
      throw Exception("Invalid image size");
    FWidth = frame.Picture.Width;
    FHeight = frame.Picture.Height;
    FStep = std::max({1, FSettings.SampleStep, int(std::sqrt(double(FWidth) * FHeight / kErrorSamples))});
    FBandErrors.assign(size_t(Bands()), {});
  } else if (frame.Picture.Width != FWidth || frame.Picture.Height != FHeight) {
    throw Exception("Frames of a GIF of the quality path must have one size");
  }
  delay = std::clamp(delay, 0, 65535);
  const size_t pixels = size_t(FWidth) * size_t(FHeight);

  // What needs nothing of what the frame before shows runs first, while
  // that frame may still be in coding: the denoising, and the mapping with
  // the palette in use (kept unless this frame renews it).
  std::vector<uint8_t> raw;
  if (FDenoiser.Active()) {
    // From here on the frame is its denoised picture.
    TRGBPicture clean{FWidth, FHeight, std::move(FRecycled)};
    clean.Pixels.resize(frame.Picture.Pixels.size());
    FDenoiser.Begin(frame.Picture, FTeam->Threads());
    RunBeside((FHeight + kDenoiseRows - 1) / kDenoiseRows, [&](int band, int worker) {
      FDenoiser.Rows(frame.Picture, band * kDenoiseRows, std::min(FHeight, (band + 1) * kDenoiseRows), clean, worker);
    });
    FDenoiser.End();
    raw = std::move(frame.Picture.Pixels);
    frame.Picture = std::move(clean);
  }
  const int noiseLimit = FDenoiser.Limit();
  const TRGBPicture &picture = frame.Picture;
  FIndices.resize(pixels);
  FTargets.resize(pixels * 3);
  const bool mappedAhead = FPending.has_value();
  if (mappedAhead)
    RunBeside(Bands(), [&](int band, int worker) {
      MapBand(picture, &FPending->Picture, band * kBandRows, std::min(FHeight, (band + 1) * kBandRows), worker);
    });
  Flush();
  FRaw = std::move(raw);
  FNoiseLimit = noiseLimit;

  ChoosePalette(picture);
  const size_t paletteIndex = FPalettes.size() - 1;
  const std::vector<TGIFColor> &palette = FPalettes.back();
  const uint8_t transparent = uint8_t(palette.size());

  FChanged.resize(pixels);
  FMoving.resize(pixels);
  TChangeInput in = ChangeInputOf(FWidth, FHeight, FIndices, FTargets, palette, FCanvas,
                                  {FSettings.Transparency, FSettings.StillTransparency, FSettings.StillRelative},
                                  picture.Pixels, FPrevious.Pixels);
  in.SamePalette = in.Previous && FSinceRenewal > 0;
  // (Mapped ahead with the palette before: right unless it was renewed.)
  const bool mapped = mappedAhead && in.SamePalette;
  // Pixels still in the frames as they came count as still (what the
  // denoising changed there is not worth sending, and would flicker).
  if (FNoiseLimit > 0 && in.Previous && FRawPrevious.size() == FRaw.size()) {
    in.RawSource = FRaw.data();
    in.RawPrevious = FRawPrevious.data();
  }
  if (FMovingScene) {
    in.Tolerance.Still = FSettings.MovingStillTransparency;
    // Still pixels keep what the lossy coding left on them when they moved.
    in.Tolerance.StillRelative = std::max(FSettings.StillRelative, FSettings.LossyRelative);
  }
  in.Tolerance.Drifting = FSettings.MovingStillTransparency;
  // A calm scene without grain: pixels that changed by a few levels are
  // the coding noise of a still picture.
  if (!FMovingScene && FNoiseLimit <= kCleanLimit) {
    in.Tolerance.Near = FSettings.CalmNearTransparency;
    in.Tolerance.Moving = std::max(in.Tolerance.Moving, FSettings.CalmFarTransparency);
  }
  // A calm grainy scene shown better than the target: pixels that changed
  // a little stay as shown ever more readily.
  if (!FMovingScene && Grainy()) in.Tolerance.Near = FSettings.Transparency * FLoosening;
  std::vector<int64_t> moving(size_t(Bands()), 0);
  FTeam->Run(Bands(), [&](int band, int worker) {
    const int top = band * kBandRows, bottom = std::min(FHeight, top + kBandRows);
    if (!mapped) MapBand(picture, in.SamePalette ? &FPrevious : nullptr, top, bottom, worker);
    MarkChanges(in, top, bottom, FChanged.data(), FMoving.data());
    const uint8_t *from = FMoving.data() + size_t(top) * size_t(FWidth), *to = FMoving.data() + size_t(bottom) * size_t(FWidth);
    moving[size_t(band)] = to - from - std::count(from, to, uint8_t(0));
  });
  int64_t movingPixels = 0;
  for (const int64_t n : moving) movingPixels += n;
  // (The first frame has nothing to move from.)
  FMovingScene = in.Previous && double(movingPixels) >= kMovingScene * double(pixels);
  if (FSettings.LonelyChanges > 0 && in.Canvas && !FMovingScene) {
    // (Marked whole before: a band's neighbours lie in the bands around.)
    FKept.resize(pixels);
    FTeam->Run(Bands(), [&](int band, int) {
      KeepGatheredChanges(FChanged.data(), FWidth, FHeight, band * kBandRows, std::min(FHeight, (band + 1) * kBandRows),
                          FSettings.LonelyChanges, FKept.data());
    });
    FChanged.swap(FKept);
  }
  TFrameChange change = CutChange(in, FChanged.data(), FMoving.data(), transparent, OnTeam());
  ++FFramesIn;
  TPending pending;
  // A new palette that takes off little of the error shown ends the
  // refining of the same content, and so does the last one allowed.
  pending.Renewed = FSinceRenewal == 0 && FPalettes.size() > 1;
  pending.Before = pending.Renewed ? ShownError(picture) : 0;
  if (change.Empty()) {
    // Nothing new to show: the frame before stays up longer.
    FFrames.back().Delay = std::min(65535, FFrames.back().Delay + delay);
  } else {
    TLossyLZWInput input;
    input.Bits = BitsFor(palette.size());
    input.Width = change.Width;
    input.Height = change.Height;
    input.Palette = &palette;
    input.TransparentIndex = transparent;
    input.Tolerance = FSettings.Lossy;
    input.Relative = FMovingScene ? FSettings.LossyRelative : 0;
    input.StillTolerance = FSettings.StillLossy;
    pending.Change = std::make_unique<TFrameChange>(std::move(change));
    auto code = [this, input, coded = pending.Change.get(), paletteIndex, delay] {
      Code(input, *coded, paletteIndex, delay);
    };
    // (A small change costs less coded here than handed to a thread.)
    if (FOverlap && int64_t(pending.Change->Width) * pending.Change->Height >= FOverlapPixels)
      pending.Coding = std::async(std::launch::async, std::move(code));
    else
      code();
  }
  pending.Picture = std::move(frame.Picture);
  FPending = std::move(pending);
  if (!FOverlap) Flush();
}

void TGIFQualityEncoder::Code(TLossyLZWInput input, TFrameChange &change, size_t paletteIndex, int delay) {
  input.Indices = change.Indices.data();
  input.Targets = change.Targets.data();
  input.Shown = FCanvas.empty() ? nullptr : change.Shown.data();
  input.Moving = change.Moving.data();
  TCodedFrame coded{change.Left, change.Top, change.Width, change.Height, delay, paletteIndex, {}};
  coded.Data = FLZW.Encode(input, FCoded);
  coded.Data.shrink_to_fit();
  change.Indices.swap(FCoded);
  FFrames.push_back(std::move(coded));
}

void TGIFQualityEncoder::Flush() {
  if (!FPending) return;
  TPending pending = std::move(*FPending);
  FPending.reset();
  if (pending.Coding.valid()) pending.Coding.get();
  if (pending.Change) {
    // What the frame now shows, as coded.
    const TFrameChange &change = *pending.Change;
    const std::vector<TGIFColor> &palette = FPalettes[FFrames.back().Palette];
    if (FCanvas.empty()) FCanvas.assign(size_t(FWidth) * size_t(FHeight) * 3, 0);
    DrawChange(change, palette, uint8_t(palette.size()), FWidth, FCanvas, OnTeam());
    // The error sums of the bands drawn on are out of date.
    for (int band = change.Top / kBandRows; band <= (change.Top + change.Height - 1) / kBandRows; ++band)
      FBandErrors[size_t(band)].Palette = -1;
  }
  UpdateLoosening(pending.Picture);
  if (pending.Renewed)
    FStalled = ShownError(pending.Picture) > 0.99 * pending.Before || FRefinements >= kMostRefinements;
  FRecycled = std::move(FPrevious.Pixels);
  FPrevious = std::move(pending.Picture);
  FRawPrevious.swap(FRaw);
  FHeldBytes = 0;
  for (const TCodedFrame &f : FFrames) FHeldBytes += f.Data.capacity();
  for (const std::vector<TGIFColor> &palette : FPalettes) FHeldBytes += palette.capacity() * sizeof(TGIFColor);
  if (OnShown) OnShown(FCanvas);
}

void TGIFQualityEncoder::SaveToStream(TGIFStream &stream) {
  Flush();
  if (FFrames.empty()) throw Exception("Cannot save empty GIF");
  // The palette most frames use is the global colour table: those frames
  // carry no table of their own.
  std::vector<int> users(FPalettes.size(), 0);
  for (const TCodedFrame &f : FFrames) ++users[f.Palette];
  const size_t globalIndex = size_t(std::max_element(users.begin(), users.end()) - users.begin());
  const std::vector<TGIFColor> &global = FPalettes[globalIndex];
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
    if (f.Palette == globalIndex) {
      stream.WriteByte(0);
    } else {
      stream.WriteByte(uint8_t(0x80 | (BitsFor(palette.size()) - 1)));
      WriteColorTable(stream, palette);
    }
    stream.Write(f.Data.data(), f.Data.size());
  }
  stream.WriteByte(0x3B);
}

void TGIFQualityEncoder::SaveToFile(const std::string &path) {
  TGIFFileStream stream(path);
  SaveToStream(stream);
  stream.Commit();
}
