#include <gtest/gtest.h>

#include <algorithm>

#include "decoder/FFDecode.h"
#include "media/FFLoad.h"
#include "media/Stubs.h"
#include "media/MemoryInput.h"
#include "platform/AtomicFile.h"
#include "platform/BitmapFile.h"
#include "platform/Exception.h"
#include "tests/support/ScopedStub.h"
#include "tests/support/TestSupport.h"
#include "tools/testmedia/FramePattern.h"
#include "tools/testmedia/TestMedia.h"

using namespace testmedia;

namespace {

constexpr int64_t kFrame = 40000; // microseconds at 25 frames a second

class DecoderFrames : public ::testing::Test {
protected:
  void SetUp() override { LoadMediaLibraries(); }
  void Open(const std::string &name) { ASSERT_TRUE(decoder.LoadFile(MediaPath(name))) << decoder.LastErrorText(); }
  // The number drawn in the kept picture.
  int Shown() {
    TBitmap bitmap;
    EXPECT_TRUE(decoder.CopyToBitmap(bitmap)) << decoder.LastErrorText();
    return ReadFrameNumber(bitmap);
  }
  // Backward seek, then decode until the time is reached.
  int SeekTo(int64_t time) {
    if (!decoder.Seek(AVSEEK_FLAG_BACKWARD, time)) return -2;
    while (decoder.Decode())
      if (decoder.CurrentPTS() >= time) return Shown();
    return -3;
  }

  TFFDecoder decoder;
};

} // namespace

TEST_F(DecoderFrames, DecodesEveryFrameInOrderThenReportsTheEnd) {
  struct Case {
    const char *file;
    int frames;
  };
  for (const Case c : {Case{kMpeg4Avi, kMpeg4Frames}, Case{kH264Mp4, kH264Frames}, Case{kMjpegAvi, kMjpegFrames},
                       Case{kFfv1Mkv, kFfv1Frames}, Case{kOddMkv, kOddFrames}, Case{kMetadataMkv, kMetadataFrames},
                       Case{kProgramsTs, kProgramsFrames}, Case{kVideoAudioMp4, kVideoAudioFrames}}) {
    SCOPED_TRACE(c.file);
    Open(c.file);
    for (int n = 0; n < c.frames; ++n) {
      ASSERT_TRUE(decoder.Decode()) << n << ": " << decoder.LastErrorText();
      ASSERT_EQ(Shown(), n);
      // Times count from the stream's own start (the Matroska and TS files
      // start later than 0).
      ASSERT_EQ(decoder.CurrentPTS(), n * kFrame);
    }
    EXPECT_FALSE(decoder.Decode());
    EXPECT_EQ(decoder.LastErrorText(), "stream eof reached.");
    EXPECT_TRUE(decoder.EndOfStream());
    EXPECT_FALSE(decoder.Decode());
    EXPECT_EQ(decoder.LastErrorText(), "stream eof reached.");
  }
}

TEST_F(DecoderFrames, DrainsEveryDelayedPictureOfABFrameStream) {
  Open(kH264Mp4);
  int n = 0;
  while (!decoder.Draining()) {
    ASSERT_TRUE(decoder.Decode());
    ASSERT_EQ(Shown(), n++);
  }
  // The demuxer ran dry while frames were still inside the codec; the last
  // of them still comes out, each with its own time.
  EXPECT_LT(n, kH264Frames);
  EXPECT_EQ(Shown(), n - 1);
  while (n < kH264Frames) {
    ASSERT_TRUE(decoder.Decode()) << n;
    EXPECT_EQ(Shown(), n);
    EXPECT_EQ(decoder.CurrentPTS(), n++ * kFrame);
  }
  EXPECT_FALSE(decoder.Decode());
  EXPECT_EQ(decoder.LastErrorText(), "stream eof reached.");
  // A seek makes the file readable again.
  EXPECT_EQ(SeekTo(0), 0);
}

TEST_F(DecoderFrames, SeeksToTheFrameAtATime) {
  // (MPEG-TS has no index; its seeks land near the time, not on it.)
  for (const char *file : {kH264Mp4, kMpeg4Avi, kMetadataMkv, kMjpegAvi}) {
    SCOPED_TRACE(file);
    Open(file);
    ASSERT_TRUE(decoder.Decode());
    for (int n : {13, 1, 24, 0, 11, 19, 10}) EXPECT_EQ(SeekTo(n * kFrame), n) << n;
    // Time 0 is sought half a frame early, so that the first frame of a
    // stream that starts late is not skipped.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(decoder.Decode());
    ASSERT_TRUE(decoder.Seek(0, 0));
    ASSERT_TRUE(decoder.Decode());
    EXPECT_EQ(Shown(), 0);
  }
}

