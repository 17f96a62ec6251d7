#include "output/ConversionOptions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/Exception.h"
#include "platform/Format.h"

namespace {

// The rate the engine writes when the video does not say.
constexpr double kEngineDefaultRate = 25;

double SourceRate(const TSourceVideo &video) {
  return KnownRatio(video.FrameRate) ? av_q2d(video.FrameRate) : kEngineDefaultRate;
}

// No video is made at more than a thousand frames a second: a rate above
// that is a damaged header, and the engine would repeat each picture
// millions of times to keep it. Such a video is converted at the most a
// GIF shows, a frame every 2/100 s.
constexpr double kMostSourceRate = 1000, kDamagedRateCap = 50;

// The cap in force: the chosen one, or the one a damaged rate gets.
double RateCap(const TConversionSettings &settings, const TSourceVideo &video) {
  if (settings.MaxFrameRate > 0) return settings.MaxFrameRate;
  return SourceRate(video) > kMostSourceRate ? kDamagedRateCap : 0;
}

// A decimal without its trailing zeros, nor its point when nothing follows.
std::string TrimmedDecimal(std::string s) {
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  return s;
}

// The nearest even number to num / den, 2 at least.
int EvenNearest(long double num, long double den) {
  return int(std::max(2LL, 2 * std::llround(num / den / 2)));
}

void RefuseLarger(const char *side, int asked, int video, const TSourceVideo &v) {
  if (asked > video)
    throw Exception(Format("A %s of %d is larger than the video (%dx%d as shown); choose %d or less", side, asked,
                           DisplayWidth(v), v.Height, video));
}

} // namespace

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
  return TrimmedDecimal(text);
}

namespace {

// Where a stretch ends: its marked end, else the video's (0: unknown).
int64_t StretchEnd(int64_t trimStart, int64_t trimEnd, int64_t duration) {
  return trimEnd > trimStart && trimEnd > 0 ? trimEnd : duration;
}

} // namespace

std::string ConversionOptionText(const std::string &size, int64_t trimStart, int64_t trimEnd, int64_t duration) {
  std::string text;
  if (!size.empty()) text += " -s " + size;
  text += " -f rawrgb -c:v rawvideo -pix_fmt bgr24";
  if (trimStart >= 0) text += " -ss " + SecondsText(trimStart);
  const int64_t end = StretchEnd(trimStart, trimEnd, duration);
  // A video of unknown length is converted to its end.
  if (end > 0) text += " -t " + SecondsText(end - trimStart);
  return text;
}

TPictureSize ConversionPictureSize(const TConversionSettings &settings, const TSourceVideo &video) {
  const bool keepShape = settings.Width > 0 || settings.Height > 0 || settings.HalfSize;
  if (!keepShape) {
    const std::vector<std::string> &items = FrameSizeItems();
    if (settings.SizeItem <= 0 || size_t(settings.SizeItem) >= items.size()) return {};
    TPictureSize size;
    if (sscanf(FrameSizeOfItem(items[size_t(settings.SizeItem)]).c_str(), "%dx%d", &size.Width, &size.Height) != 2)
      return {};
    return size;
  }
  if (video.Width <= 0 || video.Height <= 0)
    throw Exception("The video's picture size is unknown, so no size that keeps its shape can be worked out");
  // Display size: the stored width stretched by the pixels' shape, the
  // stored height.
  const AVRational shape = PixelShape(video);
  const long double displayWidth = (long double)video.Width * shape.num / shape.den;
  if (settings.Width > 0) {
    RefuseLarger("width", settings.Width, DisplayWidth(video), video);
    return {settings.Width, EvenNearest((long double)settings.Width * video.Height, displayWidth)};
  }
  if (settings.Height > 0) {
    RefuseLarger("height", settings.Height, video.Height, video);
    return {EvenNearest(displayWidth * settings.Height, video.Height), settings.Height};
  }
  return {EvenNearest(displayWidth, 2), EvenNearest(video.Height, 2)};
}

double ConversionFrameRate(const TConversionSettings &settings, const TSourceVideo &video) {
  return FrameRateCapped(settings, video) ? RateCap(settings, video) : SourceRate(video);
}

bool FrameRateCapped(const TConversionSettings &settings, const TSourceVideo &video) {
  // A cap that equals the rate to a part in ten thousand (29.97 for
  // 30000/1001) leaves it alone.
  const double cap = RateCap(settings, video);
  return cap > 0 && cap < SourceRate(video) * (1 - 1e-4);
}

std::string RateText(double rate) {
  char text[32];
  snprintf(text, sizeof text, "%.3f", rate);
  return TrimmedDecimal(text);
}

std::string ConversionOptionText(const TConversionSettings &settings, const TSourceVideo &video) {
  const TPictureSize size = ConversionPictureSize(settings, video);
  const std::string sizeText = size.Width > 0 ? Format("%dx%d", size.Width, size.Height) : "";
  std::string text = ConversionOptionText(sizeText, settings.Start, settings.End, video.Duration);
  // The engine's rate keeps up to a frame more than the rate asks for at the
  // start of a stretch (it lets the output run 1.1 frames ahead); the fps
  // filter before it keeps, for each output time, the frame the video shows
  // then (the last one at or before it: round=up; its default, the last one
  // nearest to it, starts the GIF up to half an output frame late, on frame
  // 2 of a 60 fps video capped at 10), so the frames are evenly spread, the
  // GIF starts on the stretch's first frame and lasts as long as the
  // stretch.
  if (FrameRateCapped(settings, video)) {
    const std::string rate = RateText(RateCap(settings, video));
    text += " -r " + rate + " -vf fps=" + rate + ":round=up:eof_action=pass";
  }
  return text;
}

int64_t StretchLength(const TConversionSettings &settings, const TSourceVideo &video) {
  const int64_t end = StretchEnd(settings.Start, settings.End, video.Duration);
  return end > settings.Start ? end - settings.Start : 0;
}
