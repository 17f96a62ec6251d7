#pragma once
// The quality path: true-colour frames of one size become a small, clean
// animated GIF.
//   1. A palette of up to 255 colours (TColorHistogram sampled from the
//      frame, BuildQualityPalette) is kept while it still fits the frames
//      and renewed when a frame's colours stray too far from it (a scene
//      change, a fade); index 255 (or the one after the colours) is the
//      transparent slot.
//   2. Every frame is mapped with ordered dithering (TStableDither through a
//      TPaletteLookup), so unchanged pixels map to unchanged indices.
//   3. Pixels that the viewer already shows well enough stay transparent,
//      and the frame is cut to the rectangle of its changes (FindChange); a
//      frame that changes nothing adds its delay to the frame before.
//   4. The frame is coded with lossy LZW (TLossyLZWEncoder), and what it
//      now shows is drawn onto the encoder's canvas.
// The quality number (1 to 100) sets the tolerances of steps 2 to 4: higher
// looks better and weighs more.
//
// Frames are kept as coded image data, so memory is about the file's size
// plus a few full-size pictures. Steps 1 to 4 depend on the frames before,
// so frames are taken in order; PrepareFrame, the part that does not, may
// run for several frames at once on other threads.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gif/GIFLossyLZW.h"
#include "gif/GIFQualityPalette.h"
#include "gif/GIFRGBPicture.h"
#include "gif/GIFStableDither.h"
#include "gif/GIFTypes.h"

class TBitmap;
class TGIFStream;
class TPaletteLookup;

// What a quality number means for each step.
struct TQualitySettings {
  int Quality = 0;
  int Colors = 255;        // palette size, at most 255
  int DitherAmplitude = 0; // of TStableDither, in levels
  float Transparency = 0;  // tolerance of FindChange (weighted distance)
  float Lossy = 0;         // tolerance of the lossy LZW (weighted distance)
  double Renewal = 2;      // a frame whose error under the palette exceeds this many times the palette's own renews it
  int SampleStep = 2;      // the histogram takes every n-th pixel of every n-th row
};
TQualitySettings QualitySettingsFor(int quality);

// A frame made ready for the ordered part: its colours and their histogram.
struct TPreparedFrame {
  TRGBPicture Picture;
  std::vector<TColorSample> Samples;
};
TPreparedFrame PrepareFrame(const TBitmap &picture, const TQualitySettings &settings);

class TGIFQualityEncoder {
public:
  explicit TGIFQualityEncoder(int quality);
  explicit TGIFQualityEncoder(const TQualitySettings &settings);
  ~TGIFQualityEncoder();
  TGIFQualityEncoder(const TGIFQualityEncoder &) = delete;
  TGIFQualityEncoder &operator=(const TGIFQualityEncoder &) = delete;

  const TQualitySettings &Settings() const { return FSettings; }

  // The next frame, shown for delay hundredths of a second. Every frame
  // has the size of the first ("Frames of a GIF of the quality path must
  // have one size" otherwise).
  void Append(const TBitmap &picture, int delay);
  void Append(TPreparedFrame frame, int delay);

  // Frames taken, frames written (the others only lengthened the one
  // before), palettes made.
  int FramesIn() const { return FFramesIn; }
  int FramesWritten() const { return int(FFrames.size()); }
  int Palettes() const { return int(FPalettes.size()); }
  // Bytes held for the coded frames.
  size_t HeldBytes() const;

  // "Cannot save empty GIF" before the first frame.
  void SaveToStream(TGIFStream &stream) const;
  void SaveToFile(const std::string &path) const;

  // After every frame taken: what a viewer shows then, as the encoder
  // knows it (red, green, blue, width x height).
  std::function<void(const std::vector<uint8_t> &shown)> OnShown;

private:
  struct TCodedFrame {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    int Delay = 0;
    size_t Palette = 0;
    std::vector<uint8_t> Data;
  };
  void ChoosePalette(const std::vector<TColorSample> &samples);

  TQualitySettings FSettings;
  TStableDither FDither;
  TLossyLZWEncoder FLZW;
  int FWidth = 0, FHeight = 0;
  std::vector<std::vector<TGIFColor>> FPalettes;
  std::unique_ptr<TPaletteLookup> FLookup;
  double FPaletteError = 0; // of the frame that made the current palette
  std::vector<uint8_t> FCanvas;
  std::vector<uint8_t> FIndices, FTargets, FCoded; // of the frame in work
  std::vector<TCodedFrame> FFrames;
  int FFramesIn = 0;
};
