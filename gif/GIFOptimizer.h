#pragma once
// The two passes that make an assembled GIF smaller: one global colour map
// of the most used colours for every frame, and frames reduced to what
// changes from the frame before.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gif/GIFTypes.h"

class TGIFImage;
class TGIFFrame;
class TGIFColorMap;

// What colour-map optimisation makes of the colour maps in use and how
// often each of their colours is used: the new global map (the transparent
// colour last when transparency is in use) and, per map, the new index of
// each old one (0 for colours not used).
struct TColorMapUse {
  std::vector<TGIFColor> Colors;
  std::vector<uint64_t> Counts; // one per colour
};
struct TColorMapChoice {
  std::vector<TGIFColor> Colors;
  std::vector<std::array<uint8_t, 256>> Tables; // one per map, in order
  int TransparentIndex = -1;                    // -1 without transparency
};
// Maps in the optimiser's order: the global map first when frames use it,
// then the local maps frame by frame.
TColorMapChoice ChooseColorMap(const std::vector<TColorMapUse> &maps, bool transparencyUsed);

// Replaces all colour maps by one sorted global map of at most 256 colours
// (255 and the transparent colour when any frame shows transparent pixels)
// chosen by use, and remaps every frame to it. A colour that does not make
// it is replaced by the nearest one that does.
class TColorMapOptimizer {
public:
  explicit TColorMapOptimizer(TGIFImage &image) : FImage(image) {}
  void Optimize();

private:
  struct THistogram {
    const TGIFColorMap *Map = nullptr;
    std::vector<TGIFFrame *> Frames;
    std::vector<uint64_t> Counts;
  };

  void CountFrame(TGIFFrame &frame, THistogram &histogram);

  TGIFImage &FImage;
  bool FTransparencyUsed = false;
};

// A frame's pixels counted by colour index as colour-map optimisation
// counts them: the frame's transparent index (when it is transparent) is
// not counted but noted in sawTransparent; an index past `colors` is set to
// 0 (and noted in invalid) and counted as 0.
void CountColors(std::vector<uint8_t> &pixels, int transparentIndex, int colors, std::array<uint64_t, 256> &counts,
                 bool &sawTransparent, bool &invalid);

// Merge: a pixel that shows the same colour as the frame before it at the
// same place becomes transparent. Crop: a transparent frame shrinks to the
// rectangle of its opaque pixels; a frame left with none is removed (or
// kept as one transparent pixel when it carries a delay).
class TFrameOptimizer {
public:
  explicit TFrameOptimizer(TGIFImage &image) : FImage(image) {}
  // Frames before `first` are left out: neither merged with the frame
  // before them nor cropped. TGIFBuilder passes the first frame that can
  // still change; the rest of the image is read as it is.
  void Optimize(TGIFOptimizeOptions options, int first = 0);

private:
  void Merge(TGIFFrame &frame, const TGIFFrame &previous);
  int CreateTransparentIndex(TGIFFrame &frame);
  // Returns false when the frame has become empty.
  bool Crop(TGIFFrame &frame);

  TGIFImage &FImage;
};
