// The system's own frame-output formats and the muxer each output gets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <typeinfo>

#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/TranscodeTestSupport.h"

using namespace testmedia;

namespace {

using FFmpegMuxer = TEngineTest;

std::string Text(const char *s) { return s ? s : "(null)"; }

// Makes frame-output muxers of type T while it lives. The factory is
// process-wide: it leaves none behind for the next test.
template <class T> struct TInstalledMuxer {
  TInstalledMuxer() {
    SetFrameOutputMuxerFactory([](ff::OutputContextPtr context) { return std::make_unique<T>(std::move(context)); });
  }
  ~TInstalledMuxer() { SetFrameOutputMuxerFactory(nullptr); }
  TInstalledMuxer(const TInstalledMuxer &) = delete;
  TInstalledMuxer &operator=(const TInstalledMuxer &) = delete;
};

TEST_F(FFmpegMuxer, TheFrameOutputFormatsAreDescribed) {
  struct TCase {
    const char *Name, *LongName, *Mime, *Extensions;
    AVCodecID Video;
  };
  const TCase cases[] = {
      {"rawh263", "raw H.263 video format", nullptr, "h263", AV_CODEC_ID_H263},
      {"rawh264", "raw H.264 video format", nullptr, "h264", AV_CODEC_ID_H264},
      {"rawmjpeg", "raw MJPEG video", "video/x-mjpeg", "mjpg,mjpeg", AV_CODEC_ID_MJPEG},
      {"rawyuv", "raw YUV video format", nullptr, "yuv", AV_CODEC_ID_RAWVIDEO},
      {"rawrgb", "raw RGB video format", nullptr, "rgb", AV_CODEC_ID_RAWVIDEO},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const AVOutputFormat *f = FindFrameOutputFormat(c.Name);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(IsFrameOutputFormat(f));
    EXPECT_EQ(Text(f->name), c.Name);
    EXPECT_EQ(Text(f->long_name), c.LongName);
    EXPECT_EQ(Text(f->mime_type), Text(c.Mime));
    EXPECT_EQ(Text(f->extensions), c.Extensions);
    EXPECT_EQ(f->video_codec, c.Video);
    EXPECT_EQ(f->audio_codec, AV_CODEC_ID_NONE);
    EXPECT_EQ(f->subtitle_codec, AV_CODEC_ID_NONE);
    EXPECT_EQ(f->flags, AVFMT_NOFILE | AVFMT_NOTIMESTAMPS);
    EXPECT_EQ(f->priv_data_size, 0);
  }
  EXPECT_EQ(FindFrameOutputFormat("rawvideo"), nullptr);
  EXPECT_EQ(FindFrameOutputFormat("RAWRGB"), nullptr);
  EXPECT_EQ(FindFrameOutputFormat(nullptr), nullptr);
  EXPECT_FALSE(IsFrameOutputFormat(av::format.av_guess_format("rawvideo", nullptr, nullptr)));
}

TEST_F(FFmpegMuxer, FrameOutputsGetTheFrameOutputMuxerAndOthersLibavformats) {
  TTempFolder dir;
  TCustomFFmpeg engine;
  ASSERT_EQ(engine.OpenInputFile(nullptr, MediaPath(kMpeg4Avi)), 0);
  engine.ParseOptions("-f rawrgb -c:v rawvideo -pix_fmt bgr24");
  ASSERT_EQ(engine.OpenOutputFile("1", false), 0);
  engine.ParseOptions("-c copy");
  ASSERT_EQ(engine.OpenOutputFile(dir / "out.mkv", false), 1);

  const TOutputMuxer &frames = *engine.OutputFiles()[0].Muxer, &file = *engine.OutputFiles()[1].Muxer;
  EXPECT_NE(typeid(frames), typeid(TOutputMuxer));
  EXPECT_EQ(typeid(file), typeid(TOutputMuxer));
  // Until the frame-output layer installs its muxer, a header cannot be
  // written; libavformat is never asked.
  FReports.clear();
  EXPECT_EQ(engine.OutputFiles()[0].Muxer->WriteHeader(nullptr), AVERROR(EINVAL));
  EXPECT_TRUE(std::any_of(FReports.begin(), FReports.end(),
                          [](const TReport &r) { return r.Text.find("Frame output is not available") != std::string::npos; }));
}

TEST_F(FFmpegMuxer, AnInstalledFactoryMakesTheFrameOutputMuxers) {
  class TCounting : public TOutputMuxer {
  public:
    using TOutputMuxer::TOutputMuxer;
    int WriteHeader(AVDictionary **) override { return 7; }
  };
  const TInstalledMuxer<TCounting> installed;
  TCustomFFmpeg engine;
  ASSERT_EQ(engine.OpenInputFile(nullptr, MediaPath(kMpeg4Avi)), 0);
  engine.ParseOptions("-f rawyuv");
  ASSERT_EQ(engine.OpenOutputFile("1", false), 0);
  EXPECT_EQ(engine.OutputFiles()[0].Muxer->WriteHeader(nullptr), 7);
}

// A muxer that refuses a packet says why through the libraries' log, at
// error level, which nobody asked to see: the task's failure names the step,
// the output stream, the refusal and the muxer's reason, and does not blame
// the input.
TEST_F(FFmpegMuxer, ARefusedPacketFailsTheTaskWithTheMuxersReason) {
  class TRefusing : public TOutputMuxer {
  public:
    using TOutputMuxer::TOutputMuxer;
    int WriteHeader(AVDictionary **) override { return 0; }
    int WritePacket(AVPacket *) override {
      av::util.av_log(Context(), AV_LOG_ERROR, "Can't write packet ");
      av::util.av_log(Context(), AV_LOG_ERROR, "with unknown timestamp\n");
      return AVERROR(EINVAL);
    }
  };
  const TInstalledMuxer<TRefusing> installed;
  FLogger->SetLogLevel(llQuiet);
  TCustomFFmpeg engine;
  const std::string failure = Transcode(engine, MediaPath(kMpeg4Avi), "", "1", "-f rawrgb -c:v rawvideo");
  FLogger->SetLogLevel(llDebug);
  EXPECT_EQ(failure, "Writing a packet to output stream #0:0 failed: av_interleaved_write_frame(): Invalid argument "
                     "(rawrgb: Can't write packet with unknown timestamp)");
  EXPECT_EQ(engine.LastErrorText(), failure);
}

} // namespace
