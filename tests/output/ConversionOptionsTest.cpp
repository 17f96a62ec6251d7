// What a conversion asks of the engine, and where its GIF goes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "output/ConversionOptions.h"
#include "output/OutputFileName.h"
#include "platform/Exception.h"
#include "platform/GlobalUnit.h"
#include "tests/support/TestSupport.h"

// ConversionOptionText takes a size, start and end marks and a duration, all in microseconds. It
// writes -s only for a non-empty size, then the fixed raw BGR24 output, then -ss at the start and
// -t for the stretch to the end mark, or to the duration when there is none.
TEST(ConversionOptions, OptionTextFollowsTheMarks) {
  struct Case {
    std::string Size;
    int64_t Start, End, Duration;
    std::string Text;
  };
  const std::string fixed = " -f rawrgb -c:v rawvideo -pix_fmt bgr24";
  // Traced rows: a start of 1500000 in 2000000 gives -t 0.5. An end of 500000 before a start of
  // 1000000 is ignored, so the stretch runs to the duration and -t is 1. A start of 40 prints as
  // 0.00004. A duration of 0 drops -t. 1001000 - 33367 = 967633 gives 0.967633.
  const Case cases[] = {
      {"", 0, 0, 2000000, fixed + " -ss 0 -t 2"},                                // no marks
      {"", 1500000, 0, 2000000, fixed + " -ss 1.5 -t 0.5"},                      // a start mark only
      {"320x240", 500000, 1250000, 2000000, " -s 320x240" + fixed + " -ss 0.5 -t 0.75"}, // both marks
      {"", 1000000, 500000, 2000000, fixed + " -ss 1 -t 1"},                     // an end before the start
      {"", 40, 0, 2000040, fixed + " -ss 0.00004 -t 2"},                         // no exponent
      {"", 0, 0, 0, fixed + " -ss 0"},                                           // length unknown: to the end
      {"", 33367, 1001000, 5000000, fixed + " -ss 0.033367 -t 0.967633"},
  };
  for (const Case &c : cases) EXPECT_EQ(ConversionOptionText(c.Size, c.Start, c.End, c.Duration), c.Text);
}

// FrameSizeOfItem keeps the size before an item's name, and a text without a name comes back
// whole, leading space included. FindFrameSizeItem matches either a name or a size, and "auto"
// finds item 0. An unknown or empty text gives nullopt.
TEST(ConversionOptions, SizesByItemSizeOrName) {
  ASSERT_EQ(FrameSizeItems().size(), 29u);
  EXPECT_EQ(FrameSizeItems()[0], "Auto - Original");
  EXPECT_EQ(FrameSizeOfItem("352x288 - cif"), "352x288");
  EXPECT_EQ(FrameSizeOfItem(" 352x288"), " 352x288");
  EXPECT_EQ(FindFrameSizeItem("cif"), 3);
  EXPECT_EQ(FindFrameSizeItem("352x288"), 3);
  EXPECT_EQ(FindFrameSizeItem("hd720"), 27);
  EXPECT_EQ(FindFrameSizeItem("auto"), 0);
  EXPECT_EQ(FindFrameSizeItem("852x480"), 15); // the first of two items of that size
  EXPECT_EQ(FindFrameSizeItem("333x333"), std::nullopt);
  EXPECT_EQ(FindFrameSizeItem(""), std::nullopt);
}

// Points HOME at a temporary folder and removes XDG_CONFIG_HOME, so the settings and any output
// folder land inside that folder. TearDown puts the old HOME back.
class TOutputFileNameTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (const char *home = getenv("HOME")) FOldHome = home;
    setenv("HOME", FHome.Path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    // The global object is made only after HOME has moved, so it starts under the temporary home.
    CreateGlobalObject();
  }
  void TearDown() override { setenv("HOME", FOldHome.c_str(), 1); }
  // Writes the output folder setting that MakeOutputFileName reads.
  void Store(const std::string &folder) {
    GlobalObject().Settings().WriteString(kSettingsSection, kOutPutDirKey, folder);
  }
  TTempFolder FHome;
  std::string FOldHome;
};

// The name is the input's base name without folder or extension, plus "_(new)" and the extension,
// in the stored folder. Missing folder levels are created. When that name is taken the count goes
// 1, 2 and so on, so "movie.mkv" continues the series begun for "movie.avi".
TEST_F(TOutputFileNameTest, NewNamesAreNumberedInTheStoredFolder) {
  const std::string folder = FHome / "gifs/deeper";
  Store(folder);
  std::string warning;
  const auto warn = [&](const std::string &m) { warning = m; };
  const std::string first = MakeOutputFileName("/videos/movie.avi", ".gif", warn);
  EXPECT_EQ(first, folder + "/movie_(new).gif");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  std::ofstream(first) << "x";
  EXPECT_EQ(MakeOutputFileName("/videos/movie.avi", ".gif", warn), folder + "/movie_(new_1).gif");
  std::ofstream(folder + "/movie_(new_1).gif") << "x";
  EXPECT_EQ(MakeOutputFileName("movie.mkv", ".gif", warn), folder + "/movie_(new_2).gif");
  EXPECT_EQ(warning, "");
}

