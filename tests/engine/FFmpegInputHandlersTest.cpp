// The handlers that read the opened input files: "map", "map_channel" and
// "target", on real media opened through the libraries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/engine/EngineTestSupport.h"
#include "tools/testmedia/MediaWriter.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using FFmpegInputHandlers = TEngineTest;
using TStringPair = std::pair<std::string, std::string>;

// (disabled, file, stream, sync file, sync stream) of every stream map.
std::vector<std::vector<int>> Maps(const TCustomFFmpeg &engine) {
  // Each stream map becomes five ints in the order of the comment above, with Disabled as 0 or 1,
  // so a case can compare the whole list against literal vectors; the entries keep the order in
  // which StreamMaps holds them.
  std::vector<std::vector<int>> maps;
  for (const TStreamMapEntry &m : engine.FileOptions().StreamMaps)
    maps.push_back({m.Disabled, m.FileIndex, m.StreamIndex, m.SyncFileIndex, m.SyncStreamIndex});
  return maps;
}

// Flattens each channel map into (file, stream, channel, output file, output stream), in list
// order; the tests below expect -1 in every field that the parsed text leaves unset.
std::vector<std::vector<int>> ChannelMaps(const TCustomFFmpeg &engine) {
  std::vector<std::vector<int>> maps;
  for (const TChannelMapEntry &m : engine.FileOptions().ChannelMaps)
    maps.push_back({m.FileIndex, m.StreamIndex, m.ChannelIndex, m.OutputFileIndex, m.OutputStreamIndex});
  return maps;
}

// Input 0: video_audio.mp4 (0 video, 1 stereo audio); input 1: mpeg4.avi
// (0 video); input 2: programs.ts (program 101: video, 102: audio).
class TThreeInputs : public TEngineTest {
protected:
  // The base SetUp runs first, then the three media are opened in order; each ASSERT checks that
  // the file got the next index, and a failure ends the test before its body runs.
  void SetUp() override {
    TEngineTest::SetUp();
    FEnginePtr = std::make_unique<TCustomFFmpeg>();
    ASSERT_EQ(AddMedia(FEngine(), testmedia::kVideoAudioMp4), 0);
    ASSERT_EQ(AddMedia(FEngine(), testmedia::kMpeg4Avi), 1);
    ASSERT_EQ(AddMedia(FEngine(), testmedia::kProgramsTs), 2);
  }
  // The engine is held through a pointer so that it can be built inside SetUp, after the base
  // fixture's own setup.
  TCustomFFmpeg &FEngine() { return *FEnginePtr; }
  std::unique_ptr<TCustomFFmpeg> FEnginePtr;
};

using FFmpegMap = TThreeInputs;

// Stream numbers run on across files: file 0 has two streams, so file 1 starts at 2; file 1 has
// one, so file 2 starts at 3.
TEST_F(FFmpegMap, InputFilesNumberTheirStreamsOneAfterAnother) {
  const std::vector<TInputFileRec> &files = FEngine().InputFiles();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].FirstStreamIndex, 0);
  EXPECT_EQ(files[0].StreamCount, 2);
  EXPECT_EQ(files[1].FirstStreamIndex, 2);
  EXPECT_EQ(files[2].FirstStreamIndex, 3);
}

// Worked cases: "-map 0:v,1:v" takes file 0's video (stream 0) and syncs on file 1 stream 0; "-map
// 2:p:102,0:a" finds program 102's audio, stream 1 of file 2; "-map 0x1" comes out as file 1
// stream 0; a repeated map adds a second, equal entry.
TEST_F(FFmpegMap, PositiveMapsAddEveryMatchingStream) {
  struct TCase {
    const char *Text;
    std::vector<std::vector<int>> Maps;
  };
  const TCase cases[] = {
      {"-map 0:1", {{0, 0, 1, 0, 1}}},
      {"-map 0", {{0, 0, 0, 0, 0}, {0, 0, 1, 0, 1}}},
      {"-map 0:a -map 1:v", {{0, 0, 1, 0, 1}, {0, 1, 0, 1, 0}}},
      {"-map 0:v,1:v", {{0, 0, 0, 1, 0}}},
      {"-map 2:p:102,0:a", {{0, 2, 1, 0, 1}}},
      {"-map 0x1", {{0, 1, 0, 1, 0}}},
      // A sync part without specifier syncs on the file's first stream.
      {"-map 0:a,1", {{0, 0, 1, 1, 0}}},
      {"-map 0:1 -map 0:1", {{0, 0, 1, 0, 1}, {0, 0, 1, 0, 1}}},
  };
  for (const TCase &c : cases) {
    // Options are reset before every case so that maps from the previous text do not build up,
    // while the three opened inputs stay.
    FEngine().ResetFileOptions(FEngine().FileOptions(), false);
    FEngine().ParseOptions(c.Text);
    EXPECT_EQ(Maps(FEngine()), c.Maps) << c.Text;
  }
}

