#pragma once
// The bare library work a conversion needs before the GIF stage: every
// frame of a file decoded (with the decoder's own threads, as the engine
// runs it) and converted to BGR24 at its own size.
#include <functional>
#include <string>

extern "C" {
#include <libavutil/frame.h>
}

// Returns the number of frames; `each`, when given, sees every BGR24
// picture.
int BareDecodeAndConvert(const std::string &file, const std::function<void(const AVFrame &bgr)> &each = nullptr);