TEST_F(DecoderFrames, StepsBetweenKeyFrames) {
  struct Case {
    const char *file;
    int gop, frames;
  };
  for (const Case c : {Case{kH264Mp4, kH264Gop, kH264Frames}, Case{kMpeg4Avi, kMpeg4Gop, kMpeg4Frames}}) {
    SCOPED_TRACE(c.file);
    Open(c.file);
    ASSERT_TRUE(decoder.Decode());
    const int lastKey = (c.frames - 1) / c.gop * c.gop;
    for (int key = c.gop; key <= lastKey; key += c.gop) {
      ASSERT_TRUE(decoder.NextKeyFrame()) << decoder.LastErrorText();
      EXPECT_EQ(Shown(), key);
      EXPECT_TRUE(decoder.KeyFrame());
    }
    EXPECT_FALSE(decoder.NextKeyFrame()); // there is none after the last
    EXPECT_EQ(decoder.LastErrorText(), "stream eof reached.");
    EXPECT_EQ(Shown(), lastKey);
    ASSERT_TRUE(decoder.Decode());
    for (int key = lastKey; key >= 0; key -= c.gop) {
      ASSERT_TRUE(decoder.PreviousKeyFrame()) << decoder.LastErrorText();
      EXPECT_EQ(Shown(), key);
    }
    // On the first key frame: that frame again.
    ASSERT_TRUE(decoder.PreviousKeyFrame());
    EXPECT_EQ(Shown(), 0);
    EXPECT_EQ(decoder.CurrentPTS(), 0);
  }
}

TEST_F(DecoderFrames, StepsBackOneFrameAtATime) {
  for (const char *file : {kH264Mp4, kMpeg4Avi}) {
    SCOPED_TRACE(file);
    Open(file);
    EXPECT_EQ(SeekTo(14 * kFrame), 14);
    // Across a key frame (12 and 10 are key frames of these files).
    for (int n = 13; n >= 0; --n) {
      ASSERT_TRUE(decoder.PreviousFrame()) << decoder.LastErrorText();
      ASSERT_EQ(Shown(), n);
    }
    ASSERT_TRUE(decoder.PreviousFrame());
    EXPECT_EQ(Shown(), 0);
  }
}

TEST_F(DecoderFrames, ShowsAnOddSizedPictureUpright) {
  Open(kOddMkv);
  for (int n = 0; n < 3; ++n) {
    ASSERT_TRUE(decoder.Decode());
    TBitmap bitmap;
    ASSERT_TRUE(decoder.CopyToBitmap(bitmap));
    EXPECT_EQ(bitmap.Width(), kOddWidth);
    EXPECT_EQ(bitmap.Height(), kOddHeight);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    // The pattern reads back only when rows are neither flipped nor skewed.
    EXPECT_EQ(ReadFrameNumber(bitmap), n);
  }
  EXPECT_EQ(decoder.Converter().CurrentPicture(), decoder.Converter().RGBPicture());
}

TEST_F(DecoderFrames, AStillPictureDecodesOnceAndRefusesToSeek) {
  Open(kStillTga);
  EXPECT_EQ(decoder.FormatName(), "image2");
  ASSERT_TRUE(decoder.Decode());
  EXPECT_EQ(Shown(), 0);
  ASSERT_TRUE(decoder.Decode()); // nothing decoded: the picture is kept
  EXPECT_EQ(Shown(), 0);
  EXPECT_FALSE(decoder.Seek(0, 0));
  EXPECT_EQ(decoder.LastErrorText(), "\"image2\" format cannot to be seeked.");
  EXPECT_FALSE(decoder.NextKeyFrame());
  EXPECT_TRUE(decoder.PictureReady());
}

