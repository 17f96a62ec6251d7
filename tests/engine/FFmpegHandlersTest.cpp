// The option handlers that need no input file: what each stores, what it
// refuses, with which message at which level.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>

#include "tests/engine/EngineTestSupport.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using FFmpegHandlers = TEngineTest;
using TStringPair = std::pair<std::string, std::string>;

// Each refused value is parsed on a fresh engine, and two results are checked: the raised
// FFmpegException text, which is the handler's message followed by a line naming the value and the
// option, and the same message reported at the case's level.
TEST_F(FFmpegHandlers, RefusedValuesFailWithTheirMessage) {
  struct TCase {
    const char *Text;
    std::string Message; // the handler's own; the parser's line follows it
    // Every case here is reported at llError except the two max_alloc ones, which are reported at
    // llFatal.
    TLogLevel Level;
  };
  // The streamid cases check each side of the colon against its own range: the index against 0 -
  // 1023, and the value after it against 0 - 2147483647. A missing colon, a missing value or a
  // non-numeric index fails the syntax check before any range is tested.
  const TCase cases[] = {
      {"-vsync 3", "The value for \"vsync\" was \"3\" which is not within -1 - 2", llError},
      {"-vsync fast", "The value for \"vsync\" was \"fast\" which is not within -1 - 2", llError},
      {"-pass 4", "The value for \"pass\" was \"4\" which is not within 1 - 3", llError},
      {"-pass two", "Expected integer for pass but found two", llError},
      {"-streamid 1024:1", "The value for \"streamid\" was \"1024:1\" which is not within 0 - 1023", llError},
      {"-streamid -1:1", "The value for \"streamid\" was \"-1:1\" which is not within 0 - 1023", llError},
      {"-streamid 2:-1", "The value for \"streamid\" was \"2:-1\" which is not within 0 - 2147483647", llError},
      {"-streamid 2", "Invalid value \"2\" for option \"streamid\", required syntax is \"index:value\"", llError},
      {"-streamid 2:", "Invalid value \"2:\" for option \"streamid\", required syntax is \"index:value\"", llError},
      {"-streamid x:1", "Invalid value \"x:1\" for option \"streamid\", required syntax is \"index:value\"", llError},
      {"-loglevel loud",
       "Invalid loglevel \"loud\". Possible levels are numbers or:\r\n\"quiet\"\r\n\"panic\"\r\n\"fatal\"\r\n"
       "\"error\"\r\n\"warning\"\r\n\"info\"\r\n\"verbose\"\r\n\"debug\"\r\n",
       llError},
      {"-max_alloc lots", "Invalid max_alloc \"lots\".", llFatal},
      {"-max_alloc -1", "Invalid max_alloc \"-1\".", llFatal},
      {"-i clip.avi", "options \"i\" not supported", llError},
      {"-pre fast", "options \"pre\" not supported", llError},
      {"-timelimit 5", "options \"timelimit\" not supported", llError},
      {"-croptop 8", "Option \"croptop\" has been removed, use the crop filter instead", llError},
      {"-padcolor red", "Option \"padcolor\" has been removed, use the pad filter instead", llError},
      {"-TimeStart 1,5", "Expected double for TimeStart but found 1,5", llError},
      {"-timelength 1e300", "Time \"1e300\" for option \"timelength\" is out of range", llError},
      {"-VideoHookBitsPixel 12", "Invalid BitsPixel 12", llError},
      {"-VideoHookBitsPixel deep", "Expected integer for VideoHookBitsPixel but found deep", llError},
      {"-target pal-cd", "Unknown target: pal-cd", llError},
  };
  for (const TCase &c : cases) {
    FReports.clear(); // a new engine may take the place of the last
    TCustomFFmpeg engine;
    const std::string text = c.Text;
    // Splits the case at its first space, so "-streamid 2:-1" gives the option "streamid" and the
    // argument "2:-1". Every case holds exactly one space, so the argument never contains another
    // token.
    const std::string option = text.substr(1, text.find(' ') - 1), arg = text.substr(text.find(' ') + 1);
    // The expected text joins the handler's message and the parser's own line with "\r\n",
    // matching the line breaks used inside the loglevel message.
    EXPECT_EQ(RaisedText<FFmpegException>(engine, text),
              c.Message + "\r\nFailed to set value \"" + arg + "\" for option \"" + option + "\"")
        << text;
    EXPECT_TRUE(Reported(&engine, c.Level, c.Message)) << text;
  }
}

