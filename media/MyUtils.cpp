/*
 * Formats times, seconds, sizes, time zones and day-count dates, names media and picture types,
 * checks file names for the libraries and splits strings. Values in a time base other than
 * microseconds are rescaled with av_rescale_q; the time-zone helpers take the standard bias from
 * tzset's timezone.
 */
#include "media/MyUtils.h"

#include <sys/stat.h>

#include <cstring>
#include <ctime>

#include "media/Stubs.h"
#include "platform/Format.h"

namespace {

constexpr AVRational kMicroseconds{1, 1000000};

bool IsMicroseconds(AVRational tb) { return tb.num == 1 && tb.den == 1000000; }

// The standard bias in seconds: UTC minus local standard time.
long StandardBiasSeconds() {
  // tzset refreshes timezone from the current TZ setting before it is read.
  tzset();
  return timezone;
}

} // namespace

std::string FormatTime(int64_t micro) {
  // The sign once, before the whole text (in unsigned arithmetic, so that
  // the smallest value negates too).
  const uint64_t a = micro < 0 ? 0 - uint64_t(micro) : uint64_t(micro);
  const uint64_t s = a / 1000000, f = a % 1000000;
  // Example: -3723456789 gives a = 3723456789, s = 3723, f = 456789, so the text is
  // "-01:02:03.456".
  return Format("%s%.2llu:%.2d:%.2d.%.3d", micro < 0 ? "-" : "", static_cast<unsigned long long>(s / 3600),
                int((s / 60) % 60), int(s % 60), int(f * 1000 / 1000000));
}

std::string ClockText(int64_t micro) { return micro == AV_NOPTS_VALUE ? "N/A" : FormatTime(micro); }

std::string ClockTextTB(AVRational timeBase, int64_t value) {
  // AV_NOPTS_VALUE stays unscaled so that ClockText still recognises it.
  if (value != AV_NOPTS_VALUE && !IsMicroseconds(timeBase))
    value = av::util.av_rescale_q(value, timeBase, kMicroseconds);
  return ClockText(value);
}

std::string SecondsTextTB(AVRational timeBase, int64_t value) {
  if (value == AV_NOPTS_VALUE) return {};
  if (!IsMicroseconds(timeBase)) value = av::util.av_rescale_q(value, timeBase, kMicroseconds);
  // Division truncates toward zero: -1500000 gives whole -1, rest -500000, "-1.500000"; -250000
  // gives whole 0, rest -250000, "-0.250000".
  const int64_t whole = value / 1000000, rest = value % 1000000;
  // The sign of a value between -1 and 0 seconds lives only in the rest.
  const char *sign = whole == 0 && rest < 0 ? "-" : "";
  return Format("%s%lld.%.6lld", sign, static_cast<long long>(whole),
                static_cast<long long>(rest < 0 ? -rest : rest));
}

std::string SizeText(int64_t bytes) {
  // The bounds are strict: 1024 bytes is "1024 Byte", 1025 is "1.00 KB".
  if (bytes > 1073741824) return Format("%.2f GB", double(bytes) / 1073741824);
  if (bytes > 1048576) return Format("%.2f MB", double(bytes) / 1048576);
  if (bytes > 1024) return Format("%.2f KB", double(bytes) / 1024);
  return Format("%lld Byte", static_cast<long long>(bytes));
}

int64_t FileSizeOnDisk(const std::string &fileName) {
  struct stat st {};
  // Directories and other non-regular files also give -1.
  if (stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

std::string TimeZoneText() {
  const long bias = StandardBiasSeconds();
  if (bias == 0) return "UTC";
  const long a = bias < 0 ? -bias : bias;
  // Example: a bias of -19800 seconds gives a = 19800 and "UTC-05:30".
  return Format("UTC%s%.2ld:%.2ld", bias < 0 ? "-" : "+", a / 3600, a / 60 % 60);
}

// Negating the bias, which is positive west of UTC, makes east positive: a bias of -3600 gives
// 1/24 of a day.
double LocalDayOffset() { return -double(StandardBiasSeconds()) / 86400.0; }

double UnixToLocalDateTime(int64_t seconds) {
  // 25569 is the day count from 30 December 1899 to 1 January 1970, so seconds 0 in a UTC zone
  // give 25569.0.
  return double(seconds) / 86400.0 + 25569.0 + LocalDayOffset();
}

std::string MediaTypeName(int type) {
  static const char *const names[] = {"Video", "Audio", "Data", "Subtitle", "Attachment"};
  // Indexes follow the libraries' media types from video at 0 to attachment at 4; anything else,
  // such as -1, is "Unknown".
  return type >= 0 && type < 5 ? names[type] : "Unknown";
}

std::string PictureTypeName(int type) {
  static const char *const names[] = {"Intra",           "Predicted",           "Bi-dir predicted",
                                      "S(GMC)-VOP MPEG4", "Switching Intra", "Switching Predicted",
                                      "BI type"};
  // Picture types start at 1 for intra; 0 and values above 7 are "Unknown".
  return type >= 1 && type <= 7 ? names[type - 1] : "Unknown";
}

std::optional<std::string> ToLibraryName(const std::string &name) {
  // A zero byte would cut the C string the libraries receive; a name of 2048 bytes is refused.
  if (name.size() > kMaxLibraryNameBytes || name.find('\0') != std::string::npos) return std::nullopt;
  return name;
}

std::string FromLibraryName(const char *text) { return text ? std::string(text) : std::string(); }

void SplitAt(std::string &text, const std::string &delimiter, bool removeHead, std::string &head) {
  // Example: "a=b=c" split at "=" with removeHead gives head "a" and text "b=c"; an empty
  // delimiter is found at 0, giving an empty head and unchanged text.
  const size_t at = text.find(delimiter);
  if (at != std::string::npos) {
    head = text.substr(0, at);
    if (removeHead) text.erase(0, at + delimiter.size());
  } else {
    head = text;
    if (removeHead) text.clear();
  }
}