TEST_F(DecoderFrames, ReportsWhyItCannotDecode) {
  TBitmap bitmap;
  EXPECT_FALSE(decoder.Decode());
  EXPECT_EQ(decoder.LastErrorText(), "file not loaded.");
  Open(kAudioOnly);
  EXPECT_FALSE(decoder.Decode());
  EXPECT_EQ(decoder.LastErrorText(), "no video stream.");
  EXPECT_FALSE(decoder.NextKeyFrame());
  EXPECT_FALSE(decoder.PreviousFrame());
  Open(kVideoAudioMp4);
  EXPECT_FALSE(decoder.Decode(1));
  EXPECT_EQ(decoder.LastErrorText(), "stream #1 is not video stream.");
  EXPECT_FALSE(decoder.Decode(7));
  EXPECT_EQ(decoder.LastErrorText(), "stream index #7 is invalid.");
  EXPECT_FALSE(decoder.CopyToBitmap(bitmap));
  EXPECT_EQ(decoder.LastErrorText(), "picture not ready, please decode first");
  ASSERT_TRUE(decoder.Decode(0));
  EXPECT_FALSE(decoder.Seek(AVSEEK_FLAG_BYTE, -5));
  EXPECT_EQ(decoder.LastErrorText(), "could not seek to position -5 bytes");
  EXPECT_FALSE(decoder.PictureReady());

  // A file that ends early decodes up to where it ends.
  Open(kTruncatedAvi);
  int frames = 0;
  while (decoder.Decode()) ++frames;
  EXPECT_GT(frames, 10);
  EXPECT_EQ(decoder.LastErrorText(), "stream eof reached.");
}

TEST_F(DecoderFrames, AnAttachedContextCannotBeMovedThrough) {
  AVFormatContext *ctx = nullptr;
  ASSERT_EQ(av::format.avformat_open_input(&ctx, MediaPath(kMpeg4Avi).c_str(), nullptr, nullptr), 0);
  decoder.SetFormatContext(ctx);
  EXPECT_EQ(decoder.VideoStreamCount(), 1);
  try {
    decoder.Decode();
    FAIL();
  } catch (const Exception &e) {
    EXPECT_STREQ(e.what(), "file cannot be seeked, handle is readonly.");
  }
  decoder.CloseFile();
  av::format.avformat_close_input(&ctx);
}

TEST_F(DecoderFrames, DeinterlacesThroughTheLibraryFilters) {
  Open(kMpeg4Avi);
  decoder.SetDeinterlace(true);
  for (int n = 0; n < 3; ++n) {
    ASSERT_TRUE(decoder.Decode());
    EXPECT_EQ(Shown(), n);
  }
  EXPECT_TRUE(decoder.Deinterlace());
  EXPECT_EQ(decoder.CurrentPTS(), 2 * kFrame);
}

// The command line loads only the decoder's libraries; deinterlacing then
// loads the filters itself, or says why it cannot and goes on without.
TEST(DecoderWithoutFilters, LoadsTheFiltersForDeinterlacing) {
  InFreshProcess([] {
    TFFDecoder decoder;
    ASSERT_TRUE(decoder.LoadLibraries(""));
    ASSERT_FALSE(FFLoader().IsLoaded(libAVFilter));
    ASSERT_TRUE(decoder.LoadFile(MediaPath(kMpeg4Avi)));
    decoder.SetDeinterlace(true);
    ASSERT_TRUE(decoder.Decode());
    EXPECT_TRUE(decoder.Deinterlace());
    EXPECT_TRUE(FFLoader().IsLoaded(libAVFilter));
    TBitmap bitmap;
    ASSERT_TRUE(decoder.CopyToBitmap(bitmap));
    EXPECT_EQ(ReadFrameNumber(bitmap), 0);
  });
}

TEST(DecoderWithoutFilters, SaysWhyItCannotDeinterlace) {
  InFreshProcess([] {
    TFFDecoder decoder;
    ASSERT_TRUE(decoder.LoadLibraries(""));
    ASSERT_TRUE(decoder.LoadFile(MediaPath(kMpeg4Avi)));
    // A folder whose filter library cannot be mapped.
    TTempFolder dir;
    const std::string bad = dir / TFFLoader::LibraryFileName(libAVFilter);
    WriteWholeFile(bad, "not a library", 13);
    FFLoader().SetLibraryPath(dir.Path());
    std::vector<std::string> log;
    TFFLogger logger;
    logger.SetTriggerEventInMainThread(false);
    logger.SetOnLog([&](TObject *, unsigned, TLogLevel, const std::string &m) { log.push_back(m); });
    decoder.SetDeinterlace(true);
    ASSERT_TRUE(decoder.Decode());
    EXPECT_FALSE(decoder.Deinterlace());
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].rfind("deinterlacing needs the filter library: Load library " + bad + " error: ", 0), 0u) << log[0];
    EXPECT_EQ(log[1], "deinterlacing failed.");
    TBitmap bitmap;
    ASSERT_TRUE(decoder.CopyToBitmap(bitmap));
    EXPECT_EQ(ReadFrameNumber(bitmap), 0);
  });
}