TEST_F(FFmpegHandlers, OptionsWithoutArgumentAreRefusedOrIgnored) {
  {
    FReports.clear(); // a new engine may take the place of the last
    TCustomFFmpeg engine;
    // An option without an argument still produces the parser's line, with an empty value between
    // the quotes.
    EXPECT_EQ(RaisedText<FFmpegException>(engine, "-report"),
              "options \"report\" not supported\r\nFailed to set value \"\" for option \"report\"");
  }
  TCustomFFmpeg engine;
  // The refusal is raised by benchmark itself, not by the -f avi that follows it.
  EXPECT_EQ(RaisedText<FFmpegException>(engine, "-benchmark -f avi"),
            "options \"benchmark\" not supported\r\nFailed to set value \"\" for option \"benchmark\"");
  // Information requests are ignored with a warning; the hook switches are
  // accepted. Neither takes the next token.
  engine.ParseOptions("-version -f avi -formats -AudioHook -Join -FrameOutputHook");
  EXPECT_EQ(engine.FileOptions().ForcedFormatName, "avi");
  // Only the two information requests warn; the hook switches AudioHook, Join and FrameOutputHook
  // add no warning.
  EXPECT_THAT(ReportsAt(&engine, llWarning), ElementsAre("options \"version\" not supported, ignore",
                                                         "options \"formats\" not supported, ignore"));
  // -help does not raise; its text is left as the last option error instead.
  engine.ParseOptions("-help");
  EXPECT_EQ(LastOptionError(), "options \"help\" not supported, ignore");
}