// "-map -0:a" does not remove file 0's audio entry; it sets Disabled on it, so four entries
// remain. Without a sync part, each entry syncs on its own file and stream.
TEST_F(FFmpegMap, NegativeMapsDisableWhatTheyMatch) {
  FEngine().ParseOptions("-map 0 -map 2 -map -0:a");
  EXPECT_THAT(Maps(FEngine()), ElementsAre(std::vector<int>{0, 0, 0, 0, 0}, std::vector<int>{1, 0, 1, 0, 1},
                                         std::vector<int>{0, 2, 0, 2, 0}, std::vector<int>{0, 2, 1, 2, 1}));
  // A negative map that matches none of several entries is no error.
  FEngine().ParseOptions("-map -1");
  // "-map -1" finds no entry of file 1 to disable and adds none, so the count stays at four.
  EXPECT_EQ(Maps(FEngine()).size(), 4u);
}

// Every case uses a fresh engine with lenient parsing and two inputs. Each bad map still raises,
// the fatal report carries the same text, and no entry is left behind. On an empty list, even a
// negative map raises "matches no streams".
TEST_F(FFmpegMap, BadMapsRaiseEvenInLenientMode) {
  struct TCase {
    const char *Text;
    const char *Raised;
  };
  const TCase cases[] = {
      {"-map 3", "Invalid input file index: 3."},
      {"-map 0:v,-1", "Invalid sync file index: -1."},
      {"-map -0:1", "Stream map \"0:1\" matches no streams."},
      {"-map 0:s", "Stream map \"0:s\" matches no streams."},
      {"-map 0:x", "Stream map \"0:x\" matches no streams."},
      {"-map 0:v,5", "Invalid sync file index: 5."},
      {"-map 0:v,1:a", "Sync stream specification in map 0:v,1:a does not match any streams."},
  };
  for (const TCase &c : cases) {
    FReports.clear(); // a new engine may take the place of the last
    TCustomFFmpeg engine;
    engine.SetStrictParsing(false);
    ASSERT_EQ(AddMedia(engine, testmedia::kVideoAudioMp4), 0);
    ASSERT_EQ(AddMedia(engine, testmedia::kMpeg4Avi), 1);
    EXPECT_EQ(RaisedText<FFmpegException>(engine, c.Text), c.Raised) << c.Text;
    EXPECT_TRUE(Reported(&engine, llFatal, c.Raised)) << c.Text;
    // A failed map leaves StreamMaps with no partial entry.
    EXPECT_THAT(engine.FileOptions().StreamMaps, IsEmpty()) << c.Text;
  }
}

// "-1" mutes with every field -1; "-1:0.1" mutes into output file 0 stream 1; "0.1.1" takes
// channel 1 of file 0's stereo audio with no output given (-1, -1); "2.1.1" reads stream 1 of
// programs.ts, its audio.
TEST_F(FFmpegMap, ChannelMapsNameAnAudioChannelOrMuteOne) {
  FEngine().ParseOptions("-map_channel -1 -map_channel -1:0.1 -map_channel 0.1.1 -map_channel 0.1.0:0.1 "
                       "-map_channel 2.1.1");
  EXPECT_THAT(ChannelMaps(FEngine()),
              ElementsAre(std::vector<int>{-1, -1, -1, -1, -1}, std::vector<int>{-1, -1, -1, 0, 1},
                          std::vector<int>{0, 1, 1, -1, -1}, std::vector<int>{0, 1, 0, 0, 1},
                          std::vector<int>{2, 1, 1, -1, -1}));
}

