/*
 * Declares TSwScaleStubs, a binding table with one typed pointer for each picture-scaling entry
 * point in the list below.
 */
#pragma once
#include "media/FFmpegHeaders.h"
#include "media/StubTable.h"

#define VANTACEL_SWSCALE_ENTRIES(X)                                                                \
  X(sws_getContext) X(sws_getCachedContext) X(sws_freeContext) X(sws_scale) X(sws_get_class)        \
  X(sws_isSupportedInput) X(sws_isSupportedOutput)

VANTACEL_DECLARE_STUBS(TSwScaleStubs, VANTACEL_SWSCALE_ENTRIES)
