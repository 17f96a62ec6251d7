// What a conversion asks of the engine, and where its GIF goes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "output/ConversionOptions.h"
#include "output/OutputFileName.h"
#include "platform/GlobalUnit.h"
#include "tests/support/TestSupport.h"

TEST(ConversionOptions, OptionTextFollowsTheMarks) {
  struct Case {
    std::string Size;
    int64_t Start, End, Duration;
    std::string Text;
  };
  const std::string fixed = " -f rawrgb -c:v rawvideo -pix_fmt bgr24";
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

class TOutputFileNameTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (const char *home = getenv("HOME")) FOldHome = home;
    setenv("HOME", FHome.Path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    CreateGlobalObject();
  }
  void TearDown() override { setenv("HOME", FOldHome.c_str(), 1); }
  void Store(const std::string &folder) {
    GlobalObject().Settings().WriteString(kSettingsSection, kOutPutDirKey, folder);
  }
  TTempFolder FHome;
  std::string FOldHome;
};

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