// A regular file cannot hold a subfolder, so the stored folder cannot be made. The name falls back
// to a folder under the home, the warning names both folders, and the setting is replaced by the
// fallback. OutputFileNameIn gives "" for the folder it cannot use.
TEST_F(TOutputFileNameTest, AFolderThatCannotBeMadeFallsBackAndSaysSo) {
  std::ofstream(FHome / "file") << "x";
  Store(FHome / "file/sub");
  std::string warning;
  const std::string name = MakeOutputFileName("clip.mp4", ".gif", [&](const std::string &m) { warning = m; });
  const std::string fallback = FHome / "dediruduvarodu";
  EXPECT_EQ(name, fallback + "/clip_(new).gif");
  EXPECT_EQ(warning, "Cannot create output directory:" + (FHome / "file/sub") +
                         ".It will create default directory " + fallback + "!");
  EXPECT_EQ(GlobalObject().Settings().ReadString(kSettingsSection, kOutPutDirKey, ""), fallback);
  EXPECT_EQ(OutputFileNameIn(FHome / "file/sub", "clip.mp4", ".gif"), "");
}

namespace {

// A sample aspect of {0, 1} is treated as square pixels, as the 1280x720 cases show. The defaults
// are 25 fps and 2 seconds.
TSourceVideo Video(int width, int height, AVRational sampleAspect = {0, 1}, AVRational rate = {25, 1},
                   int64_t duration = 2000000) {
  TSourceVideo v;
  v.Width = width;
  v.Height = height;
  v.SampleAspect = sampleAspect;
  v.FrameRate = rate;
  v.Duration = duration;
  return v;
}

TConversionSettings Sized(int width, int height = 0, bool half = false) {
  TConversionSettings s;
  s.Width = width;
  s.Height = height;
  s.HalfSize = half;
  return s;
}

} // namespace

// ConversionPictureSize scales by the shown shape, which is the stored width times the sample
// aspect, and rounds the derived side to the nearest even number. For example, 720 * 16 / 11 =
// 1047.27 wide, so 320 wide gives 576 * 320 / 1047.27 = 176.0, and half size gives 523.6, which
// becomes 524, by 288. For the height case, 1024 * 300 / 768 = 400.
TEST(ConversionOptions, ShapeKeepingSizesFollowTheDisplayShape) {
  struct Case {
    const char *What;
    TSourceVideo Source;
    TConversionSettings Settings;
    TPictureSize Size;
  };
  const TSourceVideo wide = Video(1280, 720), four3 = Video(1024, 768);
  // 720x576 with 16:11 pixels shows as 1047x576; 720x480 with 8:9 as 640x480.
  const TSourceVideo anamorphic = Video(720, 576, {16, 11}), narrowPixels = Video(720, 480, {8, 9});
  const TSourceVideo portrait = Video(1080, 1920);
  const Case cases[] = {
      {"16:9 320", wide, Sized(320), {320, 180}},
      {"16:9 480", wide, Sized(480), {480, 270}},
      {"16:9 640", wide, Sized(640), {640, 360}},
      {"16:9 800", wide, Sized(800), {800, 450}},
      {"16:9 half", wide, Sized(0, 0, true), {640, 360}},
      {"4:3 320", four3, Sized(320), {320, 240}},
      {"4:3 480", four3, Sized(480), {480, 360}},
      {"4:3 640", four3, Sized(640), {640, 480}},
      {"4:3 800", four3, Sized(800), {800, 600}},
      {"4:3 height", four3, Sized(0, 300), {400, 300}},
      {"16:11 pixels 320", anamorphic, Sized(320), {320, 176}},   // 176.05
      {"16:11 pixels 480", anamorphic, Sized(480), {480, 264}},   // 264.07
      {"16:11 pixels 640", anamorphic, Sized(640), {640, 352}},   // 352.1
      {"16:11 pixels 800", anamorphic, Sized(800), {800, 440}},   // 440.1
      {"16:11 pixels half", anamorphic, Sized(0, 0, true), {524, 288}}, // 523.6
      {"16:11 pixels height", anamorphic, Sized(0, 288), {524, 288}},
      {"8:9 pixels 320", narrowPixels, Sized(320), {320, 240}},
      {"8:9 pixels 640", narrowPixels, Sized(640), {640, 480}},
      {"portrait 320", portrait, Sized(320), {320, 568}},   // 568.9 to the even 568
      {"portrait 480", portrait, Sized(480), {480, 854}},   // 853.3 to the even 854
      {"portrait 640", portrait, Sized(640), {640, 1138}},  // 1137.8
      {"portrait 800", portrait, Sized(800), {800, 1422}},  // 1422.2
      {"portrait height", portrait, Sized(0, 480), {270, 480}},
      {"odd source half", Video(853, 481), Sized(0, 0, true), {426, 240}}, // 426.5 and 240.5
      {"odd source 320", Video(853, 481), Sized(320), {320, 180}},         // 180.4
  };
  for (const Case &c : cases) {
    const TPictureSize size = ConversionPictureSize(c.Settings, c.Source);
    EXPECT_EQ(size.Width, c.Size.Width) << c.What;
    EXPECT_EQ(size.Height, c.Size.Height) << c.What;
  }
}

