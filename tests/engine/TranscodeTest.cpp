// Whole runs of the engine on generated media, checked by decoding what
// they wrote: which source frames were kept, repeated or dropped, at what
// size and time.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "media/MemoryInput.h"
#include "platform/BitmapFile.h"
#include "platform/Format.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/TranscodeTestSupport.h"

using namespace testmedia;

namespace {

class TTranscodeTest : public TEngineTest {
protected:
  // The engine's last line of statistics ("frame= ... dup=%d drop=%d").
  std::string StatisticsLine(const TCustomFFmpeg &engine) const {
    std::string line;
    for (const std::string &text : ReportsAt(&engine, llInfo))
      if (text.rfind("frame=", 0) == 0) line = text;
    return line;
  }
  TTempFolder FDir;
};

struct TCase {
  std::string Input, Output, Options;
  std::string Codec;
  int Width, Height;
  std::vector<int> Numbers;
};

} // namespace

TEST_F(TTranscodeTest, WritesTheStretchAtTheSizeAndRateAsked) {
  const TCase cases[] = {
      {kMpeg4Avi, "a.avi", "-c:v mpeg4 -q:v 2", "mpeg4", 320, 240, Range(0, 50)},
      {kH264Mp4, "b.mp4", "-c:v libx264 -preset ultrafast -s 160x120", "h264", 160, 120, Range(0, 60)},
      {kFfv1Mkv, "c.mkv", "-c:v ffv1", "ffv1", 320, 240, Range(0, 25)},
      {kH264Mp4, "d.nut", "-c:v rawvideo -pix_fmt bgr24", "rawvideo", 320, 240, Range(0, 60)},
      {kOddMkv, "e.nut", "-c:v rawvideo -pix_fmt bgr24 -s 427x241", "rawvideo", 427, 241, Range(0, kOddFrames)},
      // The output's start and length: decoded from the beginning, pictures
      // before 1 s left out, the stream ended at 1.8 s.
      {kH264Mp4, "f.avi", "-c:v mpeg4 -q:v 2 -ss 1 -t 0.8", "mpeg4", 320, 240, Range(25, 45)},
      // Twice the source's rate repeats every picture.
      {kMpeg4Avi, "g.avi", "-c:v mpeg4 -q:v 2 -r 50", "mpeg4", 320, 240, Repeated(50, 2)},
      {kMpeg4Avi, "h.nut", "-c:v rawvideo -vframes 7", "rawvideo", 320, 240, Range(0, 7)},
      // A user's filter chain after the scaler.
      {kMpeg4Avi, "i.nut", "-c:v rawvideo -pix_fmt bgr24 -vf crop=160:120:0:0,scale=320:240 -vframes 3", "rawvideo",
       320, 240, {-1, -1, -1}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Output + " " + c.Options);
    TCustomFFmpeg engine;
    ASSERT_EQ(Transcode(engine, MediaPath(c.Input), "", FDir / c.Output, c.Options), "");
    EXPECT_TRUE(engine.FinishedNormally());
    const TReadBack r = ReadBack(FDir / c.Output);
    ASSERT_TRUE(r.Opened);
    EXPECT_EQ(r.Codec, c.Codec);
    EXPECT_EQ(r.Width, c.Width);
    EXPECT_EQ(r.Height, c.Height);
    EXPECT_EQ(r.Numbers, c.Numbers);
  }
}

TEST_F(TTranscodeTest, LowerRateDropsPicturesEvenly) {
  TCustomFFmpeg engine;
  ASSERT_EQ(Transcode(engine, MediaPath(kMpeg4Avi), "", FDir / "out.avi", "-c:v mpeg4 -q:v 2 -r 10"), "");
  const TReadBack r = ReadBack(FDir / "out.avi");
  // Two seconds at 10 per second (the rule lets the output start a little
  // behind), each picture no further than about one output frame from where
  // it belongs.
  ASSERT_NEAR(double(r.Numbers.size()), 20.0, 2.0);
  for (size_t k = 0; k < r.Numbers.size(); k++) {
    EXPECT_NEAR(r.Numbers[k] / 25.0, k / 10.0, 0.15) << "output frame " << k;
    if (k) {
      EXPECT_GT(r.Numbers[k], r.Numbers[k - 1]);
    }
  }
  EXPECT_EQ(engine.DuplicatedFrames(), 0);
  EXPECT_EQ(engine.DroppedFrames(), 50 - int(r.Numbers.size()));
  EXPECT_NE(StatisticsLine(engine).find(" drop=" + std::to_string(engine.DroppedFrames())), std::string::npos);
}

