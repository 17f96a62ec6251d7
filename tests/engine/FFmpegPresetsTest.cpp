// Preset text and preset files: key=value lines applied as codec shortcuts
// or generic options.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "tests/engine/EngineTestSupport.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using FFmpegPresets = TEngineTest;
using TStringPair = std::pair<std::string, std::string>;

void WriteText(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

TEST_F(FFmpegPresets, LinesApplyCodecShortcutsAndGenericOptions) {
  // Every way a line can end, comments, blanks and padding.
  for (const char *text : {"vcodec=mpeg4\n# a comment\nb=200k", "  VCodec=mpeg4\r\n\r\n  #b=1k\r\nb=200k\r\n",
                           "vcodec=mpeg4<CRLF>#b=1k<CRLF>b=200k", "vcodec=mpeg4\r#b=1k\rb=200k"}) {
    FReports.clear(); // a new engine may take the place of the last
    TCustomFFmpeg engine;
    engine.ParsePresets(text);
    EXPECT_THAT(Pairs(engine.FileOptions().CodecNames), ElementsAre(TStringPair("v", "mpeg4"))) << text;
    EXPECT_EQ(engine.EngineOptions().ForcedVideoDecoderName, "mpeg4") << text;
    EXPECT_THAT(Entries(engine.OptionHolders().CodecOptions.Get()), ElementsAre("b=200k")) << text;
    EXPECT_TRUE(Reported(&engine, llInfo, std::string("ParsePresets: ") + text));
  }
  TCustomFFmpeg engine;
  engine.ParsePresets("acodec=mp2\nscodec=mov_text\ndcodec=copy\npacketsize=2048");
  EXPECT_THAT(Pairs(engine.FileOptions().CodecNames),
              ElementsAre(TStringPair("a", "mp2"), TStringPair("s", "mov_text"), TStringPair("d", "copy")));
  EXPECT_EQ(engine.EngineOptions().ForcedAudioDecoderName, "mp2");
  EXPECT_EQ(engine.EngineOptions().ForcedSubtitleDecoderName, "mov_text");
  EXPECT_THAT(Entries(engine.OptionHolders().FormatOptions.Get()), ElementsAre("packetsize=2048"));
}

TEST_F(FFmpegPresets, StrictModeRaisesAtTheFirstBadLine) {
  struct TCase {
    const char *Text;
    const char *Raised;
  };
  const TCase cases[] = {
      {"b=200k\nmaxrate\ng=12", "Invalid syntax: \"maxrate\""},
      {"b=200k\n=5\ng=12", "Invalid syntax: \"=5\""},
      {"b=200k\nnosuch=1\ng=12",
       "Unrecognized option \"nosuch\"\r\nInvalid option or argument: \"nosuch=1\", parsed as \"nosuch\" = \"1\""},
  };
  for (const TCase &c : cases) {
    FReports.clear(); // a new engine may take the place of the last
    TCustomFFmpeg engine;
    try {
      engine.ParsePresets(c.Text);
      ADD_FAILURE() << "no exception for " << c.Text;
    } catch (const FFmpegException &e) {
      EXPECT_EQ(std::string(e.what()), c.Raised);
    }
    EXPECT_THAT(Entries(engine.OptionHolders().CodecOptions.Get()), ElementsAre("b=200k")) << c.Text;
  }
}

TEST_F(FFmpegPresets, LenientModeReportsBadLinesAndGoesOn) {
  TCustomFFmpeg engine;
  engine.SetStrictParsing(false);
  engine.ParsePresets("b=200k\nmaxrate\nnosuch=1\ng=12");
  // A line without "=" is still applied, as a key with an empty value.
  EXPECT_THAT(Entries(engine.OptionHolders().CodecOptions.Get()), ElementsAre("b=200k", "maxrate=", "g=12"));
  EXPECT_THAT(ReportsAt(&engine, llError),
              ElementsAre("Invalid syntax: \"maxrate\"",
                          "Invalid option or argument: \"nosuch=1\", parsed as \"nosuch\" = \"1\""));
}

TEST_F(FFmpegPresets, PresetFilesApplyTheirLines) {
  TTempFolder folder;
  const std::string good = folder / "good.ffpreset";
  WriteText(good, "# mpeg4 at a low rate\r\n\r\nvcodec=mpeg4\r\n  b=300k  \r\ng=25\r\n");
  for (const char *option : {"-fpre", "-vpre", "-apre", "-spre"}) {
    FReports.clear(); // a new engine may take the place of the last
    TCustomFFmpeg engine;
    engine.ParseOptions(std::string(option) + " " + good);
    EXPECT_THAT(Pairs(engine.FileOptions().CodecNames), ElementsAre(TStringPair("v", "mpeg4"))) << option;
    EXPECT_THAT(Entries(engine.OptionHolders().CodecOptions.Get()), ElementsAre("b=300k", "g=25")) << option;
  }
}

TEST_F(FFmpegPresets, PresetFileFailures) {
  TTempFolder folder;
  const std::string missing = folder / "missing.ffpreset", syntax = folder / "syntax.ffpreset",
                    unknown = folder / "unknown.ffpreset";
  WriteText(syntax, "b=300k\nnovalue=\ng=25\n");
  WriteText(unknown, "b=300k\nnosuch=1\ng=25\n");
  struct TCase {
    std::string File;
    bool Strict;
    std::string Raised;                // "" when the parse goes through
    std::vector<std::string> Applied;  // the codec options afterwards
    std::vector<std::string> Errors;   // the engine's reports at llError
  };
  const std::string unknownLine = unknown + ": Invalid option or argument: \"nosuch=1\", parsed as \"nosuch\" = \"1\"";
  const TCase cases[] = {
      {missing, true,
       "Preset file \"" + missing + "\" not found\r\nFailed to set value \"" + missing + "\" for option \"fpre\"",
       {},
       {"Preset file \"" + missing + "\" not found"}},
      // The rest of the file is not read after a line without value.
      {syntax, false, "", {"b=300k"}, {syntax + ": Invalid syntax: \"novalue=\""}},
      {unknown, true,
       "Unrecognized option \"nosuch\"\r\n" + unknownLine + "\r\nFailed to set value \"" + unknown +
           "\" for option \"fpre\"",
       {"b=300k"},
       {unknownLine}},
      {unknown, false, "", {"b=300k", "g=25"}, {unknownLine}},
  };
  for (const TCase &c : cases) {
    FReports.clear(); // a new engine may take the place of the last
    TCustomFFmpeg engine;
    engine.SetStrictParsing(c.Strict);
    EXPECT_EQ(RaisedText<FFmpegException>(engine, "-fpre " + c.File), c.Raised) << c.File;
    EXPECT_EQ(Entries(engine.OptionHolders().CodecOptions.Get()), c.Applied) << c.File;
    EXPECT_EQ(ReportsAt(&engine, llError), c.Errors) << c.File;
  }
}

} // namespace
