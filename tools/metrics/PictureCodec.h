#pragma once
// Single pictures in PNG through the media libraries' PNG encoder and
// decoder: the frames a comparison hands to other GIF encoders, and reads
// back as the source of the quality figures. Needs the media libraries
// loaded.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Bitmap.h"

// A 24-bit picture as a PNG file's bytes (Exception on failure).
std::vector<uint8_t> EncodePNG(const TBitmap &picture);
// A PNG file's bytes as a 24-bit picture; a transparent pixel shows its
// colour, as over black. Exception when the bytes are no picture the
// decoder takes.
TBitmap DecodePNG(const std::vector<uint8_t> &bytes);

void SavePNGFile(const std::string &path, const TBitmap &picture);
TBitmap LoadPNGFile(const std::string &path);
