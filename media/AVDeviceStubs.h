/*
 * The one libavdevice entry point, bound into av::device.
 */
#pragma once
#include "media/FFmpegHeaders.h"
#include "media/StubTable.h"

#define VANTACEL_AVDEVICE_ENTRIES(X) X(avdevice_register_all)

VANTACEL_DECLARE_STUBS(TAVDeviceStubs, VANTACEL_AVDEVICE_ENTRIES)
