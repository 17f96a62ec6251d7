#pragma once
// A decoded picture of the media libraries as a 24-bit bitmap.
#include "media/Stubs.h"
#include "platform/Bitmap.h"

// Takes RGB24, RGBA, BGRA (the GIF decoder's RGB32), PAL8 and GRAY8
// pictures; alpha is applied over black, as a viewer without a backdrop of
// its own shows a pixel. Exception for other formats.
TBitmap FramePicture(const AVFrame &frame);
