#include "output/SizeEstimate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

#include "decoder/FFDecode.h"
#include "engine/FFEncode.h"
#include "gif/GIFByteLayout.h"
#include "media/FFLog.h"
#include "output/ConversionOptions.h"
#include "output/GIFConversion.h"
#include "platform/Exception.h"
#include "platform/Format.h"

namespace {

// What a sampled frame costs, in pixels: the output's, converted, and a
// quarter of the video's, decoded (SampleCost). 16 frames of 1280x720 from
// 1280x720 video: what the machine converts in a few tenths of a second on
// two cores.
constexpr int64_t k720pCost = 1280 * 720 + 1280 * 720 / 4;
constexpr int64_t kSamplePixels = 16 * k720pCost;
constexpr int kMinSampleFrames = 8, kMaxSampleFrames = 64;
constexpr int kMaxRuns = 12;
// The quality path's frames depend on what the viewer was already shown, so
// a run that starts cold weighs what a long conversion does only after a
// while: its first frame is repeated until the picture settles (a still
// picture is refined over a few dozen frames), and its next frames warm up
// (the palette and the picture shown come to follow the motion) before the
// frames measured: 48 of them, about two seconds (16 left the palette
// fresher than a long conversion's and missed a fade at quality 40 by 38 %).
// Its runs cost more, so its budget is larger.
constexpr int kSettleRepeats = 16, kQualityWarmUp = 48, kQualityMeasured = 6;
constexpr int64_t kQualitySamplePixels = 144 * k720pCost;
constexpr int kMinQualityRuns = 3;
// Runs that start cold cannot follow what the quality path carries over
// many seconds (how stale its palette is, how far a moving scene has
// loosened), so below the cost of converting 22 s of 1280x720 at 25 fps the
// whole stretch is converted: a few seconds, and the figure is exact.
constexpr int64_t kQualityWholePixels = 550 * k720pCost;
// What a single run of a longer stretch says about the rest is a guess.
constexpr double kSingleRunSpread = 0.25;

// What one run of consecutive frames weighed.
struct TRun {
  int Frames = 0; // of the stretch appended to its GIF
  std::vector<uint8_t> Bytes;
  size_t Size = 0; // of its GIF
  TGIFByteLayout Layout; // of a sample run's GIF (the whole stretch's needs none)
};

// Frames of `micro` microseconds at `rate` frames a second (at least one).
int FramesIn(int64_t micro, double rate) { return std::max(1, int(std::ceil(double(micro) / 1e6 * rate - 1e-6))); }

// The bytes of a run's images that show its frames after the first `skip`
// ones of the GIF's `frames` (settling repeats count as frames), found by
// where each image falls in time (an image may show several frames).
size_t BytesAfter(const TGIFByteLayout &layout, int frames, int skip) {
  int64_t total = 0;
  for (int delay : layout.Delays) total += delay;
  size_t bytes = 0;
  int64_t at = 0;
  for (size_t i = 0; i < layout.Images.size(); i++) {
    // Half a frame early: the delays are whole hundredths.
    if (total > 0 ? 2 * at * frames >= total * (2 * skip - 1) : int(i) >= skip) bytes += layout.Images[i];
    at += layout.Delays[i];
  }
  return bytes;
}

// Converts one run in memory: from `seek` (microseconds into the video; 0
// reads from its start) with the output options of runSettings, `frames`
// frames at most (0: all), the first of them repeated `settle` times more.
// Sample runs go side by side, each reducing on one thread; the whole
// stretch (frames 0) reduces on every core, as a conversion does.
TRun ConvertRun(const std::string &videoFile, const TSourceVideo &video, const TConversionSettings &runSettings,
                int64_t seek, int frames, const TCancelCheck &cancelled, int settle = 0) {
  TSilentLogThread silent;
  TFFEncoder encoder;
  // The events run here: this thread may not be the main one, which may be
  // waiting for it.
  encoder.SetTriggerEventInMainThread(false);
  TFrameOutputAdapter adapter;
  TGIFConversion conversion(adapter);
  conversion.SetSaveToMemory(true);
  conversion.SetReductionThreads(frames == 0 ? 0 : 1);
  conversion.Optimize = runSettings.Optimize;
  conversion.OptimizeColorMap = runSettings.OptimizeColorMap;
  conversion.Quality = runSettings.Quality;
  conversion.SetSettleRepeats(settle);
  conversion.SetStretchLength(StretchLength(runSettings, video));
  conversion.OnFrame = [&](const TBitmap &, int) {
    if (cancelled && cancelled()) throw TEstimateCancelled();
  };
  std::string failure;
  encoder.OnTerminate = [&](TObject *, const TTerminateInfo &info) {
    if (info.ExceptionRaised && failure.empty()) failure = info.ExceptionMessage;
  };

  TInputOptions input;
  if (seek > 0) input.OptionText = " -ss " + SecondsText(seek);
  const int task = encoder.AddTask(videoFile, &input);
  if (task < 0) throw Exception(encoder.LastErrorText());
  TOutputOptions output;
  output.OptionText = ConversionOptionText(runSettings, video);
  if (frames > 0) output.OptionText += " -frames:v " + std::to_string(frames);
  if (encoder.SetOutput(task, adapter.Identity(), &output) < 0) throw Exception(encoder.LastErrorText());
  encoder.StartTask(0);
  if (cancelled && cancelled()) throw TEstimateCancelled();
  if (!failure.empty()) throw Exception(failure);
  TRun run;
  run.Frames = conversion.FrameCount();
  run.Bytes = conversion.TakeSavedBytes();
  run.Size = run.Bytes.size();
  return run;
}

// Where the video's pictures really end, when that is before `statedEnd`
// (some containers state a length well past the last picture, which would
// count frames that never come); statedEnd otherwise.
int64_t PicturesEnd(const std::string &videoFile, int64_t statedEnd) {
  TSilentLogThread silent;
  TFFDecoder decoder;
  decoder.TriggerEventInMainThread = false;
  if (!decoder.LoadFile(videoFile)) return statedEnd;
  const int64_t last = decoder.LastPictureTime();
  if (last == AV_NOPTS_VALUE || last < 0) return statedEnd;
  return std::min(statedEnd, last + FrameDuration(decoder.FrameRate()));
}

} // namespace

