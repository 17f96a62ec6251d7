#include "output/SizeLimit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "output/ConversionOptions.h"
#include "platform/Format.h"

namespace {

constexpr double kMinFrameRate = 10;
constexpr int kMinLimitQuality = 30;
constexpr int kMinWidth = 64;
// Lowering the quality path from its quality to the floor is taken to
// halve the file, until an estimate says better.
constexpr double kQualityShare = 0.5;
// The estimate aimed at, and the band an estimate is accepted in: a little
// under the limit, since the file may come out a few per cent off.
constexpr double kAim = 0.92, kHighest = 0.97, kGoodEnough = 0.87;
// A file under this share of the limit is converted once more, larger.
constexpr double kUsedEnough = 0.85;
constexpr int kMaxEstimates = 6;

struct TLadder {
  double Rate = 0, MinRate = 0;
  int Quality = 0, MinQuality = 0;
  int Width = 0, MinWidth = 0;
  double RateShare() const { return MinRate / Rate; }
  double QualityShare() const { return Quality > MinQuality ? kQualityShare : 1; }
  double Smallest() const {
    const double w = double(MinWidth) / Width;
    return RateShare() * QualityShare() * w * w;
  }
};

TLadder LadderOf(const TConversionSettings &settings, const TSourceVideo &video) {
  TLadder l;
  l.Rate = ConversionFrameRate(settings, video);
  l.MinRate = std::min(l.Rate, kMinFrameRate);
  l.Quality = settings.Quality;
  l.MinQuality = settings.Quality >= kMinQuality ? std::min(settings.Quality, kMinLimitQuality) : settings.Quality;
  const TPictureSize picture = ConversionPictureSize(settings, video);
  l.Width = picture.Width > 0 ? picture.Width : DisplayWidth(video);
  l.MinWidth = std::min(l.Width, kMinWidth);
  return l;
}

std::string PictureText(const TConversionSettings &settings, const TSourceVideo &video) {
  const TPictureSize p = ConversionPictureSize(settings, video);
  return p.Width > 0 ? Format("%dx%d", p.Width, p.Height) : Format("%dx%d", video.Width, video.Height);
}

} // namespace

const std::vector<TChoice> &MaxSizeChoices() {
  static const std::vector<TChoice> choices = {{"None", 0},   {"5 MB", 5},   {"8 MB", 8},  {"10 MB", 10},
                                               {"15 MB", 15}, {"25 MB", 25}, {"50 MB", 50}};
  return choices;
}

TConversionSettings SettingsAtShare(const TConversionSettings &settings, const TSourceVideo &video, double share) {
  const TLadder l = LadderOf(settings, video);
  TConversionSettings s = settings;
  if (share >= 1) return s;
  if (share >= l.RateShare()) {
    s.MaxFrameRate = std::floor(l.Rate * share * 100) / 100;
    return s;
  }
  s.MaxFrameRate = l.MinRate;
  share /= l.RateShare();
  if (share >= l.QualityShare()) {
    s.Quality = l.MinQuality + int(std::floor((l.Quality - l.MinQuality) * (share - kQualityShare) / (1 - kQualityShare)));
    return s;
  }
  s.Quality = l.MinQuality;
  share /= l.QualityShare();
  const int width = std::max(l.MinWidth, int(l.Width * std::sqrt(std::max(share, 0.0))) & ~1);
  if (width < l.Width) {
    s.SizeItem = 0;
    s.HalfSize = false;
    s.Width = width;
    s.Height = 0;
  }
  return s;
}

namespace {

// What the choice lowered: "frame rate 12 fps (of 30)" ..., or briefly
// "12 fps" ...
std::vector<std::string> Changes(const TConversionSettings &full, const TSourceVideo &video,
                                 const TSizeChoice &choice, bool brief) {
  std::vector<std::string> changes;
  const double rate = ConversionFrameRate(full, video), chosenRate = ConversionFrameRate(choice.Settings, video);
  if (chosenRate < rate)
    changes.push_back(brief ? RateText(chosenRate) + " fps"
                            : "frame rate " + RateText(chosenRate) + " fps (of " + RateText(rate) + ")");
  if (choice.Settings.Quality != full.Quality)
    changes.push_back(brief ? Format("quality %d", choice.Settings.Quality)
                            : Format("quality %d (of %d)", choice.Settings.Quality, full.Quality));
  const std::string picture = PictureText(full, video), chosenPicture = PictureText(choice.Settings, video);
  if (chosenPicture != picture)
    changes.push_back(brief ? chosenPicture : "picture " + chosenPicture + " (of " + picture + ")");
  return changes;
}

std::string Joined(const std::vector<std::string> &parts) {
  std::string text;
  for (size_t i = 0; i < parts.size(); i++) text += (i ? ", " : "") + parts[i];
  return text;
}

} // namespace