// A source whose pictures come at irregular times, written at a constant
// 25 per second: the first picture after the gap is repeated to fill it, the
// burst is thinned out, and the counters say exactly that.
TEST_F(TTranscodeTest, ConstantRateRepeatsAndDropsAroundIrregularTimes) {
  TCustomFFmpeg engine;
  ASSERT_EQ(Transcode(engine, MediaPath(kIrregularMkv), "", FDir / "cfr.nut", "-c:v rawvideo -r 25 -vsync cfr"), "");
  const TReadBack r = ReadBack(FDir / "cfr.nut");
  const int sources = int(std::size(kIrregularTimesMs));
  ASSERT_FALSE(r.Numbers.empty());
  EXPECT_TRUE(std::is_sorted(r.Numbers.begin(), r.Numbers.end()));
  int repeats = 0;
  for (size_t k = 1; k < r.Numbers.size(); k++) repeats += r.Numbers[k] == r.Numbers[k - 1];
  std::vector<int> kept = r.Numbers;
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  EXPECT_EQ(engine.DuplicatedFrames(), repeats);
  EXPECT_EQ(engine.DroppedFrames(), sources - int(kept.size()));
  EXPECT_EQ(std::count(r.Numbers.begin(), r.Numbers.end(), 10), 6); // the gap of five frame intervals
  EXPECT_GE(engine.DroppedFrames(), 5);                             // ten pictures in 100 ms
  // One picture per 40 ms from the first to the last source picture.
  EXPECT_NEAR(double(r.Numbers.size()), 1060 / 40.0 + 1, 2.0);
  // No picture comes late; only the one after the gap comes early.
  for (size_t k = 0; k < r.Numbers.size(); k++) {
    const double time = double(kIrregularTimesMs[r.Numbers[k]]);
    EXPECT_GE(time, 40.0 * double(k) - 80.0) << "output frame " << k;
    EXPECT_LE(time, 40.0 * double(k) + (r.Numbers[k] == 10 ? 200.0 : 80.0)) << "output frame " << k;
  }
  EXPECT_NE(StatisticsLine(engine).find(Format(" dup=%d drop=%d", repeats, engine.DroppedFrames())),
            std::string::npos)
      << StatisticsLine(engine);
}

TEST_F(TTranscodeTest, PassthroughKeepsEveryPictureAtItsTime) {
  TCustomFFmpeg engine;
  ASSERT_EQ(Transcode(engine, MediaPath(kIrregularMkv), "", FDir / "pass.nut",
                      "-c:v rawvideo -r 1000 -vsync passthrough"),
            "");
  const TReadBack r = ReadBack(FDir / "pass.nut");
  EXPECT_EQ(r.Numbers, Range(0, int(std::size(kIrregularTimesMs))));
  std::vector<int64_t> expected;
  for (int64_t ms : kIrregularTimesMs) expected.push_back(ms * 1000);
  EXPECT_EQ(r.Times, expected);
  EXPECT_EQ(engine.DuplicatedFrames() + engine.DroppedFrames(), 0);
}

TEST_F(TTranscodeTest, VariableRateDropsButNeverRepeats) {
  TCustomFFmpeg engine;
  ASSERT_EQ(Transcode(engine, MediaPath(kIrregularMkv), "", FDir / "vfr.nut", "-c:v rawvideo -r 25 -vsync vfr"), "");
  const TReadBack r = ReadBack(FDir / "vfr.nut");
  ASSERT_FALSE(r.Numbers.empty());
  EXPECT_EQ(std::adjacent_find(r.Numbers.begin(), r.Numbers.end()), r.Numbers.end()) << "a picture was repeated";
  EXPECT_TRUE(std::is_sorted(r.Numbers.begin(), r.Numbers.end()));
  EXPECT_EQ(engine.DuplicatedFrames(), 0);
  EXPECT_EQ(engine.DroppedFrames(), int(std::size(kIrregularTimesMs) - r.Numbers.size()));
  EXPECT_GE(engine.DroppedFrames(), 5);
  // Past the gap the output jumps ahead with the source instead of lagging.
  const auto afterGap = std::find(r.Numbers.begin(), r.Numbers.end(), 10);
  ASSERT_NE(afterGap, r.Numbers.end());
  EXPECT_EQ(r.Times[size_t(afterGap - r.Numbers.begin())], 600000);
}

