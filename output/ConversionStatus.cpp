#include "output/ConversionStatus.h"

#include <algorithm>

#include "media/MyUtils.h"
#include "platform/Format.h"

namespace {

std::string SecondsText(int64_t micro) { return Format("%.1f s", double(micro) / 1e6); }

} // namespace

std::string ConversionStatusText(const TConversionStatus &status) {
  return Format("Frame %d, %d fps, %s, %s", std::max(status.Frame, 0), std::max(status.FPS, 0), SizeText(status.GIFBytes).c_str(),
                SecondsText(status.Time).c_str());
}

std::string WrittenGIFText(const TWrittenGIF &gif) {
  return Format("Wrote %s, %s, %d frames, %s", gif.FileName.c_str(), SizeText(gif.Bytes).c_str(), gif.Frames,
                SecondsText(gif.Duration).c_str());
}
