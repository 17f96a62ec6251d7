/*
 * Computes the PSNR of each picture pair and gathers it, with the flicker counts, across a
 * sequence. TQualityMeter keeps the previous source and shown pictures so that each Add compares
 * the new pair with the last one; its first call has nothing to compare. ShownFrames maps source
 * frame times onto the GIF's delays to pick the pictures fed to it.
 */
#include "tools/metrics/GIFQuality.h"

#include <cmath>
#include <cstdlib>

#include "platform/Exception.h"
#include "platform/Format.h"

namespace {

void CheckPictures(const TBitmap &source, const TBitmap &shown) {
  if (source.PixelFormat() != TPixelFormat::pf24bit || shown.PixelFormat() != TPixelFormat::pf24bit)
    throw Exception("Quality figures take 24-bit pictures");
  if (source.Width() != shown.Width() || source.Height() != shown.Height())
    throw Exception(Format("The shown picture is %dx%d, the source frame %dx%d", shown.Width(), shown.Height(),
                           source.Width(), source.Height()));
}

// Whether a pixel changes by less than kStillLevels in every channel.
bool Still(const uint8_t *a, const uint8_t *b) {
  return std::abs(a[0] - b[0]) < kStillLevels && std::abs(a[1] - b[1]) < kStillLevels &&
         std::abs(a[2] - b[2]) < kStillLevels;
}

} // namespace

double PicturePSNR(const TBitmap &source, const TBitmap &shown) {
  CheckPictures(source, shown);
  uint64_t squares = 0;
  const size_t rowBytes = size_t(source.Width()) * 3;
  for (int y = 0; y < source.Height(); ++y) {
    const uint8_t *a = source.ScanLine(y), *b = shown.ScanLine(y);
    for (size_t i = 0; i < rowBytes; ++i) {
      const int d = int(a[i]) - int(b[i]);
      // d * d is at most 65025; the 64-bit sum keeps a large picture's total from overflowing.
      squares += uint64_t(d * d);
    }
  }
  const double samples = double(rowBytes) * source.Height();
  // Identical pictures, and pictures with no pixels, take the cap instead of dividing by zero.
  if (squares == 0 || samples == 0) return kPSNRCap;
  // The expression is 255 squared over MSE, where MSE is squares / samples. If every sample is off
  // by one, MSE is 1 and the result is about 48.13 dB.
  return std::min(kPSNRCap, 10.0 * std::log10(255.0 * 255.0 * samples / double(squares)));
}

double TQualityFigures::FlickerPercent() const {
  return StillPixels ? 100.0 * double(FlickeringPixels) / double(StillPixels) : 0.0;
}

void TQualityMeter::Add(const TBitmap &source, const TBitmap &shown) {
  // The first frame has no predecessor. From the second frame on, the source must match the
  // previous one, which chains every source to the first size.
  if (FFigures.Frames > 0) CheckPictures(FLastSource, source);
  FPSNRSum += PicturePSNR(source, shown);
  if (FFigures.Frames > 0) {
    for (int y = 0; y < source.Height(); ++y) {
      const uint8_t *s0 = FLastSource.ScanLine(y), *s1 = source.ScanLine(y);
      const uint8_t *g0 = FLastShown.ScanLine(y), *g1 = shown.ScanLine(y);
      for (int x = 0; x < 3 * source.Width(); x += 3) {
        if (!Still(s0 + x, s1 + x)) continue;
        ++FFigures.StillPixels;
        if (!Still(g0 + x, g1 + x)) ++FFigures.FlickeringPixels;
      }
    }
  }
  // Frames is counted after the flicker pass, so pixel pairs start with the second frame.
  ++FFigures.Frames;
  FFigures.MeanPSNR = FPSNRSum / FFigures.Frames;
  FLastSource = source;
  FLastShown = shown;
}

std::vector<size_t> ShownFrames(const std::vector<double> &starts, const std::vector<double> &lengths,
                                const std::vector<int> &delays) {
  std::vector<size_t> shown;
  if (delays.empty()) return shown;
  size_t frame = 0;
  int64_t frameEnd = delays[0]; // hundredths
  for (size_t i = 0; i < starts.size(); ++i) {
    const double middle = (starts[i] + (i < lengths.size() ? lengths[i] : 0) / 2) * 100;
    while (frame + 1 < delays.size() && double(frameEnd) <= middle) frameEnd += delays[++frame];
    shown.push_back(frame);
  }
  return shown;
}