TEST(FrameDuration, FollowsTheFrameRate) {
  const std::pair<AVRational, int64_t> cases[] = {
      {{25, 1}, 40000}, {{30000, 1001}, 33366}, {{24, 1}, 41666}, {{0, 0}, 40000},
      {{25, 0}, 40000}, {{0, 1}, 40000},        {{2000001, 1}, 40000}};
  for (auto [rate, duration] : cases) EXPECT_EQ(FrameDuration(rate), duration) << rate.num << "/" << rate.den;
}

// The timer of the read timeout covers one blocking call: a long idle pause
// between two clicks does not count against the next seek.
TEST_F(DecoderFrames, AnIdlePauseLongerThanTheReadTimeoutLeavesTheNextSeekAlone) {
  Open(kH264Ts); // its demuxer reads while it seeks
  std::vector<std::string> log;
  TFFLogger logger;
  logger.SetTriggerEventInMainThread(false);
  logger.SetOnLog([&](TObject *sender, unsigned, TLogLevel, const std::string &m) {
    if (sender == &decoder) log.push_back(m);
  });
  for (int n = 0; n <= 30; ++n) ASSERT_TRUE(decoder.Decode());
  // 31 seconds pass (the clock jumps; nothing sleeps).
  const auto now = av::util.av_gettime_relative;
  TScopedStub<&TAVUtilStubs::av_gettime_relative> later(av::util, [now] { return now() + 31000000; });
  ASSERT_TRUE(decoder.PreviousKeyFrame()) << decoder.LastErrorText();
  EXPECT_EQ(Shown(), 24);
  EXPECT_EQ(std::count(log.begin(), log.end(), "connecting/reading timeout"), 0);
}

TEST_F(DecoderFrames, TheDebugLineOfADecodedPacketShowsThePacketsFlags) {
  Open(kMpeg4Avi); // a key frame every 12 frames, no reordering
  std::vector<std::string> lines;
  TFFLogger logger;
  logger.SetTriggerEventInMainThread(false);
  logger.SetLogLevel(llDebug);
  logger.SetOnLog([&](TObject *sender, unsigned, TLogLevel, const std::string &m) {
    if (sender == &decoder && m.starts_with("pkt.")) lines.push_back(m);
  });
  for (int i = 0; i < 14; ++i) ASSERT_TRUE(decoder.Decode());
  logger.SetLogLevel(llInfo); // the libraries' level is the process's
  ASSERT_EQ(lines.size(), 14u);
  for (int i = 0; i < 14; ++i) {
    const bool key = i % kMpeg4Gop == 0;
    EXPECT_EQ(lines[size_t(i)].rfind("pkt.st_idx=0, dts=" + std::to_string(i) + ", pts=", 0), 0u) << lines[size_t(i)];
    EXPECT_NE(lines[size_t(i)].find(key ? ", flags=1, pict_type=1(Intra)" : ", flags=0, pict_type=2(Predicted)"),
              std::string::npos)
        << lines[size_t(i)];
  }
}

TEST_F(DecoderFrames, DecodesAndStepsThroughAFileHeldInMemory) {
  struct Case {
    const char *file;
    int gop;
  };
  for (const Case c : {Case{kH264Mp4, kH264Gop}, Case{kMpeg4Avi, kMpeg4Gop}}) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> bytes = ReadWholeFile(MediaPath(c.file));
    TMemoryInput input(bytes);
    ASSERT_TRUE(decoder.LoadFromIO(input.IOContext(), "in memory")) << decoder.LastErrorText();
    EXPECT_EQ(decoder.FileSize(), int64_t(bytes.size()));
    EXPECT_NE(decoder.FileInfoText().find("File Name: in memory\r\n"), std::string::npos);
    for (int n = 0; n <= 13; ++n) {
      ASSERT_TRUE(decoder.Decode()) << decoder.LastErrorText();
      ASSERT_EQ(Shown(), n);
    }
    const int key = 13 / c.gop * c.gop;
    ASSERT_TRUE(decoder.PreviousKeyFrame()) << decoder.LastErrorText();
    EXPECT_EQ(Shown(), key);
    ASSERT_TRUE(decoder.PreviousFrame()) << decoder.LastErrorText();
    EXPECT_EQ(Shown(), key - 1);
    EXPECT_EQ(SeekTo(30 * kFrame), 30);
    // The I/O context stays the caller's: closing leaves it usable.
    decoder.CloseFile();
    EXPECT_EQ(av::format.avio_size(input.IOContext()), int64_t(bytes.size()));
  }
}