// A shape-keeping width or height beyond the shown size throws, naming the shown size, while an
// equal width passes. The settings form of ConversionOptionText refuses too, and so does a 0x0
// source. Sizes chosen by item are not checked and may scale up.
TEST(ConversionOptions, AShapeKeepingSizeLargerThanTheVideoIsRefused) {
  // 640x360 as shown: 800 is too wide; 640 (the same width) is not.
  EXPECT_NO_THROW(ConversionPictureSize(Sized(640), Video(640, 360)));
  try {
    ConversionPictureSize(Sized(800), Video(640, 360));
    FAIL() << "no refusal";
  } catch (const Exception &e) {
    EXPECT_STREQ(e.what(), "A width of 800 is larger than the video (640x360 as shown); choose 640 or less");
  }
  // 720x576 with 16:11 pixels shows 1047 wide: 800 fits although the stored
  // width is 720.
  EXPECT_EQ(ConversionPictureSize(Sized(800), Video(720, 576, {16, 11})), (TPictureSize{800, 440}));
  EXPECT_THROW(ConversionPictureSize(Sized(0, 577), Video(720, 576, {16, 11})), Exception);
  EXPECT_THROW(ConversionOptionText(Sized(480), Video(320, 240)), Exception);
  EXPECT_THROW(ConversionPictureSize(Sized(320), Video(0, 0)), Exception);
  // The design's sizes scale up as they always did.
  TConversionSettings big;
  big.SizeItem = *FindFrameSizeItem("hd1080");
  EXPECT_EQ(ConversionPictureSize(big, Video(320, 240)), (TPictureSize{1920, 1080}));
}

// For every item, the settings form must give the plain form's text with that item's size, where
// item 0 means no -s. Odd items carry an end mark so that both -t paths are compared.
TEST(ConversionOptions, TheSettingsTextIsTheDesignsTextForItsSizes) {
  const TSourceVideo video = Video(640, 480, {0, 1}, {25, 1}, 3000000);
  for (int item = 0; item < int(FrameSizeItems().size()); item++) {
    TConversionSettings s;
    s.SizeItem = item;
    s.Start = 500000;
    s.End = item % 2 ? 1750000 : 0;
    const std::string size = item > 0 ? FrameSizeOfItem(FrameSizeItems()[size_t(item)]) : "";
    EXPECT_EQ(ConversionOptionText(s, video), ConversionOptionText(size, s.Start, s.End, video.Duration)) << item;
  }
  // A shape-keeping width adds -s with the derived size: 640x480 at width 320 is 320x240.
  EXPECT_EQ(ConversionOptionText(Sized(320), video),
            " -s 320x240 -f rawrgb -c:v rawvideo -pix_fmt bgr24 -ss 0 -t 3");
}

// A cap adds a rate only below the video's rate, where a match to a part in 10000 counts as equal,
// or when the rate is unknown and the engine writes 25. An implausibly large header rate is held
// to 50 even with no cap, and a lower cap wins over that.
TEST(ConversionOptions, AFrameRateCapBelowTheVideosRateAddsTheRate) {
  struct Case {
    AVRational Source;
    double Cap;
    std::string Rate; // "" : no -r
    double Written;
  };
  const Case cases[] = {
      {{60, 1}, 10, "10", 10},
      {{25, 1}, 15, "15", 15},
      {{24000, 1001}, 20, "20", 20},
      {{25, 1}, 30, "", 25},            // above the video's rate
      {{30, 1}, 30, "", 30},            // the same
      {{30000, 1001}, 29.97, "", 30000.0 / 1001}, // the same to a part in 10000
      {{50, 1}, 12.5, "12.5", 12.5},
      {{0, 1}, 20, "20", 20},           // unknown: the engine writes 25
      {{0, 1}, 30, "", 25},
      {{60, 1}, 0, "", 60},             // no cap
      {{1000, 1}, 0, "", 1000},         // fast, but a rate cameras make
      {{1610612505, 1}, 0, "50", 50},   // a damaged header: a GIF's most
      {{1610612505, 1}, 10, "10", 10},
  };
  for (const Case &c : cases) {
    TConversionSettings s;
    s.MaxFrameRate = c.Cap;
    const TSourceVideo video = Video(320, 240, {0, 1}, c.Source);
    const std::string text = ConversionOptionText(s, video);
    const std::string plain = ConversionOptionText("", 0, 0, video.Duration);
    // A cap is written both as -r and as an fps filter that rounds up and passes the last frame
    // on.
    EXPECT_EQ(text, c.Rate.empty() ? plain : plain + " -r " + c.Rate + " -vf fps=" + c.Rate + ":round=up:eof_action=pass") << c.Cap;
    // ConversionFrameRate is the rate the GIF gets. For 29.97, that is the video's exact
    // 30000/1001, not the cap.
    EXPECT_DOUBLE_EQ(ConversionFrameRate(s, video), c.Written) << c.Cap;
  }
}
