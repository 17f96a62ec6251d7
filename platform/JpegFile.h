#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Bitmap.h"

// A bitmap as a baseline colour JPEG picture (libjpeg), quality 0..100.
// Throws Exception when the picture is empty or the encoder fails.
std::vector<uint8_t> EncodeJPEG(const TBitmap &bitmap, int quality = 90);
// EncodeJPEG written to path; the file appears whole or not at all.
void SaveBitmapToJPEGFile(const TBitmap &bitmap, const std::string &path, int quality = 90);
