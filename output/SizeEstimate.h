#pragma once
// The size of the GIF a conversion would write, found before converting: the
// real conversion (engine, frame handlers, the chosen encoding path and
// optimisations) runs on a few short runs of consecutive frames spread over
// the stretch, in memory, and what they weigh is extrapolated to the whole
// stretch. Runs of consecutive frames are what make inter-frame savings
// (cropping, merging, transparency) and scene changes count.
//
//   size = head + first frame + (frames - 1) x (mean weight of a following frame)
//
// The first run starts where the stretch starts, so the first frame is the
// real one; the following frames' mean comes from every run. A stretch short
// enough for the sample budget is converted whole, and the figure is exact.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "output/ConversionOptions.h"
#include "output/ConversionSettings.h"
#include "output/ConversionStatus.h"
#include "output/SourceVideo.h"

struct TSizeEstimate {
  int64_t Bytes = 0;
  // How far the file may lie from Bytes, as a share of it: twice the
  // standard error of the runs' means (0.05: about 5 % either way); 0 when
  // the whole stretch was converted.
  double Spread = 0;
  int Frames = 0;        // frames the conversion will write
  int SampledFrames = 0; // frames the runs converted
  int Runs = 0;
  bool Exact() const { return SampledFrames >= Frames; }
};

// Thrown when the caller's cancel check says so, between frames.
class TEstimateCancelled : public std::runtime_error {
public:
  TEstimateCancelled() : std::runtime_error("The estimate was cancelled") {}
};

// How the sample is laid out for a stretch of `frames` frames that cost
// `pixels` each (SampleCost): runs of RunFrames consecutive frames. The
// budget keeps the cost about the same for every picture size (a 1280x720
// stretch gets 16 frames in 8 runs, a 320x240 one several dozen in 12).
//
// On the quality path a frame leaves unchanged what the viewer already
// shows well enough, a still picture is refined over the frames that
// follow it, and the palette follows the motion: a run that started cold
// would weigh what only a GIF's first frames weigh. There, each run's first
// frame is repeated Settle times first (the picture settles as in a long
// conversion), the WarmUp frames after it bring the palette and the picture
// shown into step with the motion, and only the frames after those are
// measured. Such runs cost several times more, and still miss what builds
// up over many seconds: where they would cost most of what the whole
// stretch does, or the whole stretch costs no more than 22 s of 1280x720,
// the whole stretch is converted.
struct TSamplePlan {
  int Runs = 1;
  int RunFrames = 0;
  int Settle = 0;
  int WarmUp = 0; // frames of a run after the first that are not measured
};
TSamplePlan PlanSample(int frames, int64_t pixels, int quality = kStandardQuality);
// The plan for this video's stretch at these settings.
TSamplePlan PlanSample(const TSourceVideo &video, const TConversionSettings &settings);
// What a frame of the sample costs, in pixels: the picture's, converted,
// and a quarter of the video's, decoded.
int64_t SampleCost(TPictureSize picture, const TSourceVideo &video);

using TCancelCheck = std::function<bool()>;

// Estimates the GIF that converting videoFile with these settings writes.
// Runs the engine in the calling thread (each run with an engine of its
// own, so estimates and conversions can run side by side). Throws Exception
// when the settings are refused or the video cannot be converted, and
// TEstimateCancelled as soon as `cancelled` answers true.
TSizeEstimate EstimateGIFSize(const std::string &videoFile, const TSourceVideo &video,
                              const TConversionSettings &settings, const TCancelCheck &cancelled = {});
// The same with a plan of the caller's (a sample where the plan would
// convert the whole stretch, to see how near sampling lands).
TSizeEstimate EstimateGIFSize(const std::string &videoFile, const TSourceVideo &video,
                              const TConversionSettings &settings, const TSamplePlan &plan,
                              const TCancelCheck &cancelled = {});

// The GIF the conversion with these settings writes, made in memory (the
// engine runs in the calling thread). Throws as EstimateGIFSize does.
std::vector<uint8_t> ConvertInMemory(const std::string &videoFile, const TSourceVideo &video,
                                     const TConversionSettings &settings, const TCancelCheck &cancelled = {});

// "Estimated size: 12.3 MB", with "(about +-8 %)" when it is less sure
// than that, or "(exact)" when the whole stretch was converted.
std::string EstimateText(const TSizeEstimate &estimate);
