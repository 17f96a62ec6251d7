#pragma once
// The quality path: true-colour frames of one size become a small, clean
// animated GIF.
//   0. Grain and coding noise are averaged out of frames where they come
//      and go (TTemporalDenoiser); the rest works on the denoised pictures.
//   1. A palette of up to 255 colours (BuildQualityPalette) is kept while
//      it can show the frames well enough; index 255 (or the one after the
//      colours) is the transparent slot. When the error that would remain
//      with it (for each pixel, the smaller of the error shown now and the
//      error of the palette's nearest colour) is too large, a new palette
//      is made from the frame's pixels weighted by how badly they are shown
//      now (TColorHistogram::AddErrors): at a scene change that is the new
//      scene, in a still scene the colours the last palette missed, so a
//      still picture grows sharper over a few frames.
//   2. Every frame is mapped with ordered dithering (TStableDither through a
//      TPaletteLookup), so unchanged pixels map to unchanged indices.
//   3. Pixels that the viewer already shows well enough stay transparent,
//      and the frame is cut to the rectangle of its changes (FindChange); a
//      frame that changes nothing adds its delay to the frame before. Below
//      quality 60, scattered single changes of a calm scene stay as shown
//      too (KeepGatheredChanges).
//   4. The frame is coded with lossy LZW (TLossyLZWEncoder), and what it
//      now shows is drawn onto the encoder's canvas.
// The quality number (1 to 100) sets the tolerances of steps 2 to 4: higher
// looks better and weighs more. A moving scene (or a grainy one) shown
// better than the quality's target PSNR is loosened until it is not.
//
// Frames are kept as coded image data, so memory is about the file's size
// plus a few full-size pictures. Steps 1 to 4 depend on the frames before,
// so frames are taken in order; the per-pixel work inside a frame (the
// colours of a bitmap, the error left by the palette, mapping and finding
// the changes) runs in bands of rows on a TGIFBandTeam, and gives the same
// file for any number of threads. While the palette stays, rows whose
// source is exactly as before are not mapped again, and such pixels stay
// as shown.
//
// With SetOverlap, step 4 (coding, one thread's work) runs on a thread of
// its own while the next frame is taken: its colours, its denoising and
// its mapping with the palette in use (done again when the frame renews
// the palette) need nothing of what the coded frame shows. The file is the
// same.
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gif/GIFLossyLZW.h"
#include "gif/GIFQualityPalette.h"
#include "gif/GIFRGBPicture.h"
#include "gif/GIFStableDither.h"
#include "gif/GIFTemporalDenoise.h"
#include "gif/GIFTypes.h"

class TBitmap;
class TGIFBandTeam;
class TGIFStream;
class TPaletteLookup;
struct TFrameChange;