std::vector<uint8_t> ConvertInMemory(const std::string &videoFile, const TSourceVideo &video,
                                     const TConversionSettings &settings, const TCancelCheck &cancelled) {
  return ConvertRun(videoFile, video, settings, 0, 0, cancelled).Bytes;
}

int64_t SampleCost(TPictureSize picture, const TSourceVideo &video) {
  return int64_t(picture.Width) * picture.Height + int64_t(video.Width) * video.Height / 4;
}

namespace {

// The plan that converts the whole stretch.
TSamplePlan WholeStretch(int frames) { return TSamplePlan{1, std::max(frames, 0), 0, 0}; }

} // namespace

TSamplePlan PlanSample(int frames, int64_t pixels, int quality) {
  const int budget = int(std::clamp<int64_t>(kSamplePixels / std::max<int64_t>(pixels, 1), kMinSampleFrames,
                                             kMaxSampleFrames));
  if (frames <= budget) return WholeStretch(frames);
  TSamplePlan plan;
  if (quality >= kMinQuality) {
    if (int64_t(frames) * pixels <= kQualityWholePixels) return WholeStretch(frames);
    plan.WarmUp = kQualityWarmUp;
    plan.RunFrames = 1 + kQualityWarmUp + kQualityMeasured;
    plan.Settle = kSettleRepeats;
    plan.Runs = int(std::clamp<int64_t>(kQualitySamplePixels / std::max<int64_t>(pixels, 1) / plan.RunFrames,
                                        kMinQualityRuns, kMaxRuns));
    // A run's frame takes about half the time of a whole conversion's (runs
    // go side by side; measured on 1280x720: 17 ms against 30 ms), a repeat
    // half that again: where the runs would take as long as the whole
    // stretch, the whole stretch is converted.
    if (int64_t(plan.Runs) * (2 * plan.RunFrames + plan.Settle) >= 4 * int64_t(frames))
      return WholeStretch(frames);
    return plan;
  }
  // Many short runs: what a frame weighs changes from shot to shot more
  // than from frame to frame.
  plan.Runs = std::clamp(budget / 2, 2, kMaxRuns);
  plan.RunFrames = std::max(2, budget / plan.Runs);
  return plan;
}

namespace {

// The stretch's end and length (microseconds); throws when it is not known.
std::pair<int64_t, int64_t> StretchOf(const TSourceVideo &video, const TConversionSettings &settings) {
  const int64_t length = StretchLength(settings, video);
  if (length <= 0) throw Exception("The length of the stretch is not known, so its size cannot be estimated");
  return {settings.Start + length, length};
}

} // namespace

TSamplePlan PlanSample(const TSourceVideo &video, const TConversionSettings &settings) {
  TPictureSize picture = ConversionPictureSize(settings, video);
  if (picture.Width <= 0) picture = TPictureSize{video.Width, video.Height};
  const int frames = FramesIn(StretchOf(video, settings).second, ConversionFrameRate(settings, video));
  return PlanSample(frames, SampleCost(picture, video), settings.Quality);
}

TSizeEstimate EstimateGIFSize(const std::string &videoFile, const TSourceVideo &video,
                              const TConversionSettings &settings, const TCancelCheck &cancelled) {
  return EstimateGIFSize(videoFile, video, settings, PlanSample(video, settings), cancelled);
}

