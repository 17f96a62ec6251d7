// vantacel-gif-metrics: the quality figures of animated GIFs, for the
// benchmarks and the encoder comparison.
//
//   vantacel-gif-metrics frames VIDEO [--start S] [--end E] [--size WxH|NAME] -o DIR
//     writes the frames of the stretch as a conversion gets them (PNG) and
//     DIR/frames.txt, and prints the frame count and rate
//   vantacel-gif-metrics measure DIR GIF
//     prints the GIF's size, mean PSNR, flicker and times against DIR's frames
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "media/FFLoad.h"
#include "output/ConversionOptions.h"
#include "tools/metrics/FrameDump.h"
#include "tools/metrics/GIFMeasure.h"

namespace {

constexpr const char *kUsage =
    "usage: vantacel-gif-metrics frames VIDEO [--start S] [--end E] [--size WxH|NAME] -o DIR\n"
    "       vantacel-gif-metrics measure DIR GIF\n";

// Prints the message and the usage to stderr. 2 is the exit status of every usage error; a failed
// run returns 1.
int Usage(const std::string &message) {
  std::fprintf(stderr, "vantacel-gif-metrics: %s\n%s", message.c_str(), kUsage);
  return 2;
}

bool ParseSeconds(const std::string &text, int64_t &micro) {
  char *end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The upper bound keeps the microseconds inside int64_t, since 9.2e12 s is 9.2e18 microseconds.
  // A nonzero *end rejects trailing text, as in "5s".
  if (text.empty() || *end || !std::isfinite(value) || value < 0 || value > 9.2e12) return false;
  micro = std::llround(value * 1e6);
  return true;
}

int RunFrames(const std::vector<std::string> &args) {
  TFrameDumpRequest request;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    // Options that take a value read it from the next argument. Any other argument not starting
    // with '-' is the video, accepted once.
    if (a == "--start" || a == "--end" || a == "--size" || a == "-o") {
      if (i + 1 == args.size()) return Usage(a + " needs a value");
      const std::string &value = args[++i];
      if (a == "-o") {
        request.Folder = value;
      } else if (a == "--size") {
        const std::optional<int> item = FindFrameSizeItem(value);
        if (!item) return Usage("unknown size \"" + value + "\"");
        // An item index of 0 leaves Size empty; other items give FrameSizeOfItem's text.
        request.Size = *item > 0 ? FrameSizeOfItem(FrameSizeItems()[size_t(*item)]) : "";
      } else if (!ParseSeconds(value, a == "--start" ? request.Start : request.End)) {
        return Usage("bad time \"" + value + "\" for " + a);
      }
    } else if (!a.empty() && a[0] == '-') {
      return Usage("unknown option " + a);
    } else if (request.Video.empty()) {
      request.Video = a;
    } else {
      return Usage("more than one video");
    }
  }
  if (request.Video.empty() || request.Folder.empty()) return Usage("frames needs a VIDEO and -o DIR");
  const TFrameList list = DumpConversionFrames(request);
  std::printf("frames %zu\nrate %d/%d\nfps %.6f\nsize %dx%d\n", list.Frames.size(), list.RateNum, list.RateDen,
              list.Rate(), list.Width, list.Height);
  return 0;
}

int RunMeasure(const std::vector<std::string> &args) {
  if (args.size() != 2) return Usage("measure needs DIR and GIF");
  // The decoder libraries are loaded before measuring, since both the GIF reader and the PNG
  // decoder use them.
  FFLoader().SetLibraryPath(DefaultLibraryFolder());
  if (!FFLoader().Load(DecoderLibraries)) {
    std::fprintf(stderr, "vantacel-gif-metrics: %s\n", FFLoader().LastErrorText().c_str());
    return 1;
  }
  // Exceptions from MeasureGIF reach main's handler, which prints them with the command name and
  // returns 1.
  std::fputs(MeasurementText(MeasureGIF(args[0], args[1])).c_str(), stdout);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) return Usage("no command");
  const std::string command = argv[1];
  // Only the arguments after the command are passed on; argv[0] and the command itself are left
  // out.
  const std::vector<std::string> args(argv + 2, argv + argc);
  try {
    if (command == "frames") return RunFrames(args);
    if (command == "measure") return RunMeasure(args);
    if (command == "--help" || command == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  } catch (const std::exception &e) {
    std::fprintf(stderr, "vantacel-gif-metrics %s: %s\n", command.c_str(), e.what());
    return 1;
  }
  // Reached only when no command matched.
  return Usage("unknown command \"" + command + "\"");
}