// What a quality number means for each step.
struct TQualitySettings {
  int Quality = 0;
  int Colors = 255;        // palette size, at most 255
  // Palette size after a frame of a moving scene (at least half of its
  // pixels moved by 2 levels or more: camera motion, noise, a rendered
  // scene), where the eye follows detail less.
  int MovingColors = 255;
  int DitherAmplitude = 0; // of TStableDither, in levels
  // Tolerances of FindChange (weighted distance) for pixels whose source
  // changes and for still ones (see TChangeTolerance); still pixels take
  // MovingStillTransparency after a frame of a moving scene.
  float Transparency = 0, StillTransparency = 0, StillRelative = 0;
  float MovingStillTransparency = 0;
  // Tolerance of the lossy LZW (weighted distance, and in a frame of a
  // moving scene, for pixels that moved far, also a share of the pixel's
  // own error; still pixels then keep what that left on them).
  float Lossy = 0, LossyRelative = 0;
  float StillLossy = 0; // for pixels that stand still
  // The palette is renewed when the mean weighted squared error that would
  // remain with it exceeds RenewalFloor, at most every RenewalGap frames
  // unless new content brings an error above four times the floor.
  double RenewalFloor = 0;
  int RenewalGap = 1;
  int SampleStep = 2;      // errors are measured on every n-th pixel (at least) of every n-th row
  // Temporal denoising (TTemporalDenoiser): the largest change in a
  // channel taken for noise (0: none) and the samples of a pixel's mean.
  int DenoiseLevels = 0, DenoiseFrames = 1;
  // In a calm scene, pixels whose source changed a little (by less than
  // 6 levels: the coding noise of a still picture) need this much more
  // (weighted distance) before they are sent again, when it is more than
  // Transparency.
  float CalmNearTransparency = 0;
  // A scene shown better than TargetPSNR (dB) against its frames as they
  // came is loosened by up to MostLoosening times, until it is not: a
  // moving scene's palettes hold that many times fewer colours, a calm
  // grainy scene's pixels that moved a little need that many times
  // Transparency before they are sent again. 0: no target.
  float TargetPSNR = 0, MostLoosening = 1;
  // In a calm scene without grain, pixels whose source moved far need this
  // much better a colour (weighted distance) before they are sent, when it
  // is more than Transparency.
  float CalmFarTransparency = 0;
  // In a calm scene, a changed pixel with fewer than this many changed
  // pixels in the 5 x 5 around stays as shown (0: every one is sent).
  int LonelyChanges = 0;
};
TQualitySettings QualitySettingsFor(int quality);

// A frame made ready for the ordered part: its colours.
struct TPreparedFrame {
  TRGBPicture Picture;
};

class TGIFQualityEncoder {
public:
  // threads: threads that share a frame's per-pixel work, the caller's
  // included (0: one per processor core).
  explicit TGIFQualityEncoder(int quality, int threads = 1);
  explicit TGIFQualityEncoder(const TQualitySettings &settings, int threads = 1);
  ~TGIFQualityEncoder();
  TGIFQualityEncoder(const TGIFQualityEncoder &) = delete;
  TGIFQualityEncoder &operator=(const TGIFQualityEncoder &) = delete;

  const TQualitySettings &Settings() const { return FSettings; }

  // Append may return while its frame is still being coded (see above);
  // what follows about a frame taken (OnShown, the counts, HeldBytes) then
  // comes during the next Append or Flush. Changes of fewer than
  // leastPixels pixels cost less coded at once. Set before the first frame.
  static constexpr int64_t kOverlapPixels = 65536;
  void SetOverlap(bool overlap, int64_t leastPixels = kOverlapPixels) {
    FOverlap = overlap;
    FOverlapPixels = leastPixels;
  }
  // Waits for the last frame's coding and finishes with it: draws it on the
  // canvas, then what follows a frame.
  void Flush();

  // The next frame, shown for delay hundredths of a second. Every frame
  // has the size of the first ("Frames of a GIF of the quality path must
  // have one size" otherwise).
  void Append(const TBitmap &picture, int delay);
  void Append(TPreparedFrame frame, int delay);

  // Frames taken, frames written (the others only lengthened the one
  // before), palettes held (those frames were written with, and the one in
  // use).
  int FramesIn() const { return FFramesIn; }
  int FramesWritten() const { return int(FFrames.size()); }
  int Palettes() const { return int(FPalettes.size()); }
  // Bytes held for the coded frames and palettes.
  size_t HeldBytes() const { return FHeldBytes; }

