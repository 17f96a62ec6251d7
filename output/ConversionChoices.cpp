/*
 * Builds the window's size, frame-rate and quality lists and maps between list positions and
 * TConversionSettings. The size list appends shape-keeping entries after FrameSizeItems(), so
 * SetSizeFromList splits an index at the count of design items. ConversionSummary joins the size,
 * rate and quality captions into one log line.
 */
#include "output/ConversionChoices.h"

#include "output/ConversionOptions.h"
#include "platform/Format.h"

namespace {

// The shape-keeping entries after the design's items: widths, then half
// size (0).
constexpr int kShapeKeepingWidths[] = {320, 480, 640, 800, 0};

// A width of 0 stands for the half-size entry, so its settings carry HalfSize instead of a width.
TConversionSettings ShapeKeeping(int width) {
  TConversionSettings settings;
  settings.Width = width;
  settings.HalfSize = width == 0;
  return settings;
}

} // namespace

// Width is checked before Height and both before HalfSize, the order ConversionPictureSize uses;
// with none set the design item's caption is given, item 0 when SizeItem is out of range.
std::string SizeCaption(const TConversionSettings &settings) {
  if (settings.Width > 0) return Format("Width %d (keep shape)", settings.Width);
  if (settings.Height > 0) return Format("Height %d (keep shape)", settings.Height);
  if (settings.HalfSize) return "Half size";
  const std::vector<std::string> &items = FrameSizeItems();
  return items[settings.SizeItem > 0 && size_t(settings.SizeItem) < items.size() ? size_t(settings.SizeItem) : 0];
}

const std::vector<std::string> &SizeListItems() {
  // Built once on first use, with the shape-keeping captions taken from SizeCaption so the list
  // and the captions always agree.
  static const std::vector<std::string> items = [] {
    std::vector<std::string> list = FrameSizeItems();
    for (const int width : kShapeKeepingWidths) list.push_back(SizeCaption(ShapeKeeping(width)));
    return list;
  }();
  return items;
}

void SetSizeFromList(TConversionSettings &settings, int index) {
  const int designItems = int(FrameSizeItems().size());
  // An index past the design items leaves SizeItem 0, which ConversionPictureSize ignores once
  // Width or HalfSize is set.
  settings.SizeItem = index >= 0 && index < designItems ? index : 0;
  settings.Width = settings.Height = 0;
  settings.HalfSize = false;
  // With the 29 design items, index 31 gives 2 and width 640, and index 33 gives 4 and HalfSize; a
  // negative or larger index sets nothing, keeping the source's own size.
  const int shapeKeeping = index - designItems;
  if (shapeKeeping >= 0 && size_t(shapeKeeping) < std::size(kShapeKeepingWidths)) {
    const TConversionSettings chosen = ShapeKeeping(kShapeKeepingWidths[shapeKeeping]);
    settings.Width = chosen.Width;
    settings.HalfSize = chosen.HalfSize;
  }
}

const std::vector<TChoice> &FrameRateChoices() {
  static const std::vector<TChoice> choices = {{"Original", 0}, {"30 fps", 30}, {"25 fps", 25},
                                               {"20 fps", 20},  {"15 fps", 15}, {"10 fps", 10}};
  return choices;
}

const std::vector<TChoice> &QualityChoices() {
  static const std::vector<TChoice> choices = {
      {"Standard", kStandardQuality}, {"High", 90}, {"Medium", 70}, {"Small", 40}};
  return choices;
}

std::optional<int> FindChoice(const std::vector<TChoice> &choices, int value) {
  for (size_t i = 0; i < choices.size(); i++)
    if (choices[i].Value == value) return int(i);
  return std::nullopt;
}

std::string ConversionSummary(const TConversionSettings &settings, const TSourceVideo &video) {
  const TPictureSize size = ConversionPictureSize(settings, video);
  // A 0 x 0 size keeps the video's, so its stored width and height are shown instead.
  const TPictureSize shown = size.Width > 0 ? size : TPictureSize{video.Width, video.Height};
  const std::string rate = RateText(ConversionFrameRate(settings, video));
  std::string rateNote;
  if (FrameRateCapped(settings, video))
    rateNote = KnownRatio(video.FrameRate) ? "the video's " + RateText(av_q2d(video.FrameRate)) + " fps" : "capped";
  else
    rateNote = settings.MaxFrameRate > 0 ? "the video's own, within the cap of " + RateText(settings.MaxFrameRate)
                                         : "the video's own";
  // A quality without its own choice is shown as the bare number.
  const std::optional<int> quality = FindChoice(QualityChoices(), settings.Quality);
  return Format("Size: %dx%d (%s); frame rate: %s fps (%s); quality: %s", shown.Width, shown.Height,
                SizeCaption(settings).c_str(), rate.c_str(), rateNote.c_str(),
                quality ? QualityChoices()[size_t(*quality)].Caption.c_str()
                        : std::to_string(settings.Quality).c_str());
}
