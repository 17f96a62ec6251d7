#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Bitmap.h"

// A bitmap as a 24-bit BMP file image (BITMAPFILEHEADER + BITMAPINFOHEADER,
// bottom-up rows padded to 4 bytes), whatever the bitmap's own format.
std::vector<uint8_t> EncodeBMP(const TBitmap &bitmap);
void SaveBitmapToBMPFile(const TBitmap &bitmap, const std::string &path);

// Reads an uncompressed 8-, 24- or 32-bit BMP into a 24-bit bitmap.
// Anything else, or a damaged file, throws Exception naming the file.
TBitmap DecodeBMP(const std::vector<uint8_t> &data, const std::string &name);
TBitmap LoadBitmapFromBMPFile(const std::string &path);

// Reads a whole file; throws Exception with the system's reason.
std::vector<uint8_t> ReadWholeFile(const std::string &path);