TEST_F(TTranscodeTest, ForcedKeyFramesLandOnTheirTimes) {
  TCustomFFmpeg engine;
  ASSERT_EQ(Transcode(engine, MediaPath(kMpeg4Avi), "", FDir / "k.avi", "-c:v mpeg4 -g 100 -force_key_frames 0.4,1.2"),
            "");
  const TReadBack r = ReadBack(FDir / "k.avi");
  std::vector<int> keys;
  for (size_t k = 0; k < r.KeyFrames.size(); k++)
    if (r.KeyFrames[k]) keys.push_back(int(k));
  EXPECT_EQ(keys, (std::vector<int>{0, 10, 30}));
}

TEST_F(TTranscodeTest, ProgressIsThrottledAndEndsWithTheLastReport) {
  TCustomFFmpeg engine;
  engine.SetProgressInterval(0);
  std::vector<TEngineProgress> reports;
  engine.OnProgress = [&](TCustomFFmpeg &, const TEngineProgress &p) { reports.push_back(p); };
  ASSERT_EQ(Transcode(engine, MediaPath(kH264Mp4), "", FDir / "p.nut", "-c:v rawvideo -ss 0.4 -t 1"), "");
  ASSERT_GE(reports.size(), 2u);
  const TEngineProgress &last = reports.back();
  EXPECT_EQ(last.FileIndex, -1);
  EXPECT_EQ(last.FrameNumber, 25);
  EXPECT_EQ(last.TotalDuration, 1000000); // the length asked with -t
  EXPECT_EQ(last.CurrentDuration, 1000000);
  EXPECT_GT(last.CurrentSize, 25 * 320 * 240 * 3 / 2);
  for (size_t i = 0; i + 1 < reports.size(); i++) {
    EXPECT_EQ(reports[i].FileIndex, 0);
    EXPECT_LE(reports[i].FrameNumber, reports[i + 1].FrameNumber);
  }

  // With the default half second, a run this short reports only at its end.
  TCustomFFmpeg quiet;
  int count = 0;
  quiet.OnProgress = [&](TCustomFFmpeg &, const TEngineProgress &) { count++; };
  ASSERT_EQ(Transcode(quiet, MediaPath(kH264Mp4), "", FDir / "q.nut", "-c:v rawvideo -vframes 5"), "");
  EXPECT_EQ(count, 1);
}

TEST_F(TTranscodeTest, NothingInTheStretchGivesAnEmptyOutputAndSaysSo) {
  TCustomFFmpeg engine;
  ASSERT_EQ(Transcode(engine, MediaPath(kH264Mp4), "", FDir / "empty.nut", "-c:v rawvideo -ss 30"), "");
  EXPECT_TRUE(engine.FinishedNormally());
  EXPECT_TRUE(Reported(&engine, llWarning,
                       "Output file is empty, nothing was encoded (check -ss / -t / -frames parameters if used)"));
  EXPECT_TRUE(ReadBack(FDir / "empty.nut").Numbers.empty());
}

