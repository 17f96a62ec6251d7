/*
 * Computes the letterboxed part of a target rectangle that shows a source whole.
 */
#include "app/FitRect.h"

#include <cmath>

TRect FitRect(int sourceWidth, int sourceHeight, const TRect &target) {
  if (int64_t(sourceWidth) * sourceHeight == 0 || target.Width() <= 0 || target.Height() <= 0) return {};
  const double a = double(sourceWidth) / target.Width(), b = double(sourceHeight) / target.Height();
  TRect r = target;
  // Rounded half to even, as the window's layout arithmetic does.
  if (a >= b) {
    // Example: a 200x100 source in a 100x100 target gives a = 2 and b = 1, a scaled height of 50,
    // and c = 25 trimmed from top and bottom.
    const int c = int(std::nearbyint((target.Height() - sourceHeight / a) / 2));
    r.Top += c;
    r.Bottom -= c;
  } else {
    const int c = int(std::nearbyint((target.Width() - sourceWidth / b) / 2));
    r.Left += c;
    r.Right -= c;
  }
  return r;
}
