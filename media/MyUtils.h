#pragma once
// Small stateless helpers shared by the decoder, the engine, the frame
// output and the log router.
#include <cstdint>
#include <optional>
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

// Prefix + ": " + the description of a media-library or system error code.
std::string ErrorText(const std::string &prefix, int code);
// Only the description (what ErrorText appends to the prefix).
std::string ErrorDescription(int code);
// The same for a failure that is not reading an input (encoding, filtering,
// writing): a code the table describes for both sides ("Invalid argument /
// Invalid data found when processing input") is described by the half that
// can be meant, "Invalid argument".
std::string OutputErrorText(const std::string &prefix, int code);
std::string OutputErrorDescription(int code);

// "hh:mm:ss.mmm" of microseconds (milliseconds cut, not rounded; hours may
// take more than two digits; a negative time has one "-" in front): the
// time format of the window.
std::string FormatTime(int64_t micro);
// FormatTime, or "N/A" for AV_NOPTS_VALUE.
std::string ClockText(int64_t micro);
std::string ClockTextTB(AVRational timeBase, int64_t value);
// "s.uuuuuu" of a value in timeBase units, empty for AV_NOPTS_VALUE.
std::string SecondsTextTB(AVRational timeBase, int64_t value);
// "1.00 KB", "12.34 MB" ... or "%d Byte".
std::string SizeText(int64_t bytes);
// The size of an existing regular file, -1 otherwise.
int64_t FileSizeOnDisk(const std::string &fileName);

// "UTC", or "UTC-01:00" for a zone one hour east of UTC (the sign is that of
// the standard bias, UTC minus local time, daylight saving not applied).
std::string TimeZoneText();
// The local standard-time offset from UTC in days (positive east of UTC).
double LocalDayOffset();
// Days since 30 December 1899 (fraction = time of day), local standard time.
double UnixToLocalDateTime(int64_t seconds);

std::string MediaTypeName(int type);
std::string PictureTypeName(int type);

// The longest file name, in bytes of UTF-8, that is handed to the libraries.
constexpr size_t kMaxLibraryNameBytes = 2047;
// File names are UTF-8 already; this gives each caller its own copy and
// refuses names the libraries cannot take (too long, or with a zero byte).
std::optional<std::string> ToLibraryName(const std::string &name);
std::string FromLibraryName(const char *text);

// Splits text at the first occurrence of delimiter: head gets the part
// before it and, when removeHead, text keeps the part after it. Without the
// delimiter head gets all of text (and text becomes empty when removeHead).
void SplitAt(std::string &text, const std::string &delimiter, bool removeHead, std::string &head);
