#pragma once
#include "platform/Bitmap.h"

// The part of a target rectangle that shows a source of the given size
// whole, keeping its aspect: full width with equal bands above and below,
// or full height with equal bands left and right. An empty rectangle when
// the source has no area.
TRect FitRect(int sourceWidth, int sourceHeight, const TRect &target);
