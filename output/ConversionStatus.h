#pragma once
// The texts a front end shows of a conversion: the status line while it
// runs, and what it wrote at the end. Short, so that the window's status
// line shows all of it at the window's default size.
#include <cstdint>
#include <string>

// "12.3 MB", "850 KB", "900 bytes" (K = 1000, M = 1000000, as size
// limits are given).
std::string ByteSizeText(int64_t bytes);

// What the status line shows while a conversion runs.
struct TConversionStatus {
  int Frame = 0;         // frames the engine has put out
  int FPS = 0;           // frames a second it puts out
  int64_t GIFBytes = 0;  // about the size of the GIF so far
  int64_t Time = 0;      // microseconds of the stretch put out
};
// "Frame 280, 46 fps, 12.5 MB, 11.2 s"
std::string ConversionStatusText(const TConversionStatus &status);

// The GIF a conversion wrote.
struct TWrittenGIF {
  std::string FileName;
  int64_t Bytes = 0;
  int Frames = 0;
  int64_t Duration = 0; // microseconds, the delays of all frames
  int64_t EstimatedBytes = 0; // the estimate shown before converting; 0: none
};
// "Wrote NAME, 12.5 MB, 280 frames, 14.0 s" (NAME as given), with
// " (estimated 12.9 MB)" after the size when there was an estimate.
std::string WrittenGIFText(const TWrittenGIF &gif);
// Its figures: "12.5 MB (estimated 12.9 MB), 280 frames, 14.0 s", or
// briefly the size and its estimate alone.
std::string WrittenFiguresText(const TWrittenGIF &gif, bool brief);
