#pragma once
// The binding tables of the media libraries. All media-library calls of the
// system go through these; the loader fills a table when every one of its
// entry points has been found and clears it when the library is unloaded.
#include "media/AVCodecStubs.h"
#include "media/AVDeviceStubs.h"
#include "media/AVFilterStubs.h"
#include "media/AVFormatStubs.h"
#include "media/AVUtilStubs.h"
#include "media/SwResampleStubs.h"
#include "media/SwScaleStubs.h"

namespace av {
extern TAVCodecStubs codec;
extern TAVDeviceStubs device;
extern TAVFilterStubs filter;
extern TAVFormatStubs format;
extern TAVUtilStubs util;
extern TSwResampleStubs swr;
extern TSwScaleStubs sws;
} // namespace av
