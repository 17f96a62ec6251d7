// Subtitles through whole runs: decoded and encoded again (or copied) into
// Matroska and SubRip, read back with their texts and times.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/StreamReadBack.h"
#include "tests/engine/TranscodeTestSupport.h"

using namespace testmedia;
using namespace readback;

namespace {

class TSubtitleTest : public TEngineTest {
protected:
  TTempFolder FDir;
};

// subtitle.mkv: three cues of 400 ms, 500 ms apart, from 300 ms on.
const std::vector<TCue> kCues = {{"Cue 1", 300, 700}, {"Cue 2", 800, 1200}, {"Cue 3", 1300, 1700}};

} // namespace

TEST_F(TSubtitleTest, SubtitlesKeepTheirTextsAndTimes) {
  struct Case {
    std::string Output, Options, Mapping;
    std::vector<TCue> Cues;
  };
  const Case cases[] = {
      // Matroska's own choice of subtitle encoder (ASS), SubRip, a copy.
      {"a.mkv", "-c:v mpeg4", "  Stream #0:1 -> #0:1 (srt -> ssa) (subtitle)", kCues},
      {"b.mkv", "-c:v mpeg4 -c:s srt", "  Stream #0:1 -> #0:1 (srt -> srt) (subtitle)", kCues},
      {"c.mkv", "-c copy", "  Stream #0:1 -> #0:1 (copy) (subtitle)", kCues},
      // The output starts at 0.5 s: the first cue is before it, the others
      // move with the pictures.
      {"d.mkv", "-c:v mpeg4 -c:s srt -ss 0.5", "  Stream #0:1 -> #0:1 (srt -> srt) (subtitle)",
       {{"Cue 2", 300, 700}, {"Cue 3", 800, 1200}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Output + " " + c.Options);
    TCustomFFmpeg engine;
    ASSERT_EQ(Transcode(engine, MediaPath(kSubtitleMkv), "", FDir / c.Output, c.Options), "");
    EXPECT_TRUE(Reported(&engine, llInfo, c.Mapping));
    EXPECT_EQ(ReadSubtitles(FDir / c.Output), c.Cues);
    EXPECT_FALSE(ReadBack(FDir / c.Output).Numbers.empty());
  }
}

TEST_F(TSubtitleTest, ASubRipFileHoldsTheCuesAsText) {
  TCustomFFmpeg engine;
  ASSERT_EQ(Transcode(engine, MediaPath(kSubtitleMkv), "", FDir / "cues.srt", ""), "");
  std::ifstream in(FDir / "cues.srt");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "1\n00:00:00,300 --> 00:00:00,700\nCue 1\n\n"
            "2\n00:00:00,800 --> 00:00:01,200\nCue 2\n\n"
            "3\n00:00:01,300 --> 00:00:01,700\nCue 3\n\n");
  // What was written is counted: the output is not reported empty.
  EXPECT_FALSE(Reported(&engine, llWarning,
                        "Output file is empty, nothing was encoded (check -ss / -t / -frames parameters if used)"));
}