// Starts and lengths of billions of seconds are option text the engine
// takes: times measured from them stay on the 64-bit line (held at its
// ends) for pictures, sound and subtitles alike.
TEST_F(TTranscodeTest, FarOffStartsAndLengthsKeepToTheTimeLine) {
  struct TFarCase {
    const char *Input, *Output, *Options;
    std::vector<int> Numbers;
  };
  const TFarCase cases[] = {
      {kVideoAudioMp4, "a.nut", "-c:v rawvideo -c:a pcm_s16le -ss -9223372036854", Range(0, kVideoAudioFrames)},
      {kVideoAudioMp4, "b.nut", "-c:v rawvideo -c:a pcm_s16le -ss 9223372036854 -t 9223372036854", {}},
      {kVideoAudioMp4, "c.nut", "-c:v rawvideo -c:a pcm_s16le -ss 1 -t 9223372036854",
       Range(25, kVideoAudioFrames)},
      {kSubtitleMkv, "d.mkv", "-c:v rawvideo -c:s srt -ss -9223372036854", {}},
  };
  for (const TFarCase &c : cases) {
    SCOPED_TRACE(c.Options);
    TCustomFFmpeg engine;
    ASSERT_EQ(Transcode(engine, MediaPath(c.Input), "", FDir / c.Output, c.Options), "");
    EXPECT_TRUE(engine.FinishedNormally());
    // The subtitle clip's pictures show no frame numbers.
    if (c.Input == kVideoAudioMp4) {
      EXPECT_EQ(ReadBack(FDir / c.Output).Numbers, c.Numbers);
    }
  }
}

