#pragma once
// Fitting a conversion under a size limit (TConversionSettings::MaxBytes).
//
// The settings are lowered in this order, each only as far as needed and
// the next one only when the one before has reached its floor, so that the
// picture stays as large as anything that fits allows:
//   1. the frame rate, from the video's (or the chosen cap) down to 10 a second;
//   2. the quality of the quality path, down to 30 (the Standard path has
//      no quality to lower);
//   3. the picture's width (the height follows the video's shape), down to
//      64 pixels.
// One number, the share of the full-settings size aimed at, walks that
// ladder: size goes about with the frame rate, with the square of the
// width, and by a like factor for each step of quality. Estimates
// (SizeEstimate.h) find the share that lands a little under the limit: a
// search that learns how size follows the share from the estimates
// themselves and closes in between one that fits and one over the limit.
// The front end converts with it and, when the file is still over the
// limit, converts once more one step smaller (OneStepSmaller)
// from what the file really weighed; when it is well under the limit, once
// more one step larger (OneStepLarger), keeping the larger file only when it
// fits. A file over the limit is never kept.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "output/ConversionChoices.h"
#include "output/SizeEstimate.h"
#include "platform/Exception.h"

// The window's "Max size" list: "None" (0), then "5 MB" ... "50 MB" (the
// value in MB of 1000000 bytes).
const std::vector<TChoice> &MaxSizeChoices();

struct TSizeChoice {
  TConversionSettings Settings;
  TSizeEstimate Estimate;  // of Settings; Bytes 0 when none was made
  double Share = 1;        // of the full settings' size aimed at (1: nothing lowered)
  std::string Reason;      // what was chosen and why, for the log and the status line
};

// Even the smallest settings do not fit: the message says the limit and
// what the smallest GIF would weigh.
class TNothingFits : public Exception {
public:
  using Exception::Exception;
};

// The settings of the ladder at a share of the full size (1: settings as
// given; the floors below the smallest share).
TConversionSettings SettingsAtShare(const TConversionSettings &settings, const TSourceVideo &video, double share);

// The largest settings whose estimate fits settings.MaxBytes. Throws
// TNothingFits, and what EstimateGIFSize throws.
TSizeChoice ChooseForSizeLimit(const std::string &videoFile, const TSourceVideo &video,
                               const TConversionSettings &settings, const TCancelCheck &cancelled = {});
// The same search over any estimator of a setting's size (at most six calls).
using TSizeEstimator = std::function<TSizeEstimate(const TConversionSettings &)>;
TSizeChoice ChooseForSizeLimit(const TSourceVideo &video, const TConversionSettings &settings,
                               const TSizeEstimator &estimate);

// The settings for a second conversion after `done` wrote writtenBytes,
// over the limit: the share lowered by what the file weighed over its aim.
// Throws TNothingFits when done was already the smallest.
TSizeChoice OneStepSmaller(const TSourceVideo &video, const TConversionSettings &settings, const TSizeChoice &done,
                           int64_t writtenBytes);

// The settings for a second conversion after `done` wrote writtenBytes,
// under 85 % of the limit while the settings were lowered: the share raised
// by what the file weighed under its aim (at most the full settings). None
// when the file used enough of the limit, nothing was lowered, or the
// larger share gives the same settings.
std::optional<TSizeChoice> OneStepLarger(const TSourceVideo &video, const TConversionSettings &settings,
                                         const TSizeChoice &done, int64_t writtenBytes);

// Where the larger second conversion of `first` writes: beside it, under a
// name of its own.
std::string LargerTryFileName(const std::string &first);
// After the larger second conversion (`larger`, whose run was stopped or
// not): its file takes the first's place when the run went to the end and
// the file fits settings.MaxBytes, and the answer is true; otherwise it is
// removed and the first stays.
bool KeepTheLargerIfItFits(const TWrittenGIF &first, const TWrittenGIF &larger, bool stopped,
                           const TConversionSettings &settings);

// "Max size 10.0 MB: frame rate 12 fps (of 30), picture 960x540 (of
// 1280x720), estimated 9.4 MB", for the log.
std::string DescribeChoice(const TConversionSettings &full, const TSourceVideo &video, const TSizeChoice &choice);
// The same briefly, for the status line: "Estimated size: 9.4 MB at 12 fps,
// 960x540".
std::string ChoiceStatusText(const TConversionSettings &full, const TSourceVideo &video, const TSizeChoice &choice);