// Each case parses its text on a fresh engine and then reads back the state the handler left, so
// no value carries over from an earlier case.
TEST_F(FFmpegHandlers, AcceptedValuesAreStored) {
  struct TCase {
    const char *Text;
    std::function<void(const TCustomFFmpeg &)> Check;
  };
  // Level names map to the library's numbers shown here, while a number is taken as it stands.
  const TCase cases[] = {
      {"-loglevel warning", [](auto &) { EXPECT_EQ(av::util.av_log_get_level(), 24); }},
      {"-loglevel 40", [](auto &) { EXPECT_EQ(av::util.av_log_get_level(), 40); }},
      {"-v quiet", [](auto &) { EXPECT_EQ(av::util.av_log_get_level(), -8); }},
      {"-vsync VFR", [](auto &e) { EXPECT_EQ(e.EngineOptions().VideoSyncMethod, 2); }},
      {"-vsync PassThrough", [](auto &e) { EXPECT_EQ(e.EngineOptions().VideoSyncMethod, 0); }},
      // A later value wins, whether it is a name or a number.
      {"-vsync cfr -vsync -1", [](auto &e) { EXPECT_EQ(e.EngineOptions().VideoSyncMethod, -1); }},
      {"-vsync 2 -vsync 0", [](auto &e) { EXPECT_EQ(e.EngineOptions().VideoSyncMethod, 0); }},
      {"-pass 3", [](auto &e) { EXPECT_EQ(e.EngineOptions().PassNumber, 3); }},
      {"-streamid 2:17", [](auto &e) { EXPECT_THAT(e.FileOptions().StreamIdMap, ElementsAre(0, 0, 17)); }},
      {"-streamid 2:17 -streamid 0:5 -streamid 1:0x10",
       [](auto &e) { EXPECT_THAT(e.FileOptions().StreamIdMap, ElementsAre(5, 16, 17)); }},
      {"-attach a.ttf -attach \"b c.ttf\"",
       [](auto &e) { EXPECT_THAT(e.FileOptions().AttachmentFileNames, ElementsAre("a.ttf", "b c.ttf")); }},
      {"-TimeStart 1.5 -timelength 2.0000004",
       [](auto &e) {
         // Seconds are stored in microseconds: 1.5 becomes 1500000, and the 0.4 microsecond in
         // 2.0000004 is dropped, giving 2000000.
         EXPECT_EQ(e.FileOptions().StartTime, 1500000);
         EXPECT_EQ(e.FileOptions().RecordingTime, 2000000);
       }},
      {"-timestart -0.25", [](auto &e) { EXPECT_EQ(e.FileOptions().StartTime, -250000); }},
      {"-passlogfile /tmp/run",
       [](auto &e) {
         EXPECT_EQ(e.EngineOptions().PassLogFilePrefix, "/tmp/run");
         // The prefix is stored in two places: in the engine options and as a codec option entry.
         EXPECT_THAT(Entries(e.OptionHolders().CodecOptions.Get()), ElementsAre("passlogfile=/tmp/run"));
       }},
      {"-debug mb_type",
       [](auto &e) {
         // Setting -debug also raises the library log level, besides storing the flag as a codec
         // option.
         EXPECT_EQ(av::util.av_log_get_level(), 48);
         EXPECT_THAT(Entries(e.OptionHolders().CodecOptions.Get()), ElementsAre("debug=mb_type"));
       }},
      {"-vstats_file run.log", [](auto &e) { EXPECT_EQ(e.EngineOptions().VideoStatsFileName, "run.log"); }},
      {"-vstats",
       [](auto &e) {
         // With no file name given, the name is built from the time of day in hours, minutes and
         // seconds.
         EXPECT_THAT(e.EngineOptions().VideoStatsFileName,
                     ::testing::MatchesRegex("vstats_[0-2][0-9][0-5][0-9][0-6][0-9]\\.log"));
       }},
      {"-VideoHookBitsPixel 16",
       [](auto &e) {
         // A single value sets both the input converter and the output converter.
         EXPECT_EQ(e.InputConverter().BitsPixel(), 16);
         EXPECT_EQ(e.OutputConverter().BitsPixel(), 16);
       }},
      {"-vc 1 -tvstd pal",
       [](auto &e) {
         // -vc and -tvstd are stored as format options under the names channel and standard.
         EXPECT_THAT(Entries(e.OptionHolders().FormatOptions.Get()), ElementsAre("channel=1", "standard=pal"));
       }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Text);
    FReports.clear(); // a new engine may take the place of the last
    TCustomFFmpeg engine;
    // Every case in this list parses without raising, so the checks run on whatever state the
    // handler stored.
    engine.ParseOptions(c.Text);
    c.Check(engine);
  }
}

TEST_F(FFmpegHandlers, AliasesRedirectToTheOptionTheyStandFor) {
  TCustomFFmpeg engine;
  // Each alias is stored under its stream letter in the same table as the specifier form it stands
  // for.
  engine.ParseOptions("-vframes 10 -aframes 20 -dframes 30 -aq 2 -vf scale=1:1 -vtag XVID -atag 0x55 -stag tx3g "
                      "-absf aac_adtstoasc -vbsf h264_mp4toannexb -vcodec mpeg4 -acodec mp2 -scodec ass "
                      "-dcodec copy");
  const TFileOptions &f = engine.FileOptions();
  // Entries appear in the order they were given on the command line, as the v, a, d order of the
  // frame limits shows.
  EXPECT_THAT(Pairs(f.MaxFrames), ElementsAre(std::pair<std::string, int64_t>("v", 10),
                                              std::pair<std::string, int64_t>("a", 20),
                                              std::pair<std::string, int64_t>("d", 30)));
  // -aq becomes an audio quality scale, while -vf becomes a video filter chain.
  EXPECT_THAT(Pairs(f.QualityScales), ElementsAre(std::pair<std::string, double>("a", 2.0)));
  EXPECT_THAT(Pairs(f.FilterChains), ElementsAre(TStringPair("v", "scale=1:1")));
  EXPECT_THAT(Pairs(f.CodecTags),
              ElementsAre(TStringPair("v", "XVID"), TStringPair("a", "0x55"), TStringPair("s", "tx3g")));
  // The bitstream filters come out audio first because -absf was given before -vbsf.
  EXPECT_THAT(Pairs(f.BitstreamFilters),
              ElementsAre(TStringPair("a", "aac_adtstoasc"), TStringPair("v", "h264_mp4toannexb")));
  EXPECT_THAT(Pairs(f.CodecNames), ElementsAre(TStringPair("v", "mpeg4"), TStringPair("a", "mp2"),
                                               TStringPair("s", "ass"), TStringPair("d", "copy")));
  // The codec shortcuts also force the decoders of inputs opened later.
  EXPECT_EQ(engine.EngineOptions().ForcedVideoDecoderName, "mpeg4");
  EXPECT_EQ(engine.EngineOptions().ForcedAudioDecoderName, "mp2");
  EXPECT_EQ(engine.EngineOptions().ForcedSubtitleDecoderName, "ass");
}

