#pragma once
// The choices a person makes for a conversion, as the window lists them,
// what each sets in TConversionSettings, and the log line that names them.
#include <optional>
#include <string>
#include <vector>

#include "output/ConversionSettings.h"
#include "output/SourceVideo.h"

// A caption and the value it stands for.
struct TChoice {
  std::string Caption;
  int Value;
};

// The size list: the design's items (FrameSizeItems(), in their order),
// then "Width 320 (keep shape)" ... "Width 800 (keep shape)" and "Half
// size".
const std::vector<std::string> &SizeListItems();
// Sets the size of the settings from an index of SizeListItems(): the
// design's items as SizeItem, the others as Width or HalfSize.
void SetSizeFromList(TConversionSettings &settings, int index);
// The caption of the size the settings ask for ("Auto - Original",
// "320x240 - qvga", "Width 320 (keep shape)", "Height 300 (keep shape)",
// "Half size").
std::string SizeCaption(const TConversionSettings &settings);

// Frame-rate caps: "Original" (0, the video's own rate), "30 fps" ... "10
// fps".
const std::vector<TChoice> &FrameRateChoices();
// Encoding paths: "Standard" (0, the design's), "High" (90), "Medium" (70),
// "Small" (40).
const std::vector<TChoice> &QualityChoices();
// The index of the choice with this value; nothing when none has it.
std::optional<int> FindChoice(const std::vector<TChoice> &choices, int value);

// One line for the log of a conversion naming its size, frame rate and
// quality: "Size: 320x180 (Width 320 (keep shape)); frame rate: 10 fps (the
// video's 60 fps); quality: Standard". Throws as ConversionPictureSize does.
std::string ConversionSummary(const TConversionSettings &settings, const TSourceVideo &video);
