#include "output/SizeLimit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "output/ConversionOptions.h"
#include "platform/Format.h"

namespace {

constexpr double kMinFrameRate = 10;
constexpr int kMinLimitQuality = 30;
constexpr int kMinWidth = 64;
// Lowering the quality path from 90 to the floor of 30 takes a file to
// about a sixth (measured on natural-looking films: each 20 steps of quality
// about halve it), and by the same factor for each step: the ladder's share
// goes with the file's size, until an estimate says better.
constexpr double kQualityShare = 0.2;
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
  // The bands of the share, from the top: the rate's (0), the quality's (1)
  // and the width's (2), and the lowest share of each.
  int BandOf(double share) const {
    return share > RateShare() ? 0 : share > RateShare() * QualityShare() ? 1 : 2;
  }
  double BandFloor(int band) const {
    return band == 0 ? RateShare() : band == 1 ? RateShare() * QualityShare() : Smallest();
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
    s.Quality = l.MinQuality + int(std::floor((l.Quality - l.MinQuality) * (1 - std::log(share) / std::log(kQualityShare))));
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

namespace {

bool SameSettings(const TConversionSettings &a, const TConversionSettings &b, const TSourceVideo &video) {
  return ConversionOptionText(a, video) == ConversionOptionText(b, video) && a.Quality == b.Quality;
}

// The next share to estimate, aiming at `aim` bytes, from the two nearest
// estimates. Over the limit only: size is taken to go with the share, or,
// when both estimates lie in one band of the ladder, with the power of the
// share that the line through them (in logarithms) shows; a band where size
// hardly changes is left at once, from its floor. Between one that fits and
// one over the limit (bracketed), the line places the next, kept off either
// end, and halfway between them when its last guess fell on the same side
// as the one before: where size bends between them (the ladder's assumed
// shares are rough), the line alone may creep towards one end.
double NextShare(const TLadder &ladder, const TSizeChoice *a, const TSizeChoice &b, bool bracketed, bool halve,
                 double aim) {
  const auto bytes = [](const TSizeChoice &c) { return double(std::max<int64_t>(c.Estimate.Bytes, 1)); };
  if (!a) return b.Share * aim / bytes(b);
  const double x0 = std::log(a->Share), x1 = std::log(b.Share);
  const double y0 = std::log(bytes(*a)), y1 = std::log(bytes(b)), target = std::log(aim);
  if (bracketed) {
    const double t = halve || y1 <= y0 ? 0.5 : std::clamp((target - y0) / (y1 - y0), 0.2, 0.8);
    return std::exp(x0 + t * (x1 - x0));
  }
  const int band = ladder.BandOf(b.Share);
  if (x1 == x0 || ladder.BandOf(a->Share) != band) return b.Share * aim / bytes(b);
  const double power = (y1 - y0) / (x1 - x0);
  if (power < 0.5) return ladder.BandFloor(band);
  return std::exp(x1 + (target - y1) / std::min(power, 2.0));
}

} // namespace

TSizeChoice ChooseForSizeLimit(const std::string &videoFile, const TSourceVideo &video,
                               const TConversionSettings &settings, const TCancelCheck &cancelled) {
  return ChooseForSizeLimit(video, settings, [&](const TConversionSettings &s) {
    return EstimateGIFSize(videoFile, video, s, cancelled);
  });
}

TSizeChoice ChooseForSizeLimit(const TSourceVideo &video, const TConversionSettings &settings,
                               const TSizeEstimator &estimate) {
  const double limit = double(settings.MaxBytes);
  const TLadder ladder = LadderOf(settings, video);
  const double smallest = ladder.Smallest();
  // The largest share estimated to fit, the smallest estimated over, and
  // the over one before it.
  std::optional<TSizeChoice> under, over, overBefore;
  // Whether each of the last two estimates was over the limit.
  bool lastOver = false, overBeforeLast = false;
  const auto tryShare = [&](double share, const TConversionSettings &atShare) {
    TSizeChoice c;
    c.Share = share;
    c.Settings = atShare;
    c.Estimate = estimate(c.Settings);
    overBeforeLast = lastOver;
    lastOver = c.Estimate.Bytes > kHighest * limit;
    if (lastOver) {
      if (!over || share < over->Share) {
        overBefore = over;
        over = c;
      }
    } else if (!under || share > under->Share) {
      under = c;
    }
  };

  tryShare(1, settings);
  for (int i = 1; i < kMaxEstimates && over && !(under && under->Estimate.Bytes >= kGoodEnough * limit); i++) {
    if (!under && over->Share <= smallest) break;
    const TSizeChoice *near = under ? &*under : overBefore ? &*overBefore : nullptr;
    double share = std::clamp(NextShare(ladder, near, *over, under.has_value(), lastOver == overBeforeLast, kAim * limit), smallest, 1.0);
    // The last estimate tells at least whether anything fits.
    if (!under && i == kMaxEstimates - 1) share = smallest;
    // The ladder's steps are whole: a share on the settings of either end
    // would only estimate them again.
    const TConversionSettings next = SettingsAtShare(settings, video, share);
    if (SameSettings(next, over->Settings, video) || (under && SameSettings(next, under->Settings, video))) break;
    tryShare(share, next);
  }
  if (!under)
    throw TNothingFits("Nothing fits in " + ByteSizeText(settings.MaxBytes) + ": the smallest GIF (" +
                       PictureText(over->Settings, video) + " at " +
                       RateText(ConversionFrameRate(over->Settings, video)) + " fps) would weigh about " +
                       ByteSizeText(over->Estimate.Bytes));
  TSizeChoice best = *under;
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
  if (SameSettings(next.Settings, done.Settings, video)) return std::nullopt;
  next.Reason = DescribeChoice(settings, video, next) + " (the first file weighed " + ByteSizeText(writtenBytes) +
                ", under " + Format("%.0f %%", kUsedEnough * 100) + " of the limit)";
  return next;
}