// With no stream letter, -qscale and -b go to video and each gives a warning; their :a forms are
// stored for audio without any warning.
TEST_F(FFmpegHandlers, AmbiguousBitrateAndQualityMeanVideoWithAWarning) {
  TCustomFFmpeg engine;
  engine.ParseOptions("-qscale 3 -qscale:a 4 -b 800k -b:a 64k");
  EXPECT_THAT(Pairs(engine.FileOptions().QualityScales),
              ElementsAre(std::pair<std::string, double>("v", 3.0), std::pair<std::string, double>("a", 4.0)));
  // Bitrates are not kept in the file options; they are stored as codec options with their stream
  // letter, so -b becomes b:v.
  EXPECT_THAT(Entries(engine.OptionHolders().CodecOptions.Get()), ElementsAre("b:v=800k", "b:a=64k"));
  EXPECT_THAT(ReportsAt(&engine, llWarning), ElementsAre("Please use -q:a or -q:v, -qscale is ambiguous",
                                                         "Please use -b:a or -b:v, -b is ambiguous"));
}

TEST_F(FFmpegHandlers, TimestampBecomesCreationTimeInLocalTime) {
  // Three hours east of UTC, no daylight saving.
  setenv("TZ", "XYZ-3", 1);
  tzset();
  TCustomFFmpeg engine;
  // Each timestamp adds its own creation_time entry, shifted to local time and rounded to whole
  // seconds. For example, 03:04:05.6Z plus three hours gives 06:04:06, while .4 rounds down to
  // 06:04:05.
  engine.ParseOptions("-timestamp 2012-01-02T03:04:05.6Z -timestamp 2012-01-02T03:04:05.4Z");
  EXPECT_THAT(Pairs(engine.FileOptions().Metadata),
              ElementsAre(TStringPair("", "creation_time=2012-01-02 06:04:06 UTC-03:00"),
                          TStringPair("", "creation_time=2012-01-02 06:04:05 UTC-03:00")));
  EXPECT_TRUE(Reported(&engine, llWarning,
                       "timestamp is deprecated, set the \"creation_time\" metadata tag instead."));
  // An unparseable date raises a plain Exception rather than an FFmpegException.
  EXPECT_EQ(RaisedText<Exception>(engine, "-timestamp yesterday"),
            "Invalid date specification for timestamp: yesterday");
}

TEST_F(FFmpegHandlers, MaxAllocLimitsLibraryAllocations) {
  TCustomFFmpeg engine;
  // The cap is in bytes and applies to the library allocator: a 2000 byte request is refused,
  // while a 500 byte request is granted and then freed.
  engine.ParseOptions("-max_alloc 1000");
  EXPECT_EQ(av::util.av_malloc(2000), nullptr);
  void *small = av::util.av_malloc(500);
  EXPECT_NE(small, nullptr);
  av::util.av_free(small);
}

} // namespace
