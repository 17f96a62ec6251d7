#pragma once
// The frames of a stretch of a video exactly as a conversion gets them (the
// engine's output with the conversion's option text: scaled, BGR24), saved
// once as PNG pictures with their list (FrameList.h), for measuring GIFs
// and for feeding other encoders the same frames.
#include <cstdint>
#include <string>

#include "tools/metrics/FrameList.h"

struct TFrameDumpRequest {
  std::string Video;
  int64_t Start = 0, End = 0; // microseconds; End not after Start: to the video's end
  std::string Size;           // "WxH" of the conversion's sizes, or empty for the source's own
  std::string Folder;         // created when missing
};

// Loads the media libraries, runs the conversion's engine task and writes
// Folder/000001.png ... and Folder/frames.txt; returns the list. Exception
// with the engine's message when the task fails.
TFrameList DumpConversionFrames(const TFrameDumpRequest &request);