std::string DescribeChoice(const TConversionSettings &full, const TSourceVideo &video, const TSizeChoice &choice) {
  const std::vector<std::string> changes = Changes(full, video, choice, false);
  std::string text = "Max size " + ByteSizeText(full.MaxBytes) + ": ";
  text += changes.empty() ? "the chosen settings fit" : Joined(changes);
  if (choice.Estimate.Bytes > 0) text += ", estimated " + ByteSizeText(choice.Estimate.Bytes);
  return text;
}

std::string ChoiceStatusText(const TConversionSettings &full, const TSourceVideo &video, const TSizeChoice &choice) {
  const std::vector<std::string> changes = Changes(full, video, choice, true);
  return EstimateText(choice.Estimate) + (changes.empty() ? "" : " at " + Joined(changes));
}

TSizeChoice ChooseForSizeLimit(const std::string &videoFile, const TSourceVideo &video,
                               const TConversionSettings &settings, const TCancelCheck &cancelled) {
  const double limit = double(settings.MaxBytes);
  TSizeChoice best;
  best.Share = 0;
  const auto tryShare = [&](double share) {
    TSizeChoice c;
    c.Share = share;
    c.Settings = SettingsAtShare(settings, video, share);
    c.Estimate = EstimateGIFSize(videoFile, video, c.Settings, cancelled);
    if (c.Estimate.Bytes <= kHighest * limit && c.Share > best.Share) best = c;
    return c;
  };

  TSizeChoice last = tryShare(1);
  if (best.Share < 1) {
    const double smallest = LadderOf(settings, video).Smallest();
    // Size goes about with the share: each estimate corrects the aim.
    double share = 1;
    for (int i = 1; i < kMaxEstimates; i++) {
      const double next = std::clamp(share * kAim * limit / double(std::max<int64_t>(last.Estimate.Bytes, 1)),
                                     smallest, 1.0);
      if (best.Share > 0 && (best.Estimate.Bytes >= kGoodEnough * limit || next <= best.Share)) break;
      if (next == share) break;
      share = next;
      last = tryShare(share);
      if (best.Share == 0 && share <= smallest) break;
    }
    if (best.Share == 0)
      throw TNothingFits("Nothing fits in " + ByteSizeText(settings.MaxBytes) + ": the smallest GIF (" +
                         PictureText(last.Settings, video) + " at " +
                         RateText(ConversionFrameRate(last.Settings, video)) + " fps) would weigh about " +
                         ByteSizeText(last.Estimate.Bytes));
  }
  best.Reason = DescribeChoice(settings, video, best);
  return best;
}

TSizeChoice OneStepSmaller(const TSourceVideo &video, const TConversionSettings &settings, const TSizeChoice &done,
                           int64_t writtenBytes) {
  const double smallest = LadderOf(settings, video).Smallest();
  if (done.Share <= smallest * 1.0001)
    throw TNothingFits("Nothing fits in " + ByteSizeText(settings.MaxBytes) + ": the smallest settings gave " +
                       ByteSizeText(writtenBytes));
  TSizeChoice next;
  next.Share = std::max(smallest, std::min(done.Share * kAim * double(settings.MaxBytes) / double(writtenBytes),
                                           done.Share * kAim));
  next.Settings = SettingsAtShare(settings, video, next.Share);
  next.Reason = DescribeChoice(settings, video, next) + " (the first file weighed " + ByteSizeText(writtenBytes) +
                ", over the limit)";
  return next;
}

std::string LargerTryFileName(const std::string &first) { return first + ".larger.gif"; }

bool KeepTheLargerIfItFits(const TWrittenGIF &first, const TWrittenGIF &larger, bool stopped,
                           const TConversionSettings &settings) {
  // A stopped run wrote only part of the stretch: the first stays.
  if (!stopped && larger.Bytes >= 0 && larger.Bytes <= settings.MaxBytes &&
      std::rename(larger.FileName.c_str(), first.FileName.c_str()) == 0)
    return true;
  std::remove(larger.FileName.c_str());
  return false;
}

std::optional<TSizeChoice> OneStepLarger(const TSourceVideo &video, const TConversionSettings &settings,
                                         const TSizeChoice &done, int64_t writtenBytes) {
  const double limit = double(settings.MaxBytes);
  if (done.Share >= 1 || writtenBytes <= 0 || double(writtenBytes) >= kUsedEnough * limit) return std::nullopt;
  TSizeChoice next;
  next.Share = std::min(1.0, done.Share * kAim * limit / double(writtenBytes));
  next.Settings = SettingsAtShare(settings, video, next.Share);
  // The ladder's steps are whole: a share that lands on the same settings
  // would only write the same file again.
  if (ConversionOptionText(next.Settings, video) == ConversionOptionText(done.Settings, video) &&
      next.Settings.Quality == done.Settings.Quality)
    return std::nullopt;
  next.Reason = DescribeChoice(settings, video, next) + " (the first file weighed " + ByteSizeText(writtenBytes) +
                ", under " + Format("%.0f %%", kUsedEnough * 100) + " of the limit)";
  return next;
}