TSizeEstimate EstimateGIFSize(const std::string &videoFile, const TSourceVideo &video,
                              const TConversionSettings &settings, const TSamplePlan &plan,
                              const TCancelCheck &cancelled) {
  const std::pair<int64_t, int64_t> stretch = StretchOf(video, settings);
  const int64_t end = stretch.first, length = stretch.second; // (lambdas below use them)
  const double rate = ConversionFrameRate(settings, video);
  TSizeEstimate estimate;
  estimate.Frames = FramesIn(length, rate);

  if (plan.Runs == 1) {
    // The whole stretch, exactly as the conversion runs it.
    const TRun run = ConvertRun(videoFile, video, settings, 0, 0, cancelled);
    estimate.Bytes = int64_t(run.Size);
    estimate.SampledFrames = estimate.Frames = run.Frames;
    estimate.Runs = 1;
    return estimate;
  }

  // Runs from the stretch's start to its end, evenly apart. Each reads from
  // the key frame its seek finds and keeps RunFrames frames at the output's
  // rate; two run side by side.
  const int64_t runLength = int64_t(std::llround(plan.RunFrames / rate * 1e6));
  std::vector<TRun> runs(size_t(plan.Runs));
  std::vector<std::string> failures(size_t(plan.Runs));
  std::atomic<int> next{0};
  std::atomic<bool> stop{false};
  const TCancelCheck stopped = [&] { return stop.load() || (cancelled && cancelled()); };
  const auto work = [&] {
    for (int r = next++; r < plan.Runs && !stopped(); r = next++) {
      TConversionSettings runSettings = settings;
      runSettings.Start = 0;
      runSettings.End = settings.End > settings.Start ? settings.End - settings.Start : 0;
      const int64_t at = settings.Start + (length - runLength) * r / (plan.Runs - 1);
      try {
        TRun &run = runs[size_t(r)];
        run = ConvertRun(videoFile, video, runSettings, at, plan.RunFrames, stopped, plan.Settle);
        if (run.Frames > 0) run.Layout = GIFByteLayout(run.Bytes.data(), run.Bytes.size());
        run.Bytes = {};
      } catch (const std::exception &e) {
        failures[size_t(r)] = e.what();
        stop = true;
      }
    }
  };
  {
    std::jthread helper(work);
    work();
  }
  if (cancelled && cancelled()) throw TEstimateCancelled();
  for (const std::string &failure : failures)
    if (!failure.empty()) throw Exception(failure);
  // A last run cut short met the pictures' end before the stretch's: the
  // frames counted are the ones up to it.
  if (runs.back().Frames < plan.RunFrames) {
    const int64_t picturesEnd = PicturesEnd(videoFile, end);
    if (picturesEnd > settings.Start)
      estimate.Frames = std::min(estimate.Frames, FramesIn(picturesEnd - settings.Start, rate));
  }
  std::erase_if(runs, [](const TRun &run) { return run.Frames == 0; });
  if (runs.empty()) throw Exception("No frame of the stretch could be converted");

  // The first frame is the first run's (with what settling on it added);
  // every other frame weighs the mean of the frames that follow one in the
  // runs after their warm-up.
  size_t followingBytes = 0;
  int followingFrames = 0;
  std::vector<double> runMeans;
  const int skip = plan.Settle + 1 + plan.WarmUp;
  for (const TRun &run : runs) {
    estimate.SampledFrames += run.Frames;
    const int measured = run.Frames - 1 - plan.WarmUp;
    if (measured < 1) continue;
    const size_t bytes = BytesAfter(run.Layout, plan.Settle + run.Frames, skip);
    followingBytes += bytes;
    followingFrames += measured;
    runMeans.push_back(double(bytes) / measured);
  }
  const TRun &front = runs.front();
  const TGIFByteLayout &first = front.Layout;
  const double firstBytes = double(front.Size - BytesAfter(first, plan.Settle + front.Frames, plan.Settle + 1));
  const double following = followingFrames > 0 ? double(followingBytes) / followingFrames : double(first.Images[0]);
  const double bytes = firstBytes + following * (estimate.Frames - 1);
  estimate.Bytes = int64_t(std::llround(bytes));
  estimate.Runs = int(runs.size());
  if (runMeans.size() < 2) {
    estimate.Spread = kSingleRunSpread;
  } else {
    double variance = 0;
    for (double m : runMeans) variance += (m - following) * (m - following);
    variance /= double(runMeans.size() - 1);
    const double standardError = std::sqrt(variance / double(runMeans.size()));
    estimate.Spread = 2 * standardError * (estimate.Frames - 1) / bytes;
  }
  return estimate;
}

std::string EstimateText(const TSizeEstimate &estimate) {
  std::string text = "Estimated size: " + ByteSizeText(estimate.Bytes);
  if (estimate.Exact())
    text += " (exact)";
  else if (estimate.Spread > 0.1)
    text += Format(" (about +-%.0f %%)", estimate.Spread * 100);
  return text;
}
