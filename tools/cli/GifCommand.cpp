// vantacel-cli gif: builds an animated GIF from BMP pictures the way the
// window builds one during a conversion.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gif/GIFEncodingPath.h"
#include "output/ConversionSettings.h"
#include "platform/BitmapFile.h"
#include "tools/cli/Commands.h"

namespace {

struct TGifOptions {
  std::vector<std::string> Inputs;
  std::string Output;
  bool Optimize = false;
  bool OptimizeColorMap = false;
  int Threads = 0; // one per core
  int Quality = kStandardQuality;
};

// What is wrong with the arguments as a command; empty when nothing.
std::string ParseGifArgs(const TArgs &args, TGifOptions &options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    if (arg == "-o" || arg == "--threads" || arg == "--quality") {
      if (i + 1 == args.size()) return arg + " needs a value";
      const std::string &value = args[++i];
      if (arg == "-o") {
        options.Output = value;
        continue;
      }
      if (arg == "--quality") {
        const std::optional<int> quality = ParseQuality(value);
        if (!quality) return kQualityError;
        options.Quality = *quality;
        continue;
      }
      char *end = nullptr;
      const long threads = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || threads < 0 || threads > 256)
        return "--threads needs a number from 0 (one per core) to 256";
      options.Threads = int(threads);
    } else if (arg == "--optimize") {
      options.Optimize = true;
    } else if (arg == "--optimize-colormap") {
      options.OptimizeColorMap = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return "unknown option " + arg;
    } else {
      options.Inputs.push_back(arg);
    }
  }
  if (options.Inputs.empty()) return "no pictures";
  if (options.Output.empty()) return "no GIF to write (-o)";
  return "";
}

} // namespace

int RunGif(const TArgs &args) {
  TGifOptions options;
  if (const std::string error = ParseGifArgs(args, options); !error.empty()) return BadUsage("gif", error);
  try {
    // As a conversion builds its GIF: the encoding path of the quality,
    // with the optimisations switched on after every frame on the Standard
    // path; pictures are reduced on the workers while later ones are read.
    TGIFPathSettings settings;
    settings.Quality = options.Quality;
    settings.Threads = options.Threads;
    settings.OptimizeColorMap = options.OptimizeColorMap;
    settings.FrameOptions = options.Optimize ? ooCrop | ooMerge : 0;
    const std::unique_ptr<TGIFEncodingPath> path = MakeGIFEncodingPath(settings);
    // No delay of their own: the frames of a video have theirs.
    for (const std::string &input : options.Inputs) path->AppendFrame(LoadBitmapFromBMPFile(input), -1);
    path->Finish();
    path->SaveToFile(options.Output);
  } catch (const std::exception &e) {
    return BadInput("gif", e.what());
  }
  return 0;
}
