/*
 * Declares TSwResampleStubs, a binding table with one typed pointer for each resampling entry
 * point listed below.
 */
#pragma once
#include "media/FFmpegHeaders.h"
#include "media/StubTable.h"

#define VANTACEL_SWRESAMPLE_ENTRIES(X)                                                             \
  X(swr_alloc_set_opts2) X(swr_init) X(swr_free) X(swr_convert) \
  X(swr_set_channel_mapping) X(swr_set_compensation)

VANTACEL_DECLARE_STUBS(TSwResampleStubs, VANTACEL_SWRESAMPLE_ENTRIES)
