#pragma once
#include "platform/Exception.h"

// An unrecoverable failure of a transcoding engine (see
// TCustomFFmpeg::FatalError). The engine's owner catches it and reports its
// text; it is also an Exception, so code that catches the system's general
// failures catches this one too.
class FFmpegException : public Exception {
public:
  using Exception::Exception;
};
