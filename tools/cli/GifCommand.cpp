// vantacel-cli gif: builds an animated GIF from BMP pictures the way the
// window builds one during a conversion.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "platform/BitmapFile.h"
#include "tools/cli/Commands.h"

namespace {

struct TGifOptions {
  std::vector<std::string> Inputs;
  std::string Output;
  bool Optimize = false;
  bool OptimizeColorMap = false;
};

// Returns false (after saying why) when the arguments do not make a command.
bool ParseGifArgs(const TArgs &args, TGifOptions &options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    if (arg == "-o") {
      if (i + 1 == args.size()) {
        std::fprintf(stderr, "gif: -o needs a file name\n");
        return false;
      }
      options.Output = args[++i];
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
                         "[--optimize-colormap]\n");
    return false;
  }
  return true;
}

// One converted frame, as the window's frame handler treats it: append it
// (loop extension on the first frame), then run the optimisations that are
// switched on over the whole GIF.
void AddFrame(TGIFImage &gif, const TBitmap &picture, const TGifOptions &options) {
  gif.Add(picture);
  if (gif.FrameCount() == 1) gif.Images()[0].AddExtension<TGIFAppExtNSLoop>().SetLoops(0);
  if (options.OptimizeColorMap) gif.OptimizeColorMaps();
  if (options.Optimize) gif.OptimizeFrames(ooCrop | ooMerge);
}

} // namespace

int RunGif(const TArgs &args) {
  TGifOptions options;
  if (!ParseGifArgs(args, options)) return 2;
  try {
    TGIFImage gif;
    gif.SetColorReduction(TColorReduction::rmQuantizeWindows);
    gif.SetDitherMode(TDitherMode::dmFloydSteinberg);
    gif.SetReductionBits(8);
    gif.Clear();
    for (const std::string &input : options.Inputs) AddFrame(gif, LoadBitmapFromBMPFile(input), options);
    // The window writes a copy of its GIF; so does this, for the same bytes.
    TGIFImage saved;
    saved.Assign(gif);
    saved.SaveToFile(options.Output);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "gif: %s\n", e.what());
    return 1;
  }
  return 0;
}