// Unlike stream maps, a failed -map_channel keeps its entry with the fields parsed so far. Syntax
// errors leave zeros where nothing was read; range errors come after the fields are read, so the
// output fields stay -1. Stream 2 of file 0 is out of range (it has two), file 1's stream 0 is
// video, and stereo has only channels 0 and 1, so 2 and -2 fail. The overlong stream number gives
// a syntax error with every field zero.
TEST_F(FFmpegMap, BadChannelMapsRaiseAndStayBehind) {
  struct TCase {
    const char *Arg;
    const char *Raised;
    std::vector<int> Left; // the entry the failure leaves behind
  };
  const TCase cases[] = {
      {"0.1", "Syntax error, mapchan usage: [file.stream.channel|-1][:syncfile:syncstream]", {0, 1, 0, 0, 0}},
      {"0.1.1:0", "Syntax error, mapchan usage: [file.stream.channel|-1][:syncfile:syncstream]", {0, 1, 1, 0, 0}},
      {"-1:0", "Syntax error, mapchan usage: [file.stream.channel|-1][:syncfile:syncstream]", {-1, 0, 0, 0, 0}},
      {"3.0.0", "mapchan: invalid input file index: 3", {3, 0, 0, -1, -1}},
      {"0.2.0", "mapchan: invalid input file stream index #0.2", {0, 2, 0, -1, -1}},
      {"1.0.0", "mapchan: stream #1.0 is not an audio stream.", {1, 0, 0, -1, -1}},
      {"0.1.2", "mapchan: invalid audio channel #0.1.2", {0, 1, 2, -1, -1}},
      {"0.1.-2", "mapchan: invalid audio channel #0.1.-2", {0, 1, -2, -1, -1}},
      {"0.99999999999.0", "Syntax error, mapchan usage: [file.stream.channel|-1][:syncfile:syncstream]",
       {0, 0, 0, 0, 0}},
  };
  for (const TCase &c : cases) {
    FEngine().ResetFileOptions(FEngine().FileOptions(), false);
    // Lenient parsing is set for each case, and every case still expects an exception.
    FEngine().SetStrictParsing(false);
    EXPECT_EQ(RaisedText<FFmpegException>(FEngine(), std::string("-map_channel ") + c.Arg), c.Raised) << c.Arg;
    // Exactly one entry, the failed one, is left after each case.
    EXPECT_THAT(ChannelMaps(FEngine()), ElementsAre(c.Left)) << c.Arg;
  }
}

// With the norm in the name, every value of the DVD type is set. Frame size, rate, pixel format
// and sample rate carry the empty specifier, and the codec names also become the forced decoders.
// The codec and format options are checked in this exact order.
TEST_F(FFmpegInputHandlers, TargetWithANormSetsEveryValueOfItsType) {
  TCustomFFmpeg engine;
  engine.ParseOptions("-target ntsc-dvd");
  const TFileOptions &f = engine.FileOptions();
  EXPECT_THAT(Pairs(f.CodecNames), ElementsAre(TStringPair("v", "mpeg2video"), TStringPair("a", "ac3")));
  EXPECT_EQ(f.ForcedFormatName, "dvd");
  EXPECT_THAT(Pairs(f.FrameSizes), ElementsAre(TStringPair("", "720x480")));
  EXPECT_THAT(Pairs(f.FrameRates), ElementsAre(TStringPair("", "30000/1001")));
  EXPECT_THAT(Pairs(f.PixelFormats), ElementsAre(TStringPair("", "yuv420p")));
  EXPECT_THAT(Pairs(f.AudioSampleRates), ElementsAre(std::pair<std::string, int>("", 48000)));
  EXPECT_EQ(engine.EngineOptions().ForcedVideoDecoderName, "mpeg2video");
  EXPECT_EQ(engine.EngineOptions().ForcedAudioDecoderName, "ac3");
  EXPECT_THAT(Entries(engine.OptionHolders().CodecOptions.Get()),
              ElementsAre("g=18", "b:v=6000000", "maxrate=9000000", "minrate=0", "bufsize=1835008", "b:a=448000"));
  EXPECT_THAT(Entries(engine.OptionHolders().FormatOptions.Get()), ElementsAre("packetsize=2048", "muxrate=10080000"));
}

// The norm sets size and rate: pal gives 25, ntsc 30000/1001, film 24000/1001. The VCD cases set
// no pixel format, and the DV cases add no codec options at all.
TEST_F(FFmpegInputHandlers, TargetsDifferByNorm) {
  struct TCase {
    const char *Target;
    const char *Size, *Rate, *PixelFormat, *Gop;
  };
  const TCase cases[] = {
      {"pal-vcd", "352x288", "25", nullptr, "g=15"},
      {"film-vcd", "352x240", "24000/1001", nullptr, "g=18"},
      {"pal-svcd", "480x576", "25", "yuv420p", "g=15"},
      {"ntsc-svcd", "480x480", "30000/1001", "yuv420p", "g=18"},
      {"pal-dv", "720x576", "25", "yuv420p", nullptr},
      {"ntsc-dv", "720x480", "30000/1001", "yuv411p", nullptr},
      {"film-dv50", "720x480", "24000/1001", "yuv422p", nullptr},
      {"pal-dv50", "720x576", "25", "yuv422p", nullptr},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Target);
    FReports.clear(); // a new engine may take the place of the last
    TCustomFFmpeg engine;
    engine.ParseOptions(std::string("-target ") + c.Target);
    const TFileOptions &f = engine.FileOptions();
    EXPECT_THAT(Pairs(f.FrameSizes), ElementsAre(TStringPair("", c.Size)));
    EXPECT_THAT(Pairs(f.FrameRates), ElementsAre(TStringPair("", c.Rate)));
    if (c.PixelFormat)
      EXPECT_THAT(Pairs(f.PixelFormats), ElementsAre(TStringPair("", c.PixelFormat)));
    else
      EXPECT_THAT(f.PixelFormats, IsEmpty());
    // The codec options are read once; Contains checks only the GOP entry, since other entries sit
    // beside it.
    const std::vector<std::string> codec = Entries(engine.OptionHolders().CodecOptions.Get());
    if (c.Gop)
      EXPECT_THAT(codec, ::testing::Contains(c.Gop));
    else
      EXPECT_THAT(codec, IsEmpty());
  }
  // A separate pal-vcd engine checks two further values of that type: the mux preload and two
  // audio channels with the empty specifier.
  TCustomFFmpeg vcd;
  vcd.ParseOptions("-target pal-vcd");
  EXPECT_FLOAT_EQ(vcd.FileOptions().MuxPreload, 0.44f);
  EXPECT_THAT(Pairs(vcd.FileOptions().AudioChannels), ElementsAre(std::pair<std::string, int>("", 2)));
}

