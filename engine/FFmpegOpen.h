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

// A name that libavformat opens through another protocol than files
// ("http://...", "pipe:1"): a colon that is not a drive letter's, and no
// "file:" in front.
bool NamesOtherProtocol(const std::string &name);

// The local path an output's URL (UTF-8, "name" or "file:name") names;
// empty for other protocols.
std::string LocalFilePath(const char *url);

// Closes the file that muxer context oc writes to, when the engine opened
// one for it. A file the engine created (createdFile) is removed again when
// discard is set or nothing was written into it: true when this call
// removed it. Safe to call more than once.
bool CloseOutputIO(AVFormatContext *oc, bool createdFile, bool discard);

// The file name part of a path: after the last "/", or, when there is none,
// after the last "\"; the whole name when it has neither.
std::string BaseFileName(const std::string &name);
