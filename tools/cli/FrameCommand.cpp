// vantacel-cli frame FILE [--at SECONDS] [--step next|prev|nextkey|prevkey ...] -o OUT.bmp|OUT.jpg
//
// Shows a frame as the window would: the first frame, then the slider's
// move to a time, then the stepping buttons in order; prints the frame's
// time and saves it (".bmp" in any case for BMP, JPEG otherwise).
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "decoder/FFDecode.h"
#include "decoder/SeekToTime.h"
#include "media/FFLoad.h"
#include "media/MyUtils.h"
#include "platform/BitmapFile.h"
#include "platform/Format.h"
#include "platform/JpegFile.h"
#include "tools/cli/Commands.h"

namespace {

int Fail(const std::string &message) { return BadInput("frame", message); }

// A time in seconds as microseconds; false for anything that is not a whole
// number text or does not fit the 64-bit microsecond range.
bool ParseSeconds(const std::string &text, int64_t &micro) {
  char *end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  if (text.empty() || *end || !std::isfinite(seconds)) return false;
  const double us = std::round(seconds * 1000000);
  // 2^63 is exactly representable; anything from it on does not fit.
  if (!(us > -9223372036854775808.0 && us < 9223372036854775808.0)) return false;
  micro = int64_t(us);
  return true;
}

int Misused(const std::string &message) { return BadUsage("frame", message); }

bool EndsWithBmp(const std::string &path) {
  return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".bmp") == 0;
}

} // namespace

int RunFrame(const TArgs &args) {
  std::string file, out;
  std::optional<int64_t> at;
  std::vector<std::string> steps;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--at" && hasValue) {
      int64_t micro = 0;
      if (!ParseSeconds(args[++i], micro))
        return Misused("bad time \"" + args[i] + "\" (seconds, less than 9223372036854.775808 either way)");
      at = micro;
    } else if (a == "--step" && hasValue) {
      steps.push_back(args[++i]);
      if (steps.back() != "next" && steps.back() != "prev" && steps.back() != "nextkey" && steps.back() != "prevkey")
        return Misused("bad step \"" + steps.back() + "\" (next, prev, nextkey or prevkey)");
    } else if (a == "-o" && hasValue) {
      out = args[++i];
    } else if (file.empty() && !a.empty() && a[0] != '-') {
      file = a;
    } else {
      return Misused("unexpected argument \"" + a + "\"");
    }
  }
  if (file.empty()) return Misused("no file");
  if (out.empty()) return Misused("no picture to write (-o)");

  TFFDecoder decoder;
  if (!decoder.LoadLibraries(DefaultLibraryFolder())) return Fail(decoder.LastErrorText());
  if (!decoder.LoadFile(file)) return Fail(decoder.LastErrorText());
  if (!decoder.Decode()) return Fail(decoder.LastErrorText());
  if (at && !SeekToTime(decoder, *at))
    return Fail(Format("nothing to show at %s: %s", FormatTime(*at).c_str(), decoder.LastErrorText().c_str()));
  for (const std::string &step : steps) {
    const bool ok = step == "next"      ? decoder.Decode()
                    : step == "prev"    ? decoder.PreviousFrame()
                    : step == "nextkey" ? decoder.NextKeyFrame()
                                        : decoder.PreviousKeyFrame();
    if (!ok) return Fail(step + ": " + decoder.LastErrorText());
  }
  TBitmap bitmap;
  if (!decoder.CopyToBitmap(bitmap)) return Fail(decoder.LastErrorText());
  try {
    if (EndsWithBmp(out)) SaveBitmapToBMPFile(bitmap, out);
    else SaveBitmapToJPEGFile(bitmap, out);
  } catch (const std::exception &e) {
    return Fail(e.what());
  }
  const int64_t pts = decoder.CurrentPTS();
  std::printf("%s\n", FormatTime(pts == AV_NOPTS_VALUE ? 0 : pts).c_str());
  return 0;
}