// An AVI whose damaged header gives a picture rate near 2^31 and whose
// packets carry no duration (found by the transcode fuzzer; the file is its
// input without the fuzzer's three control bytes at the end).
TEST_F(TTranscodeTest, PictureRatesNearTheIntegerLimitStillGiveDurations) {
  std::ifstream in(std::string(VANTACEL_SOURCE_DIR) + "/fuzz/corpus/transcode/picture-rate-beyond-int",
                   std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 3u);
  bytes.resize(bytes.size() - 3);
  const std::string damaged = FDir / "rate.avi";
  std::ofstream(damaged, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  TCustomFFmpeg engine;
  EXPECT_EQ(Transcode(engine, damaged, "", FDir / "out.nut", "-c:v rawvideo -pix_fmt bgr24 -frames:v 8"), "");
  EXPECT_FALSE(ReadBack(FDir / "out.nut").Numbers.empty());
  // Copied into AVI on a time base of half a frame, which the time base's
  // reduction brings within range (what AVI players make of such a file is
  // theirs).
  TCustomFFmpeg copier;
  EXPECT_EQ(Transcode(copier, damaged, "", FDir / "copy.avi", "-c:v copy -copytb 0 -frames:v 8"), "");
  EXPECT_TRUE(ReadBack(FDir / "copy.avi").Opened);
}

TEST_F(TTranscodeTest, StopEndsTheRunWithAFinishedOutput) {
  TCustomFFmpeg engine;
  engine.SetProgressInterval(0);
  engine.OnProgress = [&](TCustomFFmpeg &e, const TEngineProgress &p) {
    if (p.FrameNumber >= 10) e.Control().Stop();
  };
  ASSERT_EQ(Transcode(engine, MediaPath(kMpeg4Avi), "", FDir / "s.avi", "-c:v mpeg4 -q:v 2 -r 50"), "");
  EXPECT_FALSE(engine.FinishedNormally());
  const TReadBack r = ReadBack(FDir / "s.avi");
  ASSERT_TRUE(r.Opened); // the trailer (the AVI index) was written
  ASSERT_GE(r.Numbers.size(), 10u);
  EXPECT_LT(r.Numbers.size(), 20u); // nothing after the stop, duplicates included
  std::vector<int> expected = Repeated(50, 2);
  expected.resize(r.Numbers.size());
  EXPECT_EQ(r.Numbers, expected);
}

TEST_F(TTranscodeTest, DamagedInputsGiveWhatCanBeRead) {
  // mpeg4.avi with garbage over a stretch in its middle.
  std::ifstream in(MediaPath(kMpeg4Avi), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t i = bytes.size() * 2 / 5; i < bytes.size() * 2 / 5 + 4000; i++) bytes[i] = char(i * 7919 % 251);
  std::ofstream(FDir / "damaged.avi", std::ios::binary) << bytes;

  for (const std::string &input : {FDir / "damaged.avi", MediaPath(kTruncatedAvi)}) {
    SCOPED_TRACE(input);
    TCustomFFmpeg engine;
    const std::string output = FDir / (std::filesystem::path(input).stem().string() + ".nut");
    ASSERT_EQ(Transcode(engine, input, "", output, "-c:v rawvideo"), "");
    const TReadBack r = ReadBack(output);
    EXPECT_GE(r.Numbers.size(), 10u);
    EXPECT_LT(std::count(r.Numbers.begin(), r.Numbers.end(), -1), long(r.Numbers.size()));
  }
}

TEST_F(TTranscodeTest, SetUpFailuresSayWhy) {
  struct Case {
    std::string Input, Output, Options, Message;
  };
  const Case cases[] = {
      {kMpeg4Avi, "novideo.avi", "-vn",
       "Output file #0 does not contain any stream (the options select none of the input's streams)"},
      {kAudioOnly, "sound.rgb", "-f rawrgb -c:v rawvideo",
       "Output file #0 does not contain any stream (the input has no video stream)"},
      // H.263 takes only its few standard picture sizes: the encoder's own
      // reason follows the engine's.
      {kMpeg4Avi, "h263.avi", "-c:v h263",
       "Error while opening encoder for output stream #0:0 (video) - maybe incorrect parameters such as bit_rate, "
       "rate, width or height. Please check error log message(reported by FFLogger) to find out more detail "
       "information. (h263: The specified picture size of 320x240 is not valid for the H.263 codec; Valid sizes are "
       "128x96, 176x144, 352x288, 704x576, and 1408x1152. Try H.263+)"},
      {kMpeg4Avi, "bad.nut", "-c:v rawvideo -vf nosuchfilter",
       "Error opening filters: Invalid argument (No such filter: 'nosuchfilter')"},
      // A damaged header: what of the video cannot be scaled.
      {kNegativeAspectMp4, "aspect.nut", "-c:v rawvideo",
       "Error opening filters: Math result not representable: the video's pixel aspect ratio -1:3 is negative, so its "
       "pictures cannot be scaled (buffer: Value -0.333333 for parameter 'pixel_aspect' out of range [0 - "
       "1.79769e+308]; buffer: Error setting option pixel_aspect to value -1/3; src: Error applying options to the "
       "filter)"},
      // Samples that are not decoded cannot be made louder.
      {kVideoAudioMp4, "loud.mkv", "-c copy -vol 512", "-acodec copy and -vol are incompatible (frames are not decoded)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Output);
    TCustomFFmpeg engine;
    EXPECT_EQ(Transcode(engine, MediaPath(c.Input), "", FDir / c.Output, c.Options), c.Message);
    EXPECT_FALSE(std::filesystem::exists(FDir / c.Output)) << "an empty output was left behind";
  }
  // Muxers that refuse their header say why; the input is not blamed.
  const Case headers[] = {
      {kMpeg4Avi, "pictures.mp3", "-c:v copy -f mp3",
       "Could not write header for output file #0 (incorrect codec parameters ?): Invalid argument (mp3: No audio "
       "stream present)"},
      // No frame output has been installed in these tests.
      {kMpeg4Avi, "1", "-f rawrgb -c:v rawvideo",
       "Could not write header for output file #0 (incorrect codec parameters ?): Invalid argument (rawrgb: Frame "
       "output is not available)"},
  };
  for (const Case &c : headers) {
    SCOPED_TRACE(c.Output);
    TCustomFFmpeg engine;
    EXPECT_EQ(Transcode(engine, MediaPath(c.Input), "", FDir / c.Output, c.Options), c.Message);
  }
  // The encoder's failure is logged after the stream mapping.
  TCustomFFmpeg engine;
  Transcode(engine, MediaPath(kMpeg4Avi), "", FDir / "h263.avi", "-c:v h263");
  EXPECT_TRUE(Reported(&engine, llError,
                       "Error while opening encoder for output stream #0:0 (video) - maybe incorrect parameters such as "
                       "bit_rate, rate, width or height. Please check error log message(reported by FFLogger) to "
                       "find out more detail information."));
  EXPECT_TRUE(Reported(&engine, llInfo, "  Stream #0:0 -> #0:0 (mpeg4 -> h263) (video)"));
}

// Join mode: the inputs one after another in one output, the second
// continuing where the first ended.
TEST_F(TTranscodeTest, JoinedInputsFollowEachOtherInOneOutput) {
  TCustomFFmpeg engine;
  ASSERT_GE(engine.OpenInputFile(nullptr, MediaPath(kMpeg4Avi)), 0);
  ASSERT_GE(engine.OpenInputFile(nullptr, MediaPath(kFfv1Mkv)), 0);
  engine.ParseOptions("-c:v rawvideo -vsync cfr");
  ASSERT_EQ(engine.OpenOutputFile(FDir / "joined.nut", true), 0) << engine.LastErrorText();
  ASSERT_EQ(engine.JoinInputs(), 0) << engine.LastErrorText();
  ASSERT_NO_THROW(engine.Run());
  engine.CleanUp();
  const TReadBack r = ReadBack(FDir / "joined.nut");
  std::vector<int> expected = Range(0, kMpeg4Frames);
  for (int n = 0; n < kFfv1Frames; n++) expected.push_back(n);
  EXPECT_EQ(r.Numbers, expected);
  ASSERT_EQ(r.Times.size(), expected.size());
  for (size_t k = 0; k < r.Times.size(); k++) EXPECT_EQ(r.Times[k], int64_t(k) * 40000) << "frame " << k;
  EXPECT_TRUE(Reported(&engine, llInfo, "  Stream #0:0 -> #0:0 (mpeg4 -> rawvideo) (video)"));
}

// Past its frame limit a stream takes nothing, and the counters do not
// report repeats or drops that were never written.
TEST_F(TTranscodeTest, AFrameLimitEndsTheStreamWithoutPhantomRepeats) {
  TCustomFFmpeg engine;
  ASSERT_EQ(Transcode(engine, MediaPath(kMpeg4Avi), "", FDir / "five.avi", "-c:v mpeg4 -vframes 5"), "");
  EXPECT_EQ(ReadBack(FDir / "five.avi").Numbers, Range(0, 5));
  EXPECT_EQ(engine.DuplicatedFrames(), 0);
  EXPECT_EQ(engine.DroppedFrames(), 0);
  EXPECT_EQ(StatisticsLine(engine).find("dup="), std::string::npos) << StatisticsLine(engine);
}

// When every output is RTP, the session description goes to the log.
TEST_F(TTranscodeTest, RtpOutputsPrintTheirSessionDescription) {
  TCustomFFmpeg engine;
  ASSERT_EQ(Transcode(engine, MediaPath(kMpeg4Avi), "", "rtp://127.0.0.1:9", "-f rtp -c:v mpeg4 -vframes 3"), "");
  std::string sdp;
  for (const std::string &text : ReportsAt(&engine, llInfo))
    if (text.rfind("SDP:\r\n", 0) == 0) sdp = text;
  EXPECT_NE(sdp.find("\nm=video 9 RTP/AVP 96"), std::string::npos) << sdp;
  EXPECT_NE(sdp.find("a=rtpmap:96 MP4V-ES/90000"), std::string::npos) << sdp;

  TCustomFFmpeg file;
  ASSERT_EQ(Transcode(file, MediaPath(kMpeg4Avi), "", FDir / "no.avi", "-c:v mpeg4 -vframes 3"), "");
  for (const std::string &text : ReportsAt(&file, llInfo)) EXPECT_NE(text.rfind("SDP:", 0), 0u);
}

TEST_F(TTranscodeTest, ReadsAnInputHeldInMemory) {
  // H.264 in MP4 keeps its index at the end: the demuxer seeks through the
  // in-memory input's callbacks before the first picture.
  for (const char *file : {kH264Mp4, kMpeg4Avi}) {
    SCOPED_TRACE(file);
    TMemoryInput input(ReadWholeFile(MediaPath(file)));
    {
      TCustomFFmpeg engine;
      ASSERT_EQ(engine.OpenInputFile(nullptr, "in memory", input.IOContext()), 0) << engine.LastErrorText();
      engine.ParseOptions("-c:v rawvideo -pix_fmt bgr24 -ss 0.4 -t 0.4");
      ASSERT_GE(engine.OpenOutputFile(FDir / "memory.nut", false), 0) << engine.LastErrorText();
      engine.Run();
      EXPECT_TRUE(engine.FinishedNormally());
      engine.CleanUp();
    }
    EXPECT_EQ(ReadBack(FDir / "memory.nut").Numbers, Range(10, 20));
    // The input is still its owner's after the engine closed it.
    EXPECT_EQ(av::format.avio_size(input.IOContext()), int64_t(input.Size()));
    std::filesystem::remove(FDir / "memory.nut");
  }
}
