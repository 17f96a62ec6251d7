#pragma once
// Temporal denoising of the quality path's frames: sensor grain and the
// noise of a compressed video change every pixel a little in every frame,
// and sending those changes costs most of a GIF of a still scene, for
// nothing the eye wants. Each pixel keeps a running mean of its colour;
// a frame's change from that mean is split into its local mean (over the
// 5 x 5 pixels around: light, a fade, a shadow moving) and the rest (fine
// detail that flickers: noise). The mean takes the local part at once and
// the rest only as one of the last few samples, so noise averages out
// while real changes of a region pass through unchanged. A pixel that
// changed by more than the noise level in a channel takes its new colour
// at once (motion, a cut). That noise level is measured in every frame:
// a multiple of the median change of the pixels whose mean is flat around
// them. Only frames whose changes undo those of the frame before (noise
// comes and goes; motion, a pan and a fade go on in one direction) are
// denoised; the others pass as they are. The result is the picture the encoder shows:
// still pixels under noise stay as they are (and cost nothing), and they
// show the mean of the noisy samples, which is closer to each of them than
// any one sample.
//
// Rows are worked out apart from each other (from the frame and the means
// before it), so a frame may be done in bands on several threads and
// gives the same pictures for any number of threads.
#include <cstdint>
#include <vector>

#include "gif/GIFRGBPicture.h"

class TTemporalDenoiser {
public:
  // noise: the largest change (levels, in a channel) taken for noise (0:
  // the frames pass unchanged); frames: samples of the running mean.
  TTemporalDenoiser(int noise, int frames);
  bool Active() const { return FNoise > 0; }

  // Before a frame's rows: the size of the frames (a frame of another size
  // starts afresh) and the threads that will share its rows.
  void Begin(const TRGBPicture &source, int workers);
  // The noise level taken for the frame (levels): a multiple of the typical
  // change of flat pixels, at most the noise given; 0 when the frame is not
  // denoised.
  int Limit() const { return FLimit; }
  // Rows top to bottom-1 of `source`, denoised into the same rows of `out`
  // (both of the frame's size); worker: the thread's number of the band
  // team (0 up to Begin's workers-1), for its scratch rows.
  void Rows(const TRGBPicture &source, int top, int bottom, TRGBPicture &out, int worker);
  // After every row of the frame.
  void End();

private:
  int FNoise, FFrames;
  int FLimit = 0;
  int FWidth = 0, FHeight = 0;
  bool FFirst = true;
  // Per pixel and channel, the running mean in 1/256 levels (the one before
  // the frame, and the one being made), and per pixel the samples in it.
  std::vector<uint16_t> FMean, FNext;
  std::vector<uint8_t> FCount;
  // Green on a grid of every 4th pixel of every 4th row, its last change,
  // and the correlation of the last two changes.
  std::vector<uint8_t> FGrid;
  std::vector<int16_t> FGridChange;
  double FCorrelation = 0;
  // Per worker, the change of every channel and whether the pixel counts
  // for its neighbours' local mean (not when it changed by more than the
  // noise level), their sums over 5 pixels of each row, and those sums
  // over 5 rows for the row in work.
  struct TScratch {
    std::vector<int32_t> Change, Across, Down;
    std::vector<uint8_t> Settled; // per row: every pixel at its mean
  };
  std::vector<TScratch> FScratch;
};
