#pragma once
// What a conversion asks of the engine: the output's option text from the
// chosen picture size, frame-rate cap and marked stretch, and the named
// picture sizes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/ConversionSettings.h"
#include "output/SourceVideo.h"

// The picture sizes of the design, first "Auto - Original" (the source's
// own size), then "WxH - name" items. TConversionSettings::SizeItem indexes
// them.
const std::vector<std::string> &FrameSizeItems();
// The size part of an item: the text before its first blank ("352x288 -
// cif" gives "352x288"); an item that starts with a blank is kept whole.
std::string FrameSizeOfItem(const std::string &item);
// The item for "WxH" or a name ("cif", "hd720"); index 0 is the source's
// own size. Nothing when neither matches.
std::optional<int> FindFrameSizeItem(const std::string &sizeOrName);

// Seconds of a microsecond time as the shortest plain decimal: 0 gives "0",
// 1500000 gives "1.5", 40 gives "0.00004".
std::string SecondsText(int64_t micro);

// " -s WxH" (when size is not empty), " -f rawrgb -c:v rawvideo -pix_fmt
// bgr24", " -ss START" and " -t LENGTH": the stretch from trimStart to
// trimEnd, or to the end (duration) when trimEnd is not after trimStart.
// Without an end mark and a known duration (0) there is no " -t".
std::string ConversionOptionText(const std::string &size, int64_t trimStart, int64_t trimEnd, int64_t duration);

// A picture size; 0 x 0 keeps the video's own.
struct TPictureSize {
  int Width = 0, Height = 0;
  bool operator==(const TPictureSize &) const = default;
};

// The size the settings ask for, for this video: a design item's WxH, or a
// side given (Width or Height) with the other from the video's display
// shape rounded to an even number, or half the display size (each side
// rounded to an even number). Throws Exception with a clear message when a
// shape-keeping size is larger than the video, or the video's size is
// unknown.
TPictureSize ConversionPictureSize(const TConversionSettings &settings, const TSourceVideo &video);

// The rate the engine writes at: the video's own (the engine's 25 when it
// is unknown), or the cap when it is below that. A video that states more
// than 1000 frames a second (a damaged header) is capped at 50, the most a
// GIF shows, when no cap was chosen.
double ConversionFrameRate(const TConversionSettings &settings, const TSourceVideo &video);
// Whether the cap lowers the rate (the option text then holds " -r").
bool FrameRateCapped(const TConversionSettings &settings, const TSourceVideo &video);

// The output's option text for this video: the design's text for the size
// and stretch (the same as ConversionOptionText above for the design's
// items), then " -r RATE" when the frame-rate cap is below the video's rate
// (frames are then kept evenly and each lasts 1/RATE). Throws Exception as
// ConversionPictureSize does.
std::string ConversionOptionText(const TConversionSettings &settings, const TSourceVideo &video);
// The stretch's length in microseconds: from Start to End, or to the
// video's end when no end is marked; 0 when that is unknown.
int64_t StretchLength(const TConversionSettings &settings, const TSourceVideo &video);

// A rate as the shortest plain decimal ("10", "12.5", "23.976").
std::string RateText(double rate);
