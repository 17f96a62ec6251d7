#pragma once
// What a conversion needs to know of the video it converts, read from the
// decoder's stream information.
#include <cstdint>

#include "media/FFmpegHeaders.h"

class TCustomDecoder;

struct TSourceVideo {
  // The stored picture size and its pixels' shape (0/1 or 0/0: square).
  int Width = 0, Height = 0;
  AVRational SampleAspect{0, 1};
  // The rate the engine writes when no rate is asked for (the stream's
  // r_frame_rate); 0/1 when unknown (the engine then writes 25).
  AVRational FrameRate{0, 1};
  // Microseconds; 0 when unknown.
  int64_t Duration = 0;
};

// The first video stream of the decoder's open file (the stream a
// conversion converts) and the file's duration. A file without video gives
// a video of size 0 x 0.
TSourceVideo SourceVideoOf(TCustomDecoder &decoder);

// A fraction with both parts above 0.
inline bool KnownRatio(AVRational q) { return q.num > 0 && q.den > 0; }
// The shape of the video's pixels; 1/1 when unknown.
AVRational PixelShape(const TSourceVideo &video);
// The width the video is shown at: its stored width stretched by its
// pixels' shape, rounded (its height is the stored one).
int DisplayWidth(const TSourceVideo &video);
