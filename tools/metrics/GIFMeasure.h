#pragma once
// The quality figures of a GIF file against a folder of source frames
// (frames.txt and its pictures): each source frame against the picture a
// viewer of the GIF shows at its time.
#include <cstdint>
#include <string>

#include "tools/metrics/GIFQuality.h"

struct TGIFMeasurement {
  int64_t Bytes = 0;    // the GIF file's size
  int GIFFrames = 0;    // frames in the GIF
  double PlayTime = 0;  // the GIF's delays added, seconds
  double SourceTime = 0; // the source frames' time, seconds
  TQualityFigures Figures;
};

// Exception when a file cannot be read or the GIF's screen differs in size
// from the source frames. Needs the media libraries loaded.
TGIFMeasurement MeasureGIF(const std::string &frameFolder, const std::string &gifPath);

// The measurement as "name value" lines: bytes, frames, gif_frames,
// mean_psnr_db, flicker_percent, still_pixels, play_time_s, source_time_s.
std::string MeasurementText(const TGIFMeasurement &m);
