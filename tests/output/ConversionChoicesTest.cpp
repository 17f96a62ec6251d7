// The choices of a conversion as the window lists them, and the log line
// that names them.
#include <gtest/gtest.h>

#include "output/ConversionChoices.h"
#include "output/ConversionOptions.h"
#include "platform/Exception.h"

// The list is the frame size items unchanged, then five added entries. SetSizeFromList maps an
// index in the first part to SizeItem. The next four indices map to Width 320, 480, 640 and 800
// with SizeItem 0, and the fifth maps to HalfSize. Any other index, past the end or -1, leaves
// every field at its default.
TEST(ConversionChoices, TheSizeListKeepsTheDesignsItemsThenKeepsTheShape) {
  const std::vector<std::string> &list = SizeListItems();
  const std::vector<std::string> &design = FrameSizeItems();
  ASSERT_EQ(list.size(), design.size() + 5);
  EXPECT_TRUE(std::equal(design.begin(), design.end(), list.begin()));
  const std::vector<std::string> added(list.begin() + long(design.size()), list.end());
  EXPECT_EQ(added, (std::vector<std::string>{"Width 320 (keep shape)", "Width 480 (keep shape)",
                                             "Width 640 (keep shape)", "Width 800 (keep shape)", "Half size"}));

  // One row per list index: the SizeItem, Width and HalfSize expected after choosing it.
  struct Case {
    int Index;
    int SizeItem, Width;
    bool Half;
  };
  const int first = int(design.size());
  // For example, first + 3 is the fourth added entry, "Width 800 (keep shape)", so SizeItem is 0
  // and Width is 800. first + 5 and -1 lie outside the list, so everything stays zero or false.
  const Case cases[] = {{0, 0, 0, false},          {3, 3, 0, false},          {first - 1, first - 1, 0, false},
                        {first, 0, 320, false},    {first + 3, 0, 800, false}, {first + 4, 0, 0, true},
                        {first + 5, 0, 0, false},  {-1, 0, 0, false}};
  for (const Case &c : cases) {
    // Whatever the settings held before, the list's choice replaces it.
    TConversionSettings s;
    // These are non-default values, so each check proves a field was overwritten rather than left
    // alone. Height is expected back at 0 in every case.
    s.SizeItem = 7;
    s.Height = 100;
    s.Width = 50;
    s.HalfSize = true;
    SetSizeFromList(s, c.Index);
    EXPECT_EQ(s.SizeItem, c.SizeItem) << c.Index;
    EXPECT_EQ(s.Width, c.Width) << c.Index;
    EXPECT_EQ(s.Height, 0) << c.Index;
    EXPECT_EQ(s.HalfSize, c.Half) << c.Index;
    // Only indices inside the list have a caption. SizeCaption must give back the very text the
    // list shows, so the mapping holds both ways.
    if (c.Index >= 0 && c.Index < int(list.size())) EXPECT_EQ(SizeCaption(s), list[size_t(c.Index)]);
  }
}

TEST(ConversionChoices, RatesAndQualitiesByValue) {
  ASSERT_EQ(FrameRateChoices().size(), 6u);
  EXPECT_EQ(FrameRateChoices()[0].Caption, "Original");
  EXPECT_EQ(FrameRateChoices()[0].Value, 0);
  // FindChoice gives the index of the choice holding that value, or nullopt when no choice holds
  // it, as for 12.
  EXPECT_EQ(FindChoice(FrameRateChoices(), 15), 4);
  EXPECT_EQ(FindChoice(FrameRateChoices(), 12), std::nullopt);
  ASSERT_EQ(QualityChoices().size(), 4u);
  EXPECT_EQ(QualityChoices()[0].Caption, "Standard");
  EXPECT_EQ(QualityChoices()[0].Value, kStandardQuality);
  EXPECT_EQ(FindChoice(QualityChoices(), 90), 1);
  EXPECT_EQ(FindChoice(QualityChoices(), 70), 2);
  EXPECT_EQ(FindChoice(QualityChoices(), 40), 3);
}

TEST(ConversionChoices, TheLogLineNamesSizeRateAndQuality) {
  TSourceVideo video;
  video.Width = 1280;
  video.Height = 720;
  video.FrameRate = {60, 1};
  TConversionSettings s;
  // With default settings, item 0 keeps 1280x720, the absent cap keeps 60 fps, and the quality
  // takes the Standard caption.
  EXPECT_EQ(ConversionSummary(s, video),
            "Size: 1280x720 (Auto - Original); frame rate: 60 fps (the video's own); quality: Standard");
  s.Width = 320;
  s.MaxFrameRate = 10;
  s.Quality = 90;
  // Width 320 keeps the 16:9 shape: 720 * 320 / 1280 = 180. The cap of 10 is below 60, so both
  // rates are named, and 90 matches the High caption.
  EXPECT_EQ(ConversionSummary(s, video),
            "Size: 320x180 (Width 320 (keep shape)); frame rate: 10 fps (the video's 60 fps); quality: High");
  s = TConversionSettings();
  s.SizeItem = 6;
  s.MaxFrameRate = 30;
  s.Quality = 55;
  video.FrameRate = {24000, 1001};
  // 24000/1001 is about 23.976, which is under the cap of 30, so the video's own rate stays.
  // Quality 55 matches no choice and is printed as a number.
  EXPECT_EQ(ConversionSummary(s, video),
            "Size: 320x240 (320x240 - qvga); frame rate: 23.976 fps (the video's own, within the cap of 30); "
            "quality: 55");
  // A shape-keeping width of 1920 is wider than the 1280-wide video, so the summary throws instead
  // of naming a size.
  s.Width = 1920;
  EXPECT_THROW(ConversionSummary(s, video), Exception);
}
