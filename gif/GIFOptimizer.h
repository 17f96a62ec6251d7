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

// Replaces all colour maps by one sorted global map of at most 256 colours
// (255 and the transparent colour when any frame shows transparent pixels)
// chosen by use, and remaps every frame to it. A colour that does not make
// it is replaced by the nearest one that does.
class TColorMapOptimizer {
public:
  explicit TColorMapOptimizer(TGIFImage &image) : FImage(image) {}
  void Optimize();

private:
  struct TEntry {
    // 64 bits: counts of several frames are added up when colours merge.
    uint64_t Count = 0;
    int OldIndex = 0;
    int NewIndex = 0;
    TGIFColor Color;
    TEntry *Link = nullptr; // the entry of the same colour that took this one's count
  };
  struct THistogram {
    const TGIFColorMap *Map = nullptr;
    std::vector<TGIFFrame *> Frames;
    std::vector<TEntry> Entries;
  };

  std::unique_ptr<THistogram> NewHistogram(const TGIFColorMap &map) const;
  void CountFrame(TGIFFrame &frame, THistogram &histogram);
  void Remap(const THistogram &histogram, int newTransparentIndex) const;

  TGIFImage &FImage;
  bool FTransparencyUsed = false;
};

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
