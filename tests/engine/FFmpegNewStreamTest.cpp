// The values the options give each new output stream, and the values that
// stop an output from opening.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/engine/EngineTestSupport.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace testmedia;

namespace {

using FFmpegNewStream = TEngineTest;

// Opens media as the input and an output to the null muxer (video and
// audio, no file) with options; the engine comes back with the output open.
std::unique_ptr<TCustomFFmpeg> OpenNull(const char *media, const std::string &options) {
  auto engine = std::make_unique<TCustomFFmpeg>();
  EXPECT_EQ(engine->OpenInputFile(nullptr, MediaPath(media)), 0);
  // Prefixing "-f null" makes the output use the null muxer whatever the caller's options say.
  // ParseOptions has to run before OpenOutputFile, because the opening reads the per-file context
  // that parsing fills.
  engine->ParseOptions("-f null " + options);
  // EXPECT rather than ASSERT: a failed opening is recorded with the engine's last error text, and
  // the engine is still returned to the caller.
  EXPECT_EQ(engine->OpenOutputFile("-", false), 0) << engine->LastErrorText();
  return engine;
}

TEST_F(FFmpegNewStream, VideoValuesReachTheEncoderContext) {
  // Each option is checked where it lands: in the encoder context, in the output stream record, or
  // on the AVStream itself.
  auto engine = OpenNull(kVideoAudioMp4,
                         "-c:v mpeg4 -r 30000/1001 -s hd720 -aspect 16:9 -pix_fmt gray -bits_per_raw_sample 7 -intra "
                         "-dc 10 -psnr -pass 3 -force_key_frames 1,2.5 -force_fps -top 1 -vf hflip -frames:v 7 "
                         "-tag:v XVID -qscale 3 -streamid 0:33 -bsf:v null,noise -sws_flags neighbor");
  const TOutputStreamRec &v = engine->OutputStreams()[0];
  const AVCodecContext *c = v.EncoderContext.get();
  EXPECT_STREQ(v.Encoder->name, "mpeg4");
  EXPECT_EQ(c->codec_id, AV_CODEC_ID_MPEG4);
  // -r 30000/1001 is kept as the fraction given, not reduced and not turned into a double.
  EXPECT_EQ(v.FrameRate.num, 30000);
  EXPECT_EQ(v.FrameRate.den, 1001);
  // The abbreviation hd720 resolves to 1280x720.
  EXPECT_EQ(c->width, 1280);
  EXPECT_EQ(c->height, 720);
  // The stream record holds the aspect as a float, 16/9 ≈ 1.778, rather than as a ratio.
  EXPECT_FLOAT_EQ(v.FrameAspectRatio, 16.0f / 9.0f);
  EXPECT_EQ(c->pix_fmt, AV_PIX_FMT_GRAY8);
  EXPECT_EQ(c->bits_per_raw_sample, 7);
  // -intra gives a gop size of 0.
  EXPECT_EQ(c->gop_size, 0);
  // -dc 10 is stored as 2: the value given less 8, the engine's default precision.
  EXPECT_EQ(c->intra_dc_precision, 2);
  // -pass 3 sets both pass flags, -psnr the PSNR flag and -qscale the fixed-quality flag. The mask
  // compares just these four bits and ignores any others the encoder sets.
  EXPECT_EQ(c->flags & (AV_CODEC_FLAG_PSNR | AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2 | AV_CODEC_FLAG_QSCALE),
            AV_CODEC_FLAG_PSNR | AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2 | AV_CODEC_FLAG_QSCALE);
  // -qscale 3 is stored as a lambda: 3 * FF_QP2LAMBDA.
  EXPECT_EQ(c->global_quality, 3 * FF_QP2LAMBDA);
  // Key-frame times are given in seconds and stored in microseconds: 1 becomes 1000000 and 2.5
  // becomes 2500000.
  EXPECT_THAT(v.ForcedKeyFrames, ElementsAre(1000000, 2500000));
  EXPECT_EQ(v.ForceFrameRate, 1);
  EXPECT_EQ(v.TopFieldFirst, 1);
  EXPECT_EQ(v.FilterText, "hflip");
  EXPECT_EQ(v.MaxFrames, 7);
  // -tag:v packs the four characters of XVID with MKTAG.
  EXPECT_EQ(c->codec_tag, MKTAG('X', 'V', 'I', 'D'));
  // -streamid 0:33 sets the id of output stream 0 only.
  EXPECT_EQ(v.Stream->id, 33);
  // The names are kept in the order given, and one filter instance is made per name, so index 1 is
  // noise.
  EXPECT_THAT(v.BitstreamFilterNames, ElementsAre("null", "noise"));
  ASSERT_EQ(v.BitstreamFilters.size(), 2u);
  EXPECT_STREQ(v.BitstreamFilters[1]->filter->name, "noise");
  // -sws_flags neighbor maps to SWS_POINT.
  EXPECT_EQ(v.ScalerFlags, SWS_POINT);

  // The audio stream takes none of the video values.
  const TOutputStreamRec &a = engine->OutputStreams()[1];
  // INT64_MAX is what MaxFrames holds when no -frames entry matches the stream; -frames:v 7
  // matched only the video.
  EXPECT_EQ(a.MaxFrames, INT64_MAX);
  EXPECT_THAT(a.BitstreamFilters, IsEmpty());
  // -tag:v and -streamid 0:33 named the video stream only, so the audio keeps tag 0 and id 0.
  EXPECT_EQ(a.EncoderContext->codec_tag, 0u);
  EXPECT_EQ(a.Stream->id, 0);
}

TEST_F(FFmpegNewStream, WithoutOptionsTheStreamsKeepTheEncodersDefaults) {
  auto engine = OpenNull(kVideoAudioMp4, "");
  const TOutputStreamRec &v = engine->OutputStreams()[0], &a = engine->OutputStreams()[1];
  // The null muxer's own codecs.
  EXPECT_STREQ(v.Encoder->name, "wrapped_avframe");
  EXPECT_STREQ(a.Encoder->name, "pcm_s16le");
  const AVCodecContext *c = v.EncoderContext.get();
  // Size and pixel format stay unset (0 and AV_PIX_FMT_NONE) without options. A gop size of 12 is
  // the codec context's own default.
  EXPECT_EQ(c->width, 0);
  EXPECT_EQ(c->pix_fmt, AV_PIX_FMT_NONE);
  EXPECT_EQ(c->gop_size, 12);
  EXPECT_EQ(c->flags & (AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_GLOBAL_HEADER), 0);
  EXPECT_EQ(v.FrameRate.num, 0);
  EXPECT_EQ(v.FrameAspectRatio, 0.0f);
  // -1 is the value when -top is not given; -top 1 gave 1 in the test above.
  EXPECT_EQ(v.TopFieldFirst, -1);
  EXPECT_THAT(v.ForcedKeyFrames, IsEmpty());
  // Sample rate, channel count and sample format stay unset when no -ar, -ac or -sample_fmt is
  // given.
  EXPECT_EQ(a.EncoderContext->sample_rate, 0);
  EXPECT_EQ(a.EncoderContext->ch_layout.nb_channels, 0);
  EXPECT_EQ(a.EncoderContext->sample_fmt, AV_SAMPLE_FMT_NONE);
  // 1.0 is the value that -rmvol 2 replaces in the audio test below.
  EXPECT_EQ(a.RematrixVolume, 1.0f);
}

TEST_F(FFmpegNewStream, AspectRatiosQualityAndGlobalHeaders) {
  struct TCase {
    const char *Options;
    float Aspect;
  };
  // -aspect takes W:H or a decimal. Text after a W:H pair is ignored, so 4:3x gives 4/3.
  for (const TCase &c : {TCase{"-aspect 16:9", 16.0f / 9.0f}, TCase{"-aspect 1.5", 1.5f}, TCase{"-aspect 4:3x", 4.0f / 3.0f}}) {
    auto engine = OpenNull(kMpeg4Avi, c.Options);
    EXPECT_FLOAT_EQ(engine->OutputStreams()[0].FrameAspectRatio, c.Aspect) << c.Options;
  }
  // The same quantiser without a scale: the fixed-quality flag with the
  // quality of scale -1.
  auto same = OpenNull(kMpeg4Avi, "-sameq");
  EXPECT_TRUE(same->OutputStreams()[0].EncoderContext->flags & AV_CODEC_FLAG_QSCALE);
  EXPECT_EQ(same->OutputStreams()[0].EncoderContext->global_quality, -FF_QP2LAMBDA);

  TTempFolder dir;
  TCustomFFmpeg engine;
  ASSERT_EQ(engine.OpenInputFile(nullptr, MediaPath(kMpeg4Avi)), 0);
  // With no -f the muxer is chosen from the .mkv name. Matroska wants global headers, so the
  // encoder context gets AV_CODEC_FLAG_GLOBAL_HEADER without any option asking for it.
  ASSERT_EQ(engine.OpenOutputFile(dir / "out.mkv", false), 0);
  EXPECT_TRUE(engine.OutputStreams()[0].EncoderContext->flags & AV_CODEC_FLAG_GLOBAL_HEADER);
}

TEST_F(FFmpegNewStream, MatricesAndRateControlOverrides) {
  std::string coefficients;
  // Builds "1,2,...,64", the 64 coefficients a matrix takes.
  for (int i = 1; i <= 64; ++i) coefficients += (i > 1 ? "," : "") + std::to_string(i);
  // The inter matrix gets 65 values: 9, then 1 to 64. Each -rc_override entry is start,end,q, and
  // entries are separated by '/'.
  auto engine = OpenNull(kMpeg4Avi, "-intra_matrix " + coefficients + " -inter_matrix 9," + coefficients +
                                        " -rc_override 0,10,5/20,30,-50");
  const AVCodecContext *c = engine->OutputStreams()[0].EncoderContext.get();
  ASSERT_NE(c->intra_matrix, nullptr);
  EXPECT_EQ(c->intra_matrix[0], 1);
  EXPECT_EQ(c->intra_matrix[63], 64);
  ASSERT_NE(c->inter_matrix, nullptr);
  EXPECT_EQ(c->inter_matrix[0], 9); // only the first 64 count
  // Entry 63 is 63, not 64: the 64 values read are 9, then 1 to 63.
  EXPECT_EQ(c->inter_matrix[63], 63);
  ASSERT_EQ(c->rc_override_count, 2);
  EXPECT_EQ(c->rc_override[0].start_frame, 0);
  EXPECT_EQ(c->rc_override[0].end_frame, 10);
  // A positive q sets qscale and leaves quality_factor at 1.0.
  EXPECT_EQ(c->rc_override[0].qscale, 5);
  EXPECT_FLOAT_EQ(c->rc_override[0].quality_factor, 1.0f);
  EXPECT_EQ(c->rc_override[1].start_frame, 20);
  // A negative q of -50 gives qscale 0 and a quality_factor of 50/100 = 0.5.
  EXPECT_EQ(c->rc_override[1].qscale, 0);
  EXPECT_FLOAT_EQ(c->rc_override[1].quality_factor, 0.5f);
}

TEST_F(FFmpegNewStream, CopiedVideoTakesNoPictureValues) {
  // Under -c:v copy the picture options -s, -pix_fmt and -r are dropped, while -copyinkf, which
  // only concerns copying, is kept.
  auto engine = OpenNull(kMpeg4Avi, "-c:v copy -s 640x480 -pix_fmt gray -r 10 -copyinkf");
  const TOutputStreamRec &v = engine->OutputStreams()[0];
  EXPECT_EQ(v.StreamCopy, 1);
  EXPECT_EQ(v.Encoder, nullptr);
  EXPECT_EQ(v.EncoderContext->width, 0);
  EXPECT_EQ(v.EncoderContext->pix_fmt, AV_PIX_FMT_NONE);
  EXPECT_EQ(v.FrameRate.num, 0);
  EXPECT_EQ(v.CopyInitialNonKeyFrames, 1);
}

TEST_F(FFmpegNewStream, AudioValuesAndChannelMaps) {
  // -vn leaves only the audio, so output stream 0 is the audio stream.
  auto engine = OpenNull(kVideoAudioMp4, "-vn -ac 1 -ar 22050 -sample_fmt s16 -rmvol 2");
  const TOutputStreamRec &a = engine->OutputStreams()[0];
  EXPECT_EQ(a.EncoderContext->ch_layout.nb_channels, 1);
  EXPECT_EQ(a.EncoderContext->sample_rate, 22050);
  EXPECT_EQ(a.EncoderContext->sample_fmt, AV_SAMPLE_FMT_S16);
  EXPECT_EQ(a.RematrixVolume, 2.0f);

  // Streams 3 (stereo) and 4 (5.1) of streams.mkv: entries apply by their
  // input stream and by the output stream they name; muted ones (-1) apply
  // everywhere.
  auto mapped = OpenNull(kStreamsMkv, "-map 0:4 -map 0:3 -map_channel 0.4.1 -map_channel 0.4.0:0.0 "
                                      "-map_channel 0.3.1:0.1 -map_channel 0.4.2:0.1 -map_channel -1");
  // Copies the first AudioChannelsMapped entries of the stream's channel map.
  auto channels = [&](size_t i) {
    const TOutputStreamRec &ost = mapped->OutputStreams()[i];
    return std::vector<int>(ost.AudioChannelMap, ost.AudioChannelMap + ost.AudioChannelsMapped);
  };
  // Output 0, fed from input stream 4: 0.4.1 gives 1, 0.4.0:0.0 gives 0, and -1 adds -1. 0.4.2:0.1
  // names output 1 and is left out here.
  EXPECT_THAT(channels(0), ElementsAre(1, 0, -1));
  // Output 1, fed from input stream 3: 0.3.1:0.1 gives 1 and -1 adds -1. The three entries for
  // input stream 4 do not apply.
  EXPECT_THAT(channels(1), ElementsAre(1, -1));
}

TEST_F(FFmpegNewStream, BadValuesRaiseWithTheirTexts) {
  std::string seventeen = "-map 0:1";
  // Seventeen identical entries on the one mapped stream go past the channel-map limit for output
  // 0.0.
  for (int i = 0; i < 17; ++i) seventeen += " -map_channel 0.1.0";
  struct TCase {
    std::string Options, Raised;
  };
  const TCase cases[] = {
      {"-pix_fmt nosuch", "Unknown pixel format requested: nosuch."},
      {"-s 12x", "Invalid frame size: 12x."},
      {"-s", "Invalid frame size: ."},
      {"-r 0", "Invalid framerate value: 0"},
      {"-r fast", "Invalid framerate value: fast"},
      {"-aspect 0:9", "Incorrect aspect ratio specification."},
      {"-aspect 16:0", "Incorrect aspect ratio specification."},
      {"-aspect wide", "Incorrect aspect ratio specification."},
      {"-aspect -1.5", "Incorrect aspect ratio specification."},
      {"-intra_matrix 1,2,3", "Syntax error in matrix \"1,2,3\" at coeff 2"},
      {"-inter_matrix 5", "Syntax error in matrix \"5\" at coeff 0"},
      {"-rc_override 1,2", "error parsing rc_override"},
      {"-rc_override 0,10,5/x", "error parsing rc_override"},
      {"-c:v nosuch", "Unknown encoder 'nosuch'"},
      {"-c:v aac", "Invalid encoder type 'aac'"},
      {"-acodec mpeg4", "Invalid encoder type 'mpeg4'"},
      {"-bsf:v null,nosuch", "Unknown bitstream filter \"nosuch\""},
      {"-sample_fmt nosuch", "Invalid sample format \"nosuch\""},
      {"-force_key_frames 1,x", "Invalid duration specification for force_key_frames: x"},
      {seventeen, "Max channel mapping for output 0.0 reached"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Options);
    TCustomFFmpeg engine;
    ASSERT_EQ(engine.OpenInputFile(nullptr, MediaPath(kVideoAudioMp4)), 0);
    engine.ParseOptions("-f null " + c.Options);
    // Every bad value throws Exception out of OpenOutputFile rather than returning a negative
    // code. If nothing is thrown, the case fails.
    try {
      engine.OpenOutputFile("-", false);
      ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
      EXPECT_EQ(e.what(), c.Raised);
    }
    // After the throw nothing is left behind: no stream or file records remain, and the per-file
    // context has been reset. The empty ForcedFormatName shows the reset, since "-f null" had set
    // it.
    EXPECT_THAT(engine.OutputStreams(), IsEmpty());
    EXPECT_THAT(engine.OutputFiles(), IsEmpty());
    EXPECT_EQ(engine.FileOptions().ForcedFormatName, "");
  }
}

} // namespace
