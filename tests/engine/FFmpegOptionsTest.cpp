// The engine's option table, option text, the per-file context and its
// reset, and the per-stream look-ups.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>

#include "media/FFLoad.h"
#include "media/OptionParser.h"
#include "tests/engine/EngineTestSupport.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;

namespace {

using FFmpegOptions = TEngineTest;

// What -s, -f, -c:v, -pix_fmt, -ss and -t of the window's conversions give.
constexpr const char *kApplicationText = " -s 320x240 -f rawrgb -c:v rawvideo -pix_fmt bgr24 -ss 12.5 -t 3";

TEST(FFmpegWithoutLibraries, RefusesToExist) {
  // This suite has no TEngineTest fixture; constructing the engine there is expected to throw
  // Exception.
  InFreshProcess([] { EXPECT_THROW(TCustomFFmpeg(), Exception); });
}

TEST_F(FFmpegOptions, TableHoldsTheWholeVocabularyInLookUpOrder) {
  // The names in table order, which is the order look-ups go through. Aliases such as codec,
  // vcodec and c each have a row of their own.
  const std::vector<std::string> expected = {
      "L", "h", "?", "help", "-help", "version", "formats", "codecs", "bsfs", "protocols", "filters", "pix_fmts",
      "sample_fmts", "loglevel", "v", "debug", "report", "max_alloc", "f", "i", "y", "n", "c", "codec", "pre",
      "map", "map_channel", "map_metadata", "map_chapters", "t", "t_microsecond", "fs", "ss", "ss_microsecond",
      "itsoffset", "itsoffset_microsecond", "itsscale", "timestamp", "metadata", "dframes", "benchmark",
      "timelimit", "dump", "hex", "re", "loop_input", "loop_output", "target", "vsync", "async",
      "adrift_threshold", "copyts", "copytb", "shortest", "dts_delta_threshold", "xerror", "copyinkf", "frames",
      "tag", "q", "qscale", "filter", "stats", "attach", "dump_attachment", "vframes", "r", "s", "aspect",
      "pix_fmt", "bits_per_raw_sample", "croptop", "cropbottom", "cropleft", "cropright", "padtop", "padbottom",
      "padleft", "padright", "padcolor", "intra", "vn", "vdt", "rc_override", "vcodec", "sameq", "same_quant",
      "pass", "passlogfile", "deinterlace", "psnr", "vstats", "vstats_file", "vf", "intra_matrix",
      "inter_matrix", "top", "dc", "vtag", "qphist", "force_fps", "streamid", "force_key_frames", "b", "aframes",
      "aq", "ar", "ac", "an", "acodec", "atag", "vol", "sample_fmt", "rmvol", "sn", "scodec", "stag", "vc",
      "tvstd", "isync", "muxdelay", "muxpreload", "bsf", "absf", "vbsf", "apre", "vpre", "spre", "fpre",
      "dcodec", "dn", "vhook", "VideoHookBitsPixel", "TimeStart", "timestart", "TimeLength", "timelength",
      "AudioHook", "VideoInputHook", "VideoOutputHook", "FrameInputHook", "FrameOutputHook", "Join", "default"};
  TCustomFFmpeg engine;
  const TOptionTable table = engine.OptionTable();
  std::vector<std::string> names;
  // Only named rows are collected; the nameless terminating row is checked separately below.
  for (const TOptionDef &po : table)
    if (po.Name) names.push_back(po.Name);
  EXPECT_EQ(names, expected);
  // 144 named rows, followed by one terminating row.
  EXPECT_EQ(names.size(), 144u);
  EXPECT_EQ(table.back().Name, nullptr);
  // Every target fits its flags and no name comes twice.
  EXPECT_NO_THROW(CheckOptionTable(table, &engine.FileOptions()));
}

TEST_F(FFmpegOptions, TellingRowsCarryTheirFlagsArgumentNamesAndHelp) {
  struct TRow {
    const char *Name;
    int Flags;
    const char *ArgName;
    const char *Help;
  };
  // Flags are compared as raw numbers, so any change to a row's flags fails it. Argument names and
  // help texts must match word for word, including empty strings.
  const TRow rows[] = {
      {"f", 0x4009, "fmt", "force format"},
      {"codec", 0x8009, "codec", "codec name"},
      {"s", 0x8019, "size", "set frame size (WxH or abbreviation)"},
      {"pix_fmt", 0x801d, "format", "set pixel format"},
      {"r", 0x8019, "rate", "set frame rate (Hz value, fraction or abbreviation)"},
      {"ss", 0x14001, "time_off", "set the start time offset"},
      {"t_microsecond", 0x4401, "duration", "record or transcode \"duration\" seconds of audio/video"},
      {"TimeLength", 0x2005, "", "TimeLength"},
      {"frames", 0x8401, "number", "set the number of frames to record"},
      {"map", 0x2005, "[-]input_file_id[:stream_specifier][,sync_file_id[:stream_specifier]]",
       "set input stream mapping"},
      {"target", 0x2001, "type",
       "specify target file type (\"vcd\", \"svcd\", \"dvd\", \"dv\", \"dv50\", \"pal-vcd\", \"ntsc-svcd\", ...)"},
      {"vsync", 0x5, "", "video sync method"},
      {"vstats", 0x14, "", "dump video coding statistics to file"},
      {"scodec", 0x2201, "codec", "force subtitle codec (\"copy\" to copy stream)"},
      {"dcodec", 0x3001, "codec", "force data codec (\"copy\" to copy stream)"},
      {"q", 0x28005, "q", "use fixed quality scale (VBR)"},
      {"stag", 0x2205, "fourcc/tag", "force subtitle tag/fourcc"},
      {"vbsf", 0x2015, "video bitstream_filters", "deprecated"},
      {"spre", 0x2205, "preset", "set the subtitle options to the indicated preset"},
      {"tvstd", 0x55, "standard", "deprecated, use -standard"},
      {"loop_output", 0x85, "", "deprecated, use -loop"},
      {"padcolor", 0x11, "color", "Removed, use the pad filter instead"},
      {"report", 0x0, "", "generate a report"},
      {"pre", 0x801, "preset", "preset name"},
      {"Join", 0x800, "", "Join"},
      {"default", 0x35, "", "generic catch all option"},
  };
  TCustomFFmpeg engine;
  for (const TRow &row : rows) {
    // A null result means the name has no row, and that row's checks stop there.
    const TOptionDef *po = FindOption(engine.OptionTable(), row.Name);
    ASSERT_NE(po, nullptr) << row.Name;
    EXPECT_EQ(po->Flags, row.Flags) << row.Name;
    EXPECT_STREQ(po->ArgName, row.ArgName) << row.Name;
    EXPECT_STREQ(po->Help, row.Help) << row.Name;
  }
}

TEST_F(FFmpegOptions, FreshEngineHoldsTheDefaults) {
  TCustomFFmpeg engine;
  const TFileOptions &f = engine.FileOptions();
  EXPECT_EQ(f.StartTime, 0);
  // INT64_MAX in RecordingTime and FileSizeLimit is the value with no -t and no -fs. INT_MAX in
  // ChaptersInputFile is the value with no -map_chapters.
  EXPECT_EQ(f.RecordingTime, INT64_MAX);
  EXPECT_EQ(f.FileSizeLimit, INT64_MAX);
  EXPECT_EQ(f.ChaptersInputFile, INT_MAX);
  EXPECT_FLOAT_EQ(f.MuxMaxDelay, 0.7f);
  EXPECT_FLOAT_EQ(f.MuxPreload, 0.0f);
  const TEngineOptions &o = engine.EngineOptions();
  // 8 is the default precision; -dc 10 was stored as 2, its difference from 8.
  EXPECT_EQ(o.IntraDCPrecision, 8);
  EXPECT_EQ(o.LoopOutput, -1);
  EXPECT_EQ(o.VideoSyncMethod, -1);
  EXPECT_EQ(o.CopyTimeBase, -1);
  EXPECT_EQ(o.AudioVolume, 256);
  EXPECT_FLOAT_EQ(o.AudioDriftThreshold, 0.1f);
  EXPECT_FLOAT_EQ(o.TimestampDiscontinuityThreshold, 10.0f);
  EXPECT_EQ(o.PrintStats, 1);
  EXPECT_TRUE(engine.StrictParsing());
  EXPECT_EQ(engine.ProgressInterval(), 500000);
  EXPECT_EQ(engine.PreviewInterval(), 100000);
  EXPECT_EQ(engine.ReadTimeout(), 30000);
  EXPECT_EQ(engine.WriteTimeout(), 30000);
  EXPECT_EQ(engine.InputConverter().BitsPixel(), 24);
  // The scaler holder carries the bicubic flag; both dictionaries are empty.
  int64_t flags = 0;
  // The holders must exist before they are read. After a reset that frees them, as at the end of
  // the reset test, they do not.
  ASSERT_TRUE(engine.OptionHolders().Exist());
  // av_opt_get_int returns a negative code on failure, so the ASSERT stops the test before flags
  // is compared.
  ASSERT_GE(av::util.av_opt_get_int(engine.OptionHolders().ScalerOptions.get(), "sws_flags", 0, &flags), 0);
  EXPECT_EQ(flags, SWS_BICUBIC);
  EXPECT_THAT(Entries(engine.OptionHolders().CodecOptions.Get()), IsEmpty());
}

TEST_F(FFmpegOptions, ApplicationTextFillsTheContextAndNothingElse) {
  TCustomFFmpeg engine;
  const std::vector<std::string> fresh = DescribeOptions(engine);
  // The leading space in kApplicationText survives into the info report checked below.
  engine.ParseOptions(kApplicationText);
  const TFileOptions &f = engine.FileOptions();
  // Per-stream values are stored as (specifier, value) pairs; -s with no specifier gets an empty
  // specifier.
  EXPECT_THAT(Pairs(f.FrameSizes), ElementsAre(std::pair<std::string, std::string>("", "320x240")));
  EXPECT_EQ(f.ForcedFormatName, "rawrgb");
  EXPECT_THAT(Pairs(f.CodecNames), ElementsAre(std::pair<std::string, std::string>("v", "rawvideo")));
  EXPECT_THAT(Pairs(f.PixelFormats), ElementsAre(std::pair<std::string, std::string>("", "bgr24")));
  // -ss 12.5 and -t 3 are stored in microseconds: 12500000 and 3000000.
  EXPECT_EQ(f.StartTime, 12500000);
  EXPECT_EQ(f.RecordingTime, 3000000);
  // Six values changed; everything else is as it was.
  std::vector<std::string> after = DescribeOptions(engine);
  std::vector<std::string> changed;
  // Collects only lines new after parsing. A line that merely disappeared is not counted here; the
  // size check below accounts for the lines added.
  for (const std::string &line : after)
    if (std::find(fresh.begin(), fresh.end(), line) == fresh.end()) changed.push_back(line);
  EXPECT_THAT(changed, ElementsAre("f = rawrgb", "c:v = rawvideo", "t = 3000000", "ss = 12500000",
                                   "s = 320x240", "pix_fmt = bgr24"));
  EXPECT_EQ(after.size(), fresh.size() + 3); // three per-stream values joined the lines
  EXPECT_TRUE(Reported(&engine, llInfo, std::string("ParseOptions: ") + kApplicationText));
}

TEST_F(FFmpegOptions, BlankTextChangesNothingAndAFinalOptionTakesAnEmptyArgument) {
  TCustomFFmpeg engine;
  const std::vector<std::string> fresh = DescribeOptions(engine);
  engine.ParseOptions("");
  // Whitespace-only text changes nothing but is still reported with its exact text. The single
  // info report expected below shows that the empty text makes no report at all.
  engine.ParseOptions("  \t  ");
  EXPECT_EQ(DescribeOptions(engine), fresh);
  EXPECT_THAT(ReportsAt(&engine, llInfo), ElementsAre("ParseOptions:   \t  "));

  // As the last token, -s takes an empty argument and stores an empty pair instead of failing.
  engine.ParseOptions("-f avi -s");
  EXPECT_THAT(Pairs(engine.FileOptions().FrameSizes), ElementsAre(std::pair<std::string, std::string>("", "")));
  EXPECT_EQ(engine.FileOptions().ForcedFormatName, "avi");
}

TEST_F(FFmpegOptions, LaterValuesOverrideAndPerStreamValuesAccumulate) {
  TCustomFFmpeg engine;
  // The values are for the next file: the input is opened before them.
  ASSERT_EQ(AddMedia(engine, testmedia::kVideoAudioMp4), 0);
  // For a single value such as -ss the last one wins, giving 7 seconds. Per-stream values such as
  // -s keep every entry, in order.
  engine.ParseOptions("-ss 5 -ss 7 -s 320x240 -s 640x480 -c:v h264 -c copy -c:a aac -ar:a 22050 -frames:v 9 "
                      "-q 2 -q:a:0 4.5");
  const TFileOptions &f = engine.FileOptions();
  EXPECT_EQ(f.StartTime, 7000000);
  EXPECT_THAT(Pairs(f.FrameSizes), ElementsAre(std::pair<std::string, std::string>("", "320x240"),
                                               std::pair<std::string, std::string>("", "640x480")));

  AVFormatContext *s = engine.InputFiles()[0].Context.get();
  AVStream *video = s->streams[0], *audio = s->streams[1];
  struct TExpected {
    AVStream *Stream;
    std::string Codec, Size;
    int Rate;
    int64_t Frames;
    double Quality;
  };
  // For video, -c copy overrides the earlier -c:v h264. For audio, -c:a aac overrides -c copy, and
  // -q:a:0 4.5 overrides -q 2. -ar:a and -frames:v reach only their own kind, so the other stream
  // keeps the -1 start value.
  for (const TExpected &e : {TExpected{video, "copy", "640x480", -1, 9, 2.0},
                             TExpected{audio, "aac", "640x480", 22050, -1, 4.5}}) {
    std::string codec = "none", size = "none";
    int rate = -1;
    int64_t frames = -1;
    double quality = -1;
    // MatchStreamOption writes the value of the last entry matching the stream into its out
    // argument. When no entry matches, it leaves the argument as it was.
    engine.MatchStreamOption(f.CodecNames, s, e.Stream, codec);
    engine.MatchStreamOption(f.FrameSizes, s, e.Stream, size);
    engine.MatchStreamOption(f.AudioSampleRates, s, e.Stream, rate);
    engine.MatchStreamOption(f.MaxFrames, s, e.Stream, frames);
    engine.MatchStreamOption(f.QualityScales, s, e.Stream, quality);
    EXPECT_EQ(codec, e.Codec);
    EXPECT_EQ(size, e.Size); // a value without specifier matches every stream
    EXPECT_EQ(rate, e.Rate);
    EXPECT_EQ(frames, e.Frames);
    EXPECT_DOUBLE_EQ(quality, e.Quality);
  }
}

TEST_F(FFmpegOptions, AnInvalidSpecifierRaisesAtLookUp) {
  TCustomFFmpeg engine;
  // In lenient mode -c:x is let into the context; the bad specifier only shows when entries are
  // matched against a stream.
  engine.SetStrictParsing(false);
  ASSERT_EQ(AddMedia(engine, testmedia::kVideoAudioMp4), 0);
  engine.ParseOptions("-c:v mpeg4 -c:x h264");
  AVFormatContext *s = engine.InputFiles()[0].Context.get();
  std::string codec;
  try {
    // Entries are checked in order: c:v matches and sets the codec, then c:x throws.
    engine.MatchStreamOption(engine.FileOptions().CodecNames, s, s->streams[0], codec);
    FAIL() << "no exception";
  } catch (const FFmpegException &e) {
    EXPECT_THAT(e.what(), ::testing::StartsWith("check_stream_specifier: "));
    EXPECT_EQ(engine.LastErrorText(), e.what());
  }
  EXPECT_EQ(codec, "mpeg4"); // what matched before the bad specifier
}

TEST_F(FFmpegOptions, StrictParsingStopsAtTheFirstFailureWithTheSharedText) {
  struct TCase {
    const char *Text;
    const char *Raised;
  };
  // Each case fails before -f avi is reached. -nof is not taken as -f. The -vsync case raises two
  // lines joined by CRLF: the range text, then the set failure.
  const TCase cases[] = {
      {"-s 1x1 -nosuch 1 -f avi", "Unrecognized option \"nosuch\""},
      {"-s 1x1 stray -f avi", "Failed to parse options on stray"},
      {"-s 1x1 -nof avi -f avi", "Unrecognized option \"nof\""},
      {"-s 1x1 -vsync 3 -f avi",
       "The value for \"vsync\" was \"3\" which is not within -1 - 2\r\nFailed to set value \"3\" for option "
       "\"vsync\""},
  };
  for (const TCase &c : cases) {
    FReports.clear(); // a new engine may take the place of the last
    TCustomFFmpeg engine;
    // RaisedText parses the text and gives back the text of the FFmpegException raised.
    EXPECT_EQ(RaisedText<FFmpegException>(engine, c.Text), c.Raised) << c.Text;
    EXPECT_EQ(engine.LastErrorText(), c.Raised);
    // The same text reaches the exception, the engine's last error, LastOptionError() and a fatal
    // report.
    EXPECT_EQ(LastOptionError(), c.Raised);
    EXPECT_TRUE(Reported(&engine, llFatal, c.Raised)) << c.Text;
    // What came before the failure stays, what came after is not applied.
    EXPECT_EQ(engine.FileOptions().FrameSizes.size(), 1u) << c.Text;
    EXPECT_EQ(engine.FileOptions().ForcedFormatName, "") << c.Text;
  }
}

TEST_F(FFmpegOptions, LenientParsingReportsAndGoesOn) {
  TCustomFFmpeg engine;
  engine.SetStrictParsing(false);
  // In lenient mode -nosuch, -vsync 3, stray and -pass 9 are reported at error level and skipped,
  // while the valid options around them still apply. -vsync vfr is accepted by name and gives 2.
  engine.ParseOptions("-nosuch 1 -vsync 3 stray -f avi -pass 9 -vsync vfr -y");
  EXPECT_EQ(engine.FileOptions().ForcedFormatName, "avi");
  EXPECT_EQ(engine.EngineOptions().VideoSyncMethod, 2);
  EXPECT_EQ(engine.EngineOptions().PassNumber, 0);
  EXPECT_EQ(engine.EngineOptions().OverwriteOutputFiles, 1);
  EXPECT_TRUE(Reported(&engine, llError, "The value for \"vsync\" was \"3\" which is not within -1 - 2"));
  EXPECT_TRUE(Reported(&engine, llError, "The value for \"pass\" was \"9\" which is not within 1 - 3"));
  // No lenient failure is reported as fatal.
  EXPECT_THAT(ReportsAt(&engine, llFatal), IsEmpty());
}

TEST_F(FFmpegOptions, FatalHandlersAndBadValuesRaiseInBothModes) {
  // These failures raise whether or not parsing is strict.
  for (const bool strict : {true, false}) {
    FReports.clear(); // a new engine may take the place of the last
    TCustomFFmpeg engine;
    engine.SetStrictParsing(strict);
    EXPECT_EQ(RaisedText<FFmpegException>(engine, "-vhook /opt/hooks/drawtext.so|-f|x"),
              "Failed to add video hook function: /opt/hooks/drawtext.so|-f|x");
    // A hook that fails to load leaves no hook in use.
    EXPECT_FALSE(engine.VideoHookInUse());
    // -map 0 is given before any input is opened, so input file index 0 does not exist.
    EXPECT_EQ(RaisedText<FFmpegException>(engine, "-map 0"), "Invalid input file index: 0.");
    EXPECT_TRUE(Reported(&engine, llFatal, "Invalid input file index: 0."));
    // Values that do not parse for -ss, -fs and -muxdelay raise the base Exception rather than
    // FFmpegException.
    EXPECT_EQ(RaisedText<Exception>(engine, "-ss abc"), "Invalid duration specification for ss: abc");
    EXPECT_EQ(RaisedText<Exception>(engine, "-fs 10MB"), "Expected int64 for fs but found 10MB");
    EXPECT_EQ(RaisedText<Exception>(engine, "-muxdelay ,5"), "Expected float for muxdelay but found ,5");
    // The -fs that failed left FileSizeLimit at its default.
    EXPECT_EQ(engine.FileOptions().FileSizeLimit, INT64_MAX);
  }
}

TEST_F(FFmpegOptions, TheLogLevelIsSetBeforeAnythingElse) {
  TCustomFFmpeg engine;
  // -loglevel comes after the failing option, yet the level is already set when the failure
  // raises. Log options are therefore applied before the rest of the text.
  EXPECT_EQ(RaisedText<FFmpegException>(engine, "-nosuch 1 -loglevel warning"), "Unrecognized option \"nosuch\"");
  EXPECT_EQ(av::util.av_log_get_level(), AV_LOG_WARNING);
  // -v sets the library log level just as -loglevel does.
  engine.ParseOptions("-v error");
  EXPECT_EQ(av::util.av_log_get_level(), AV_LOG_ERROR);
}

TEST_F(FFmpegOptions, ResetRestoresTheDefaultsAndRecreatesTheHolders) {
  TCustomFFmpeg engine;
  const std::string text = "-t 3 -fs 100 -muxdelay 2 -muxpreload 1 -map_chapters 1 -s 1x1 -an -b:v 1k "
                           "-attach a.ttf -streamid 1:5 -f avi -y -vsync 1 -vcodec mpeg4 -sws_flags neighbor";
  // With keep true, RecordingTime (-t 3) survives the reset; every other per-file value returns to
  // its default either way. The text is parsed again in each pass, so the second pass starts from
  // the values the first reset left.
  for (const bool keep : {true, false}) {
    engine.ParseOptions(text);
    engine.ResetFileOptions(engine.FileOptions(), keep);
    const TFileOptions &f = engine.FileOptions();
    EXPECT_EQ(f.RecordingTime, keep ? 3000000 : INT64_MAX);
    EXPECT_EQ(f.FileSizeLimit, INT64_MAX);
    EXPECT_FLOAT_EQ(f.MuxMaxDelay, 0.7f);
    EXPECT_FLOAT_EQ(f.MuxPreload, 0.0f);
    EXPECT_EQ(f.ChaptersInputFile, INT_MAX);
    EXPECT_THAT(f.FrameSizes, IsEmpty());
    EXPECT_THAT(f.CodecNames, IsEmpty());
    EXPECT_THAT(f.AttachmentFileNames, IsEmpty());
    EXPECT_THAT(f.StreamIdMap, IsEmpty());
    EXPECT_EQ(f.AudioDisabled, 0);
    EXPECT_EQ(f.ForcedFormatName, "");
    // The generic values belong to the file opened next, and go with it.
    ASSERT_TRUE(engine.OptionHolders().Exist());
    EXPECT_THAT(Entries(engine.OptionHolders().CodecOptions.Get()), IsEmpty());
    int64_t flags = 0;
    av::util.av_opt_get_int(engine.OptionHolders().ScalerOptions.get(), "sws_flags", 0, &flags);
    EXPECT_EQ(flags, SWS_BICUBIC);
    // Engine-wide values stay for the life of the task.
    EXPECT_EQ(engine.EngineOptions().OverwriteOutputFiles, 1);
    EXPECT_EQ(engine.EngineOptions().VideoSyncMethod, 1);
    EXPECT_EQ(engine.EngineOptions().ForcedVideoDecoderName, "mpeg4");
  }
  // A true third argument also frees the option holders, leaving Exist() false and the codec
  // dictionary null.
  engine.ResetFileOptions(engine.FileOptions(), false, true);
  EXPECT_FALSE(engine.OptionHolders().Exist());
  EXPECT_EQ(engine.OptionHolders().CodecOptions.Get(), nullptr);
}

TEST_F(FFmpegOptions, DescriptionNamesEveryKindOfValue) {
  TCustomFFmpeg engine;
  ASSERT_EQ(AddMedia(engine, testmedia::kVideoAudioMp4), 0);
  // -map -0:a takes the audio of input 0 back out of the earlier -map 0.
  engine.ParseOptions("-vcodec mpeg4 -b:v 800k -sws_flags neighbor -map 0 -map -0:a -map_channel 0.1.1:0.0 "
                      "-streamid 1:7 -attach font.ttf -muxdelay 0.25 -rmvol:a 1.5 -itsoffset 2 -pass 2 "
                      "-packetsize 500");
  // Each kind of value has its own spelling. -vcodec shows as both c:v and decoder:v. Codec and
  // format options carry their prefixes, and sws_flags shows as its number, 16 for neighbor. Maps
  // are expanded into input:stream pairs, and itsoffset is given in microseconds.
  EXPECT_THAT(DescribeOptions(engine),
              IsSupersetOf({"c:v = mpeg4", "decoder:v = mpeg4", "codec.b:v = 800k", "format.packetsize = 500",
                            "sws_flags = 16", "map = 0:0,0:0", "map = -0:1,0:1", "map_channel = 0.1.1:0.0",
                            "streamid = 0:0", "streamid = 1:7", "attach = font.ttf", "muxdelay = 0.25",
                            "rmvol:a = 1.5", "itsoffset = 2000000", "pass = 2"}));
}

} // namespace
