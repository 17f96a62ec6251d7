#include "output/ConversionOptions.h"

#include <cstdio>
#include <cstdlib>

const std::vector<std::string> &FrameSizeItems() {
  static const std::vector<std::string> items = {
      "Auto - Original",    "128x96 - sqcif",     "176x144 - qcif",     "352x288 - cif",     "704x576 - 4cif",
      "160x120 - qqvga",    "320x240 - qvga",     "640x480 - vga",      "800x600 - svga",    "1024x768 - xga",
      "1600x1200 - uxga",   "2048x1536 - qxga",   "1280x1024 - sxga",   "2560x2048 - qsxga", "5120x4096 - hsxga",
      "852x480 - wvga",     "1366x768 - wxga",    "1600x1024 - wsxga",  "1920x1200 - wuxga", "2560x1600 - woxga",
      "3200x2048 - wqsxga", "3840x2400 - wquxga", "6400x4096 - whsxga", "7680x4800 - whuxga", "320x200 - cga",
      "640x350 - ega",      "852x480 - hd480",    "1280x720 - hd720",   "1920x1080 - hd1080"};
  return items;
}

std::string FrameSizeOfItem(const std::string &item) {
  const size_t blank = item.find(' ');
  return blank == std::string::npos || blank == 0 ? item : item.substr(0, blank);
}

std::optional<int> FindFrameSizeItem(const std::string &sizeOrName) {
  const std::vector<std::string> &items = FrameSizeItems();
  for (size_t i = 1; i < items.size(); i++) {
    const std::string &item = items[i];
    const size_t dash = item.find(" - ");
    if (FrameSizeOfItem(item) == sizeOrName || (dash != std::string::npos && item.substr(dash + 3) == sizeOrName))
      return int(i);
  }
  if (sizeOrName == "auto" || sizeOrName == items[0]) return 0;
  return std::nullopt;
}

std::string SecondsText(int64_t micro) {
  // Whole microseconds, without the exponent a general format would give
  // times below 0.0001 s: the option parser takes plain decimals only.
  char text[64];
  snprintf(text, sizeof text, "%s%lld.%06lld", micro < 0 ? "-" : "", std::llabs(micro) / 1000000LL,
           std::llabs(micro) % 1000000LL);
  std::string s = text;
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  return s;
}

std::string ConversionOptionText(const std::string &size, int64_t trimStart, int64_t trimEnd, int64_t duration) {
  std::string text;
  if (!size.empty()) text += " -s " + size;
  text += " -f rawrgb -c:v rawvideo -pix_fmt bgr24";
  if (trimStart >= 0) text += " -ss " + SecondsText(trimStart);
  const int64_t end = trimEnd > trimStart && trimEnd > 0 ? trimEnd : duration;
  // A video of unknown length is converted to its end.
  if (end > 0) text += " -t " + SecondsText(end - trimStart);
  return text;
}
