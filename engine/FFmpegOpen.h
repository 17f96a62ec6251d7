#pragma once
// Small pieces shared by the opening of inputs and outputs and by the
// engine's clean-up.
#include <cstdint>
#include <string>

#include "engine/FFmpegFileOptions.h"
#include "media/FFPtr.h"

// A codec tag given as option text: a whole number (decimal, or hexadecimal
// or octal by prefix), or else the first four bytes of the text taken
// little-endian (first byte lowest), as a fourcc is written.
uint32_t CodecTagValue(const std::string &text);

// Whether the per-file options switch streams of type off (-vn, -an, -sn,
// -dn).
bool MediaTypeDisabled(const TFileOptions &context, AVMediaType type);

// Closes the file that muxer context oc writes to, when the engine opened
// one for it, and removes the file again when nothing was written into it.
// Safe to call more than once.
void CloseOutputIO(AVFormatContext *oc);

// The file name part of a path: after the last "/", or, when there is none,
// after the last "\"; the whole name when it has neither.
std::string BaseFileName(const std::string &name);