  // "Cannot save empty GIF" before the first frame. (Flushes first.)
  void SaveToStream(TGIFStream &stream);
  void SaveToFile(const std::string &path);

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
  // A frame taken whose coding may still run, and what is left to do for
  // it then (Flush).
  struct TPending {
    TRGBPicture Picture;
    bool Renewed = false; // its palette was new
    double Before = 0;    // the error shown before it, when it was
    // What it changes (its indices as coded once coded), and its coding.
    std::unique_ptr<TFrameChange> Change;
    std::future<void> Coding;
  };
  // Maps rows top to bottom-1 of the picture, except rows exactly as in
  // `before` (when given), whose indices and targets stay.
  void MapBand(const TRGBPicture &picture, const TRGBPicture *before, int top, int bottom, int worker);
  // Step 4 for the change of a frame mapped with palette paletteIndex, up
  // to the drawing (Flush).
  void Code(TLossyLZWInput input, TFrameChange &change, size_t paletteIndex, int delay);
  // Runs bands of the work that needs nothing of the coded frames: on the
  // team, or on this thread alone while a frame is being coded.
  void RunBeside(int count, const std::function<void(int band, int worker)> &band);
  // After a frame: loosens a moving or grainy scene shown better than
  // TargetPSNR, or tightens it again.
  void UpdateLoosening(const TRGBPicture &picture);
  // The frame is denoised against grain (a noise level above a clean
  // picture's).
  bool Grainy() const;
  // Renews the palette when the frame needs it.
  void ChoosePalette(const TRGBPicture &picture);
  // The mean weighted squared error that would remain with the current
  // palette, over every FStep-th pixel of every FStep-th row.
  double RemainingError(const TRGBPicture &picture);
  // The weighted squared error of the canvas against the picture over the
  // same pixels.
  double ShownError(const TRGBPicture &picture) const;
  // The lookup of the current palette for a thread of the team.
  TPaletteLookup &LookupFor(int worker);
  int Bands() const;
  // Shares jobs out over the team.
  TParallelFor OnTeam();

  TQualitySettings FSettings;
  TStableDither FDither;
  TTemporalDenoiser FDenoiser;
  // Where frames are denoised: the frame's and the frame before's pixels as
  // they came, and a buffer for the next denoised picture.
  std::vector<uint8_t> FRaw, FRawPrevious, FRecycled;
  TLossyLZWEncoder FLZW;
  int FWidth = 0, FHeight = 0;
  int FStep = 1; // of the pixels the errors are measured on
  // Half the pixels of the last frame or more moved (see TQualitySettings).
  bool FMovingScene = false;
  // How far the tolerances of a moving scene are loosened (1: not at all).
  float FLoosening = 1;
  std::vector<std::vector<TGIFColor>> FPalettes;
  TColorHistogram FHistogram{6}; // of the frame a palette is made for
  // Per band of rows, RemainingError's sums and the palette (the number
  // of palettes made) they are for; -1 once the canvas changed there.
  struct TBandError {
    int64_t Sum = 0, Count = 0;
    long Palette = -1;
  };
  std::vector<TBandError> FBandErrors;
  std::unique_ptr<TGIFBandTeam> FTeam;
  // A lookup of the current palette for each thread of the team (made on
  // that thread's first band after a renewal), and the palettes made so far
  // (a lookup of another number is out of date).
  std::vector<std::unique_ptr<TPaletteLookup>> FLookups;
  std::vector<long> FLookupMade;
  long FPalettesMade = 0;
  int FSinceRenewal = 0;  // frames since the palette was made
  double FRenewedAt = 0;  // the error that made it (0 for the first)
  bool FStalled = false;  // the last palette improved the picture too little
  int FRefinements = 0;   // palettes since the content last grew
  std::vector<uint8_t> FCanvas;
  TRGBPicture FPrevious; // the frame before's picture
  // Of the frame in work (indices and targets stay from the frame before
  // for rows that are not mapped again).
  std::vector<uint8_t> FIndices, FTargets, FChanged, FMoving, FCoded;
  std::vector<uint8_t> FKept; // the changes KeepGatheredChanges keeps
  std::vector<TCodedFrame> FFrames;
  int FFramesIn = 0;
  size_t FHeldBytes = 0; // as of the last frame settled
  int FNoiseLimit = 0;   // the denoiser's for the frame in work
  bool FOverlap = false;
  int64_t FOverlapPixels = kOverlapPixels;
  std::optional<TPending> FPending; // last: its coding uses the rest
};
