#pragma once
#include <QImage>

#include "platform/Bitmap.h"

// A copy of a bitmap as a QImage, row by row.
QImage BitmapToImage(const TBitmap &bitmap);

// The window's sky-blue picture background.
inline constexpr TColor kSkyBlue = RGBColor(0xA6, 0xCA, 0xF0);
QColor ToQColor(TColor color);
