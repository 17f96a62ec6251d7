#pragma once
// Generated animations for the builder's tests: steps that append a
// picture or fill in an indexed frame, and the helpers that replay them.
#include <cstdint>
#include <vector>

#include "gif/GIFBuilder.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFStream.h"
#include "tests/gif/GifTestSupport.h"

namespace buildersteps {

// One step of a generated animation: a picture appended as the window
// appends it, or an indexed frame with a small local map or on the global
// map; often a copy of the step before with a few changes, so that merge
// and crop find work; sometimes with a graphic control extension that makes
// it transparent, restores the background or the previous picture, or
// delays.
struct TStep {
  bool Picture;
  TBitmap Bitmap;
  TIndexedPicture Reduced; // the picture reduced beforehand, where given
  int Left, Top, Width, Height;
  std::vector<uint8_t> Pixels;
  std::vector<TGIFColor> Colors; // empty: on the global map
  bool Control;
  bool Transparent;
  int TransparentIndex, Disposal, Delay;
};

inline void Configure(TGIFImage &gif) {
  gif.SetColorReduction(TColorReduction::rmQuantizeWindows);
  gif.SetDitherMode(TDitherMode::dmFloydSteinberg);
  gif.SetReductionBits(8);
}

// Fills a new frame from a step; the loop extension goes on the first.
inline void Fill(TGIFFrame &frame, const TStep &step, bool first) {
  if (!step.Picture) {
    frame.SetBounds(step.Left, step.Top, step.Width, step.Height);
    frame.Data() = step.Pixels;
    frame.LocalColorMap().Assign(step.Colors);
  }
  if (first) frame.AddExtension<TGIFAppExtNSLoop>().SetLoops(0);
  if (step.Control) {
    TGIFGraphicControlExtension &control = frame.EnsureGraphicControlExtension();
    control.SetTransparent(step.Transparent);
    control.SetTransparentColorIndex(uint8_t(step.TransparentIndex));
    control.SetDisposal(TDisposalMethod(step.Disposal));
    control.SetDelay(uint16_t(step.Delay));
  }
}

inline std::vector<uint8_t> Bytes(TGIFBuilder &builder, TGIFSaveStyle style) {
  TGIFMemoryStream stream;
  builder.SaveToStream(stream, style);
  return stream.TakeBytes();
}

} // namespace buildersteps
