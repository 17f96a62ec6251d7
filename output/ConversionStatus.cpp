/*
 * Formats the status line and the written-GIF texts, with sizes in decimal units and times in
 * seconds to one decimal.
 */
#include "output/ConversionStatus.h"

#include <algorithm>

#include "platform/Format.h"

namespace {

// One decimal, so 14000000 gives "14.0 s".
std::string SecondsText(int64_t micro) { return Format("%.1f s", double(micro) / 1e6); }

} // namespace

std::string ByteSizeText(int64_t bytes) {
  if (bytes >= 1000000) return Format("%.1f MB", double(bytes) / 1e6);
  // Sizes from 1000 to 999999 bytes are rounded to whole KB: 850400 gives "850 KB".
  if (bytes >= 1000) return Format("%.0f KB", double(bytes) / 1e3);
  return Format("%lld bytes", (long long)bytes);
}

std::string ConversionStatusText(const TConversionStatus &status) {
  // Negative frame and rate counts are shown as 0.
  return Format("Frame %d, %d fps, %s, %s", std::max(status.Frame, 0), std::max(status.FPS, 0), ByteSizeText(status.GIFBytes).c_str(),
                SecondsText(status.Time).c_str());
}

std::string WrittenFiguresText(const TWrittenGIF &gif, bool brief) {
  std::string text = ByteSizeText(gif.Bytes);
  if (gif.EstimatedBytes > 0) text += " (estimated " + ByteSizeText(gif.EstimatedBytes) + ")";
  if (!brief) text += Format(", %d frames, %s", gif.Frames, SecondsText(gif.Duration).c_str());
  return text;
}

std::string WrittenGIFText(const TWrittenGIF &gif) {
  return "Wrote " + gif.FileName + ", " + WrittenFiguresText(gif, false);
}
