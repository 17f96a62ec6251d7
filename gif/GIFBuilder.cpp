#include "gif/GIFBuilder.h"

#include "gif/GIFExtensions.h"
#include "gif/GIFOptimizer.h"
#include "platform/Exception.h"

void TGIFBuilder::SetOptimizations(bool colorMaps, TGIFOptimizeOptions frameOptions) {
  if (FImage.FrameCount() > 0) throw Exception("Cannot change the optimisations of a GIF that holds frames");
  FColorMaps = colorMaps;
  FFrameOptions = frameOptions;
}

void TGIFBuilder::Clear() {
  FImage.Clear();
  FPending = false;
  FFirstRaw = 0;
}

TGIFFrame &TGIFBuilder::Add(const TBitmap &picture) {
  Optimize();
  FPending = true;
  return FImage.Add(picture);
}

TGIFFrame &TGIFBuilder::Add(TIndexedPicture picture) {
  Optimize();
  FPending = true;
  return FImage.Add(std::move(picture));
}

TGIFFrame &TGIFBuilder::AddFrame() {
  Optimize();
  FPending = true;
  return FImage.AddFrame();
}

TGIFColorMap &TGIFBuilder::GlobalColorMap() {
  if (FImage.FrameCount() > 0) throw Exception("Cannot change the global colour map of a GIF that holds frames");
  return FImage.Header().ColorMap();
}

// Why the frame pass may start at FFirstRaw. Without colour-map
// optimisation, colours never change: a colour map only ever gains the
// transparent colour at its end. A frame the pass has seen once was merged
// with the frame before it as that frame is now (the pass runs from the last
// frame to the first, and frames before it no longer change), so its opaque
// pixels still differ from that frame's, its transparent ones are skipped,
// and whether it could take a transparent colour can only have gone from yes
// to no (maps only grow). Cropping it again finds the same rectangle. So the
// whole pass changes only the frames from the one the newest frame is merged
// with (the frame before it, passing over frames restored to the previous
// picture) onwards, and reads the others only for their colour maps and
// graphic control extensions, which frozen frames keep.
//
// A frame that cannot be frozen (interlaced, or with pixels outside its
// colour map, which a growing map could make valid) stays raw, and the pass
// starts at it, so nothing rests on it.
void TGIFBuilder::Optimize() {
  if (!FPending) return;
  FPending = false;
  TGIFImageList &frames = FImage.Images();
  if (FColorMaps) {
    for (int i = 0; i < FFirstRaw && i < frames.Count(); ++i) frames[i].Thaw();
    FFirstRaw = 0;
    FImage.OptimizeColorMaps();
    if (FFrameOptions != 0) FImage.OptimizeFrames(FFrameOptions);
    return;
  }
  if (FFrameOptions != 0) {
    TFrameOptimizer(FImage).Optimize(FFrameOptions, FFirstRaw);
    FImage.Changed();
  }
  // With merging, the frame the next one will be merged with stays raw,
  // with every frame after it. Cropping alone can still remove the last
  // frame (a lone fully transparent frame goes once another follows).
  int keep = FFrameOptions == 0 ? frames.Count() : frames.Count() - 1;
  if (FFrameOptions & ooMerge)
    while (keep > 0) {
      const TGIFGraphicControlExtension *control = frames[keep].GraphicControlExtension();
      if (!control || control->Disposal() != TDisposalMethod::dmPrevious) break;
      --keep;
    }
  for (; FFirstRaw < keep; ++FFirstRaw) {
    frames[FFirstRaw].Freeze();
    if (!frames[FFirstRaw].Frozen() && !frames[FFirstRaw].Empty()) break;
  }
}

int TGIFBuilder::RawFrames() const {
  int raw = 0;
  for (int i = 0; i < FImage.FrameCount(); ++i) raw += !FImage.Images()[i].Data().empty();
  return raw;
}

size_t TGIFBuilder::PixelBytes() const {
  size_t bytes = 0;
  for (int i = 0; i < FImage.FrameCount(); ++i) bytes += FImage.Images()[i].PixelBytes();
  return bytes;
}

void TGIFBuilder::SaveToStream(TGIFStream &stream, TGIFSaveStyle style) {
  Optimize();
  FImage.SaveToStream(stream, style);
}

void TGIFBuilder::SaveToFile(const std::string &path, TGIFSaveStyle style) {
  Optimize();
  FImage.SaveToFile(path, style);
}
