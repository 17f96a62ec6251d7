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

// Returns false (after saying why) when the arguments do not make a command.
bool ParseGifArgs(const TArgs &args, TGifOptions &options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    if (arg == "-o" || arg == "--threads") {
      if (i + 1 == args.size()) {
        std::fprintf(stderr, "gif: %s needs a value\n", arg.c_str());
        return false;
      }
      const std::string &value = args[++i];
      if (arg == "-o") {
        options.Output = value;
        continue;
      }
      char *end = nullptr;
      const long threads = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || threads < 0 || threads > 256) {
        std::fprintf(stderr, "gif: --threads needs a number from 0 (one per core) to 256\n");
        return false;
      }
      options.Threads = int(threads);
    } else if (arg == "--optimize") {
      options.Optimize = true;
    } else if (arg == "--optimize-colormap") {
      options.OptimizeColorMap = true;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "gif: unknown option %s\n", arg.c_str());
      return false;
    } else {
      options.Inputs.push_back(arg);
    }
  }
  if (options.Inputs.empty() || options.Output.empty()) {
    std::fprintf(stderr, "usage: vantacel-cli gif FRAME.bmp [FRAME.bmp ...] -o OUT.gif [--optimize] "
                         "[--optimize-colormap] [--threads N]\n");
    return false;
  }
  return true;
}

} // namespace

int RunGif(const TArgs &args) {
  TGifOptions options;
  if (!ParseGifArgs(args, options)) return 2;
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
    std::fprintf(stderr, "gif: %s\n", e.what());
    return 1;
  }
  return 0;
}