// A small mpeg4 file at 30000/1001 is written so that an input with an NTSC rate exists; kMpeg4Avi
// leads to PAL, as the first case expects. The inner block ends the writer before any engine opens
// the file.
TEST_F(FFmpegInputHandlers, TargetWithoutNormTakesItFromTheInputs) {
  TTempFolder folder;
  const std::string ntsc = folder / "ntsc.avi";
  {
    TVideoSettings settings;
    settings.Encoder = "mpeg4";
    settings.Width = 64;
    settings.Height = 48;
    settings.Rate = {30000, 1001};
    settings.Frames = 3;
    TMediaWriter writer(ntsc);
    writer.AddVideo(settings);
    writer.WriteHeader();
    writer.WriteVideoAndAudio();
    writer.Finish();
  }
  struct TCase {
    std::vector<std::string> Inputs;
    const char *Size, *Rate, *Assumed;
  };
  const TCase cases[] = {
      {{MediaPath(testmedia::kMpeg4Avi)}, "720x576", "25", "Assuming PAL for target."},
      {{ntsc}, "720x480", "30000/1001", "Assuming NTSC for target."},
      // The first video stream with a telling rate decides; audio is passed over.
      {{MediaPath(testmedia::kAudioOnly), ntsc, MediaPath(testmedia::kMpeg4Avi)}, "720x480", "30000/1001",
       "Assuming NTSC for target."},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Assumed);
    FReports.clear(); // a new engine may take the place of the last
    TCustomFFmpeg engine;
    // AddInput must give each file an index of 0 or more; the order of Inputs is the order the
    // engine sees them in.
    for (const std::string &input : c.Inputs) ASSERT_GE(AddInput(engine, input), 0) << input;
    // "dvd" has no norm prefix, so size and rate come from the inputs, and the guess is reported
    // at info level.
    engine.ParseOptions("-target dvd");
    EXPECT_THAT(Pairs(engine.FileOptions().FrameSizes), ElementsAre(TStringPair("", c.Size)));
    EXPECT_THAT(Pairs(engine.FileOptions().FrameRates), ElementsAre(TStringPair("", c.Rate)));
    EXPECT_TRUE(Reported(&engine, llInfo, c.Assumed));
  }
}

// The message holds CR LF line breaks. It is both raised and kept as LastErrorText, and CodecNames
// stays empty, so no value of the target is applied.
TEST_F(FFmpegInputHandlers, TargetWithoutAnyNormRaises) {
  const char *const message = "Could not determine norm (PAL/NTSC/NTSC-Film) for target.\r\n"
                              "Please prefix target with \"pal-\", \"ntsc-\" or \"film-\",\r\n"
                              "or set a framerate with \"-r xxx\".";
  // The norm is missing both with no input at all and with one audio-only input, since audio gives
  // no rate to judge from.
  for (const bool withAudioOnly : {false, true}) {
    FReports.clear(); // a new engine may take the place of the last
    TCustomFFmpeg engine;
    engine.SetStrictParsing(false);
    if (withAudioOnly) {
      ASSERT_EQ(AddMedia(engine, testmedia::kAudioOnly), 0);
    }
    EXPECT_EQ(RaisedText<FFmpegException>(engine, "-target dvd"), message);
    EXPECT_EQ(engine.LastErrorText(), message);
    EXPECT_THAT(engine.FileOptions().CodecNames, IsEmpty());
  }
}

} // namespace
