// vantacel-cli gif: builds an animated GIF from BMP pictures the way the
// window builds one during a conversion.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "gif/GIFBuilder.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFReductionPool.h"
#include "platform/BitmapFile.h"
#include "tools/cli/Commands.h"

namespace {

struct TGifOptions {
  std::vector<std::string> Inputs;
  std::string Output;
  bool Optimize = false;
  bool OptimizeColorMap = false;
  int Threads = 0; // one per core
};

// What is wrong with the arguments as a command; empty when nothing.
std::string ParseGifArgs(const TArgs &args, TGifOptions &options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    if (arg == "-o" || arg == "--threads") {
      if (i + 1 == args.size()) return arg + " needs a value";
      const std::string &value = args[++i];
      if (arg == "-o") {
        options.Output = value;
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
    // As a conversion builds its GIF: the optimisations switched on run
    // after every frame, the loop extension goes on the first frame.
    TGIFBuilder gif;
    gif.SetColorReduction(TColorReduction::rmQuantizeWindows);
    gif.SetDitherMode(TDitherMode::dmFloydSteinberg);
    gif.SetReductionBits(8);
    gif.SetOptimizations(options.OptimizeColorMap, options.Optimize ? ooCrop | ooMerge : 0);
    gif.Clear();
    // Pictures are reduced on the pool's workers while later ones are read,
    // and appended in order here.
    TGIFReductionPool pool(options.Threads, ReductionFor(gif.Image()), [&](TIndexedPicture picture) {
      TGIFFrame &frame = gif.Add(std::move(picture));
      if (gif.FrameCount() == 1) frame.AddExtension<TGIFAppExtNSLoop>().SetLoops(0);
    });
    for (const std::string &input : options.Inputs) pool.AppendFrame(LoadBitmapFromBMPFile(input));
    pool.Finish();
    // The window writes a copy of its GIF; so does this, for the same bytes.
    gif.SaveToFile(options.Output, TGIFSaveStyle::ssAsCopy);
  } catch (const std::exception &e) {
    return BadInput("gif", e.what());
  }
  return 0;
}
