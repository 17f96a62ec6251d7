#pragma once
// Everything a person chooses for one conversion, as one value that both
// front ends fill in (the window from its choices and stored keys, the
// command line from its options) and that the conversion reads in one place:
// the engine's option text (picture size, stretch, frame rate) and the GIF
// builder's settings (encoding path, optimisations).
#include <cstdint>
#include <string>

// The encoding path: 0 is "Standard" (the octree palette per frame with
// Floyd-Steinberg, whose bytes never change); 1 to 100 the quality path,
// higher looking better and weighing more.
inline constexpr int kStandardQuality = 0;
inline constexpr int kMinQuality = 1;
inline constexpr int kMaxQuality = 100;

struct TConversionSettings {
  // The stretch, in microseconds: from Start to End, or to the video's end
  // when End is not after Start.
  int64_t Start = 0, End = 0;

  // Picture size. SizeItem indexes FrameSizeItems() (0: the source's own
  // size). When Width or Height is above 0, the other side follows the
  // video's display aspect instead (rounded to an even number); HalfSize
  // halves both sides of the display size.
  int SizeItem = 0;
  int Width = 0, Height = 0;
  bool HalfSize = false;

  // Frame-rate cap in frames a second; 0 keeps the source's rate.
  double MaxFrameRate = 0;

  // Encoding path and its optimisations.
  int Quality = kStandardQuality;
  bool Optimize = true;
  bool OptimizeColorMap = false;

  // Size limit of the written file in bytes; 0 for none.
  int64_t MaxBytes = 0;
};
