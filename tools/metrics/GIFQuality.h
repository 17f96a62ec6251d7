#pragma once
// The quality figures of an animated GIF against the frames it was made
// from: the mean PSNR of the pictures a viewer shows against the source
// frames, and the flicker of still areas. Pictures are 24-bit bitmaps
// (blue, green, red).
//
// Flicker: over every pair of consecutive source frames, the pixels whose
// source is still (every channel changes by less than kStillLevels) are
// counted; of those, the ones whose shown colour is not still by the same
// rule flicker. A GIF that shows a still source's one-level noise exactly
// does not flicker; one that switches such a pixel between palette colours
// does. Flicker is the flickering share of the still pixels.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Bitmap.h"

// The PSNR of two equal pictures is infinite; a picture's PSNR counts as
// this at the most, so that a mean over frames stays a number.
inline constexpr double kPSNRCap = 100.0;
// A pixel whose channels all change by less than this between two
// consecutive frames is still.
inline constexpr int kStillLevels = 2;

// 10 log10(255^2 / MSE) over all three channels of every pixel, at most
// kPSNRCap. Both pictures must be 24-bit and of one size (Exception).
double PicturePSNR(const TBitmap &source, const TBitmap &shown);

struct TQualityFigures {
  int Frames = 0;
  double MeanPSNR = 0;          // mean of the frames' PSNR, dB
  int64_t StillPixels = 0;      // pixel pairs of consecutive frames whose source is still
  int64_t FlickeringPixels = 0; // of those, the ones whose shown colour is not still
  // FlickeringPixels per StillPixels in percent; 0 without still pixels.
  double FlickerPercent() const;
};

// Gathers the figures frame by frame: each source frame in order with the
// picture a viewer shows at its time.
class TQualityMeter {
public:
  // Exception when a picture is not 24-bit or differs in size from the
  // first source frame.
  void Add(const TBitmap &source, const TBitmap &shown);
  const TQualityFigures &Figures() const { return FFigures; }

private:
  TQualityFigures FFigures;
  double FPSNRSum = 0;
  TBitmap FLastSource, FLastShown;
};

// For each source frame, given its start and length in seconds (the first
// starting at 0), the index of the GIF frame a viewer shows at the middle
// of its time, given the GIF's delays in hundredths of a second. The middle
// rather than the start: delays are whole hundredths, so a GIF frame may
// start up to half a hundredth after its source frame. Past the GIF's end
// the last frame stays. Empty without delays.
std::vector<size_t> ShownFrames(const std::vector<double> &starts, const std::vector<double> &lengths,
                                const std::vector<int> &delays);
