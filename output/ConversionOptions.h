#pragma once
// What a conversion asks of the engine: the output's option text from the
// chosen picture size and the marked stretch, and the named picture sizes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The picture sizes offered for a conversion, first "Auto - Original" (the
// source's own size), then "WxH - name" items.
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
