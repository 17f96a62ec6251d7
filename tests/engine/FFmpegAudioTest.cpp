// The audio path of whole runs on generated media, checked on the decoded
// samples of what they wrote: other codecs, rates and channel counts, the
// volume step, audio kept in step with its timestamps, the audio hook, and
// audio through join mode.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <gmock/gmock.h>

#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/StreamReadBack.h"
#include "tests/engine/TranscodeTestSupport.h"

using namespace testmedia;
using namespace readback;

namespace {

class TAudioTest : public TEngineTest {
protected:
  TTempFolder FDir;
};

// How often channel 0 swings from one half of its range to the other per
// second: twice the pitch of a tone, whatever rate it is sampled at. A
// swing counts once it passes half the peak, so coding noise near the
// middle does not count.
double SwingsPerSecond(const TAudio &a) {
  const double middle = a.Format == AV_SAMPLE_FMT_U8 || a.Format == AV_SAMPLE_FMT_U8P ? 128 : 0;
  double peak = 0;
  for (int64_t i = 0; i < a.SampleCount(); i++) peak = std::max(peak, std::fabs(a.Values[size_t(i * a.Channels)] - middle));
  // Timed from the first swing to the last: silence at either end (an
  // encoder's priming or padding) does not count.
  int64_t first = -1, last = -1;
  int swings = 0, side = 0;
  for (int64_t i = 0; i < a.SampleCount(); i++) {
    const double v = a.Values[size_t(i * a.Channels)] - middle;
    const int now = v > peak / 2 ? 1 : v < -peak / 2 ? -1 : side;
    if (side != 0 && now != side) {
      if (first < 0) first = i;
      last = i;
      swings++;
    }
    side = now;
  }
  return last > first ? (swings - 1) * double(a.SampleRate) / double(last - first) : 0;
}

// The volume step's arithmetic on one sample of the format.
double Louder(AVSampleFormat format, double s, int volume) {
  const int64_t v = volume;
  switch (format) {
  case AV_SAMPLE_FMT_U8: return double(std::clamp<int64_t>((((int64_t(s) - 128) * v + 128) >> 8) + 128, 0, 255));
  case AV_SAMPLE_FMT_S16: return double(std::clamp<int64_t>((int64_t(s) * v + 128) >> 8, -32768, 32767));
  case AV_SAMPLE_FMT_S32: return double(std::clamp<int64_t>((int64_t(s) * v + 128) >> 8, INT32_MIN, INT32_MAX));
  case AV_SAMPLE_FMT_FLT: return double(float(s) * float(volume) / 256.0f);
  default: return s * volume / 256.0;
  }
}

} // namespace

TEST_F(TAudioTest, ReencodesToAnotherCodecRateAndChannelCount) {
  struct Case {
    std::string Input;
    int Stream; // -1: the first audio stream
    std::string Output, Options, Codec;
    int Rate, Channels;
  };
  const std::string sixChannels = FDir / "six.wav";
  const Case cases[] = {
      {MediaPath(kVideoAudioMp4), -1, "a.mkv", "-vn -c:a mp2 -ar 22050 -ac 1", "mp2", 22050, 1},
      // Stereo spread over 5.1, and 5.1 mixed down to stereo at another rate.
      {MediaPath(kVideoAudioMp4), -1, "six.wav", "-vn -ac 6", "pcm_s16le", 44100, 6},
      {sixChannels, -1, "b.m4a", "-c:a aac -ac 2 -ar 48000", "aac", 48000, 2},
      {MediaPath(kProgramsTs), -1, "c.mkv", "-vn -c:a libmp3lame -ar 32000", "mp3", 32000, 2},
      {MediaPath(kAudioOnly), -1, "d.wav", "-ar 8000 -ac 1 -c:a pcm_u8", "pcm_u8", 8000, 1},
      {MediaPath(kVideoAudioMp4), -1, "e.ogg", "-vn -c:a libvorbis -ar 48000", "vorbis", 48000, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Output + " " + c.Options);
    TCustomFFmpeg engine;
    ASSERT_EQ(Transcode(engine, c.Input, "", FDir / c.Output, c.Options), "");
    const TAudio source = ReadAudio(c.Input, c.Stream);
    const TAudio out = ReadAudio(FDir / c.Output);
    ASSERT_TRUE(out.Opened);
    EXPECT_EQ(out.Codec, c.Codec);
    EXPECT_EQ(out.SampleRate, c.Rate);
    EXPECT_EQ(out.Channels, c.Channels);
    // As long as the source, give or take one frame of the encoder.
    const int frame = std::max(out.FrameSize, 1);
    EXPECT_NEAR(out.Seconds(), source.Seconds(), double(frame) / c.Rate) << out.SampleCount() << " samples";
    // The 440 Hz tone, not one pitched up or down by a wrong rate.
    EXPECT_NEAR(SwingsPerSecond(out), SwingsPerSecond(source), 880 * 0.02);
  }
}

TEST_F(TAudioTest, VolumeScalesEverySampleOfEveryFormat) {
  const char *codecs[] = {"pcm_u8", "pcm_s16le", "pcm_s32le", "pcm_f32le", "pcm_f64le"};
  for (const char *codec : codecs) {
    SCOPED_TRACE(codec);
    // The tone in that sample format, then four times as loud (clipped
    // where the integer formats end).
    const std::string plain = FDir / (std::string(codec) + ".wav"), loud = FDir / (std::string(codec) + "_loud.wav");
    TCustomFFmpeg first, second;
    ASSERT_EQ(Transcode(first, MediaPath(kVideoAudioMp4), "", plain, std::string("-vn -c:a ") + codec), "");
    ASSERT_EQ(Transcode(second, plain, "", loud, std::string("-c:a ") + codec + " -vol 1024"), "");
    const TAudio a = ReadAudio(plain), b = ReadAudio(loud);
    ASSERT_EQ(a.Values.size(), b.Values.size());
    ASSERT_GT(a.Values.size(), 80000u);
    size_t wrong = 0, clipped = 0;
    for (size_t i = 0; i < a.Values.size(); i++) {
      const double expected = Louder(a.Format, a.Values[i], 1024);
      if (b.Values[i] != expected && wrong++ == 0) {
        ADD_FAILURE() << "sample " << i << ": " << a.Values[i] << " became " << b.Values[i];
      }
      if (expected != a.Values[i] * 4 && a.Format != AV_SAMPLE_FMT_U8) clipped++;
    }
    EXPECT_EQ(wrong, 0u);
    if (a.Format == AV_SAMPLE_FMT_S16) {
      EXPECT_GT(clipped, 0u); // the tone's peaks reach past 32767
    }
  }
  // The decoder's own planar floats, made louder before they are written.
  TCustomFFmpeg plainRun, loudRun;
  ASSERT_EQ(Transcode(plainRun, MediaPath(kVideoAudioMp4), "", FDir / "p.wav", "-vn -c:a pcm_f32le"), "");
  ASSERT_EQ(Transcode(loudRun, MediaPath(kVideoAudioMp4), "", FDir / "q.wav", "-vn -c:a pcm_f32le -vol 128"), "");
  const TAudio p = ReadAudio(FDir / "p.wav"), q = ReadAudio(FDir / "q.wav");
  ASSERT_EQ(p.Values.size(), q.Values.size());
  for (size_t i = 0; i < p.Values.size(); i++) ASSERT_EQ(q.Values[i], double(float(p.Values[i]) * 128.0f / 256.0f)) << i;

  // A sample format the step has no rule for.
  TCustomFFmpeg wide;
  ASSERT_EQ(Transcode(wide, MediaPath(kVideoAudioMp4), "", FDir / "s64.nut", "-vn -c:a pcm_s64le"), "");
  TCustomFFmpeg refused;
  EXPECT_EQ(Transcode(refused, FDir / "s64.nut", "", FDir / "s64_loud.nut", "-c:a pcm_s64le -vol 512"),
            "Audio volume adjustment on sample format s64 is not supported.");
}

TEST_F(TAudioTest, LateAudioGetsSilenceInFrontOnceWhenKeptInStep) {
  TCustomFFmpeg plainRun;
  ASSERT_EQ(Transcode(plainRun, MediaPath(kAudioOnly), "", FDir / "plain.wav", "-c:a pcm_s16le"), "");
  const TAudio plain = ReadAudio(FDir / "plain.wav");

  // The input's times start 0.5 s late; a WAV file keeps no times, so only
  // silence written into it can keep the sound where it belongs.
  TCustomFFmpeg late;
  ASSERT_EQ(Transcode(late, MediaPath(kAudioOnly), "-itsoffset 0.5", FDir / "late.wav", "-c:a pcm_s16le -async 1"), "");
  std::vector<std::string> corrections;
  for (const std::string &text : ReportsAt(&late, llVerbose))
    if (text.find("audio samples") != std::string::npos || text.find("drift") != std::string::npos) corrections.push_back(text);
  EXPECT_EQ(corrections, std::vector<std::string>{"adding 22050 audio samples of silence"});
  const TAudio padded = ReadAudio(FDir / "late.wav");
  ASSERT_EQ(padded.SampleCount(), plain.SampleCount() + 22050);
  const size_t silence = 22050 * 2;
  EXPECT_TRUE(std::all_of(padded.Values.begin(), padded.Values.begin() + silence, [](double v) { return v == 0; }));
  EXPECT_TRUE(std::equal(plain.Values.begin(), plain.Values.end(), padded.Values.begin() + silence));

  // Without keeping in step the samples are written as they come.
  TCustomFFmpeg loose;
  ASSERT_EQ(Transcode(loose, MediaPath(kAudioOnly), "-itsoffset 0.5", FDir / "loose.wav", "-c:a pcm_s16le"), "");
  EXPECT_EQ(ReadAudio(FDir / "loose.wav").Values, plain.Values);
}

TEST_F(TAudioTest, SmallDriftIsStretchedAwayByTheResampler) {
  TCustomFFmpeg plainRun;
  ASSERT_EQ(Transcode(plainRun, MediaPath(kVideoAudioMp4), "", FDir / "plain.wav", "-vn"), "");
  const TAudio plain = ReadAudio(FDir / "plain.wav");
  // Times that run 1 % slower than the samples: one second of sound claims
  // 1.01 s, and the output has to grow to match.
  TCustomFFmpeg engine;
  ASSERT_EQ(Transcode(engine, MediaPath(kVideoAudioMp4), "-itsscale 1.01", FDir / "slow.wav", "-vn -async 1000"), "");
  int compensations = 0;
  for (const std::string &text : ReportsAt(&engine, llVerbose)) {
    EXPECT_EQ(text.find("discarding"), std::string::npos) << text;
    if (text.rfind("compensating audio timestamp drift:", 0) == 0) compensations++;
  }
  EXPECT_GT(compensations, 10);
  const TAudio slow = ReadAudio(FDir / "slow.wav");
  EXPECT_NEAR(double(slow.SampleCount()), double(plain.SampleCount()) * 1.01, 1024);
}

TEST_F(TAudioTest, TheHookSeesEveryBlockAndWhatItChangesIsEncoded) {
  struct TSeen {
    int64_t Pts;
    int Size, Rate, Channels;
    AVSampleFormat Format;
    std::vector<float> Samples;
  };
  std::vector<TSeen> seen;
  TCustomFFmpeg engine;
  engine.OnAudioHook = [&](TCustomFFmpeg &, int64_t pts, uint8_t *samples, int size, int rate, int channels,
                           AVSampleFormat format) {
    const float *values = reinterpret_cast<const float *>(samples);
    seen.push_back({pts, size, rate, channels, format, std::vector<float>(values, values + size / 4)});
    // Everything from the first second on is silenced.
    if (pts >= 1000000) std::fill_n(samples, size, 0);
  };
  ASSERT_EQ(Transcode(engine, MediaPath(kVideoAudioMp4), "", FDir / "hooked.wav", "-vn -c:a pcm_f32le"), "");

  // The decoder's planar floats reach the hook interleaved, block by block
  // as the decoder gives them, each at its time.
  const TAudio source = ReadAudio(MediaPath(kVideoAudioMp4));
  ASSERT_EQ(seen.size(), source.Blocks.size());
  size_t at = 0;
  for (size_t k = 0; k < seen.size(); k++) {
    SCOPED_TRACE(k);
    const int samples = source.Blocks[k].Samples;
    EXPECT_EQ(seen[k].Size, samples * 2 * 4);
    EXPECT_EQ(seen[k].Rate, 44100);
    EXPECT_EQ(seen[k].Channels, 2);
    EXPECT_EQ(seen[k].Format, AV_SAMPLE_FMT_FLT);
    EXPECT_EQ(seen[k].Pts - seen[0].Pts, source.Blocks[k].Pts - source.Blocks[0].Pts);
    ASSERT_EQ(seen[k].Samples.size(), size_t(samples) * 2);
    for (size_t i = 0; i < seen[k].Samples.size(); i++) ASSERT_EQ(double(seen[k].Samples[i]), source.Values[at + i]) << i;
    at += seen[k].Samples.size();
  }
  // What the hook silenced is silent in the output; the rest is the sound.
  size_t firstSilenced = 0;
  for (const TSeen &s : seen) {
    if (s.Pts >= 1000000) break;
    firstSilenced += s.Samples.size();
  }
  const TAudio out = ReadAudio(FDir / "hooked.wav");
  ASSERT_EQ(out.Values.size(), source.Values.size());
  EXPECT_GT(firstSilenced, 40000u);
  EXPECT_TRUE(std::equal(source.Values.begin(), source.Values.begin() + long(firstSilenced), out.Values.begin()));
  EXPECT_TRUE(std::all_of(out.Values.begin() + long(firstSilenced), out.Values.end(), [](double v) { return v == 0; }));
}

TEST_F(TAudioTest, JoinedInputsFollowEachOtherInTheSound) {
  struct Case {
    std::string Second, Output, Options;
    int Padding; // at most, in samples, for each input's last frame
  };
  const Case cases[] = {
      {kVideoAudioMp4, "a.wav", "-vn -c:a pcm_s16le", 0},
      // A second input at 48000 Hz in mono, which the first input's encoder
      // (44100 Hz stereo) takes through a resampler.
      {kMetadataMkv, "b.wav", "-vn -c:a pcm_s16le", 0},
      // Whole frames of 1152 samples: what is left of each input at its end
      // is padded, never lost.
      {kVideoAudioMp4, "c.mkv", "-vn -c:a mp2", 1151},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Output);
    TCustomFFmpeg engine;
    ASSERT_GE(engine.OpenInputFile(nullptr, MediaPath(kAudioOnly)), 0);
    ASSERT_GE(engine.OpenInputFile(nullptr, MediaPath(c.Second)), 0);
    engine.ParseOptions(c.Options);
    ASSERT_EQ(engine.OpenOutputFile(FDir / c.Output, true), 0) << engine.LastErrorText();
    ASSERT_EQ(engine.JoinInputs(), 0) << engine.LastErrorText();
    ASSERT_NO_THROW(engine.Run()) << engine.LastErrorText();
    engine.CleanUp();
    const TAudio first = ReadAudio(MediaPath(kAudioOnly)), second = ReadAudio(MediaPath(c.Second));
    const TAudio joined = ReadAudio(FDir / c.Output);
    EXPECT_EQ(joined.SampleRate, 44100);
    EXPECT_EQ(joined.Channels, 2);
    const double expected = first.Seconds() + second.Seconds();
    EXPECT_GE(joined.Seconds(), expected - 0.001);
    EXPECT_LE(joined.Seconds(), expected + 0.001 + 2.0 * c.Padding / 44100);
    EXPECT_NEAR(SwingsPerSecond(joined), 880, 880 * 0.02);
  }
}

// A video with its sound into MP4, as people share them, opened and played
// back by the decoder component.
TEST_F(TAudioTest, VideoWithSoundIntoMp4PlaysBackWhole) {
  TCustomFFmpeg engine;
  ASSERT_EQ(Transcode(engine, MediaPath(kVideoAudioMp4), "", FDir / "shared.mp4",
                      "-c:v libx264 -preset ultrafast -c:a aac -b:a 96k"),
            "");
  EXPECT_TRUE(Reported(&engine, llInfo, "  Stream #0:1 -> #0:1 (aac -> aac) (audio)"));
  TFFDecoder decoder;
  decoder.TriggerEventInMainThread = false;
  ASSERT_TRUE(decoder.LoadFile(FDir / "shared.mp4")) << decoder.LastErrorText();
  EXPECT_EQ(decoder.VideoStreamCount(), 1);
  EXPECT_EQ(decoder.AudioStreamCount(), 1);
  TFileStreamInfo file;
  ASSERT_TRUE(decoder.GetFileStreamInfo(file));
  EXPECT_NEAR(double(file.Duration), 2000000.0, 40000.0); // 50 frames at 25 a second
  TAudioStreamInfo audio;
  ASSERT_TRUE(decoder.GetAudioStreamInfo(-1, audio));
  EXPECT_EQ(audio.CodecDesc.rfind("aac", 0), 0u) << audio.CodecDesc;
  EXPECT_EQ(audio.SampleRate, 44100);
  EXPECT_EQ(audio.Channels, 2);
  const TReadBack r = ReadBack(FDir / "shared.mp4");
  EXPECT_EQ(r.Codec, "h264");
  EXPECT_EQ(r.Numbers, Range(0, kVideoAudioFrames));
  const TAudio sound = ReadAudio(FDir / "shared.mp4"), source = ReadAudio(MediaPath(kVideoAudioMp4));
  EXPECT_NEAR(sound.Seconds(), source.Seconds(), 1024.0 / 44100);
}

TEST_F(TAudioTest, ARateChangeOnTheWayGetsANewResampler) {
  TCustomFFmpeg engine;
  ASSERT_EQ(Transcode(engine, MediaPath(kRateChangeTs), "", FDir / "steady.wav", "-c:a pcm_s16le -ar 44100"), "");
  std::vector<std::string> changes;
  for (const std::string &text : ReportsAt(&engine, llInfo))
    if (text.find("frame changed") != std::string::npos) changes.push_back(text);
  ASSERT_EQ(changes.size(), 1u);
  // The sample format is whatever the library's MPEG audio decoder gives.
  EXPECT_THAT(changes[0], testing::MatchesRegex(".*from rate:44100 fmt:[a-z0-9]+ ch:2 to rate:48000 fmt:[a-z0-9]+ ch:2"));
  // One second at one rate, the tone at its pitch all through.
  const TAudio out = ReadAudio(FDir / "steady.wav");
  EXPECT_EQ(out.SampleRate, 44100);
  EXPECT_NEAR(out.Seconds(), 1.0, 2 * 1152.0 / 44100);
  EXPECT_NEAR(SwingsPerSecond(out), 880, 880 * 0.02);
}

// Sound whose every packet fails to decode: its Vorbis encoder (5.1 at
// 64000 Hz, as the set-up says) is opened, drained and closed without a
// sample, the pictures are all written, and the stream stays empty. Under
// AddressSanitizer the run also shows that nothing of the encoder is lost
// on the way (libvorbisenc's own loss for 5.1 aside: see tests/lsan.supp).
TEST_F(TAudioTest, SoundThatNeverDecodesLeavesAnEmptyStreamAndThePictures) {
  TCustomFFmpeg engine;
  ASSERT_EQ(Transcode(engine, MediaPath(kUndecodableAudioMp4), "", FDir / "silent.mkv", "-c:v mpeg4 -s 160x120 -t 2"),
            "");
  EXPECT_TRUE(engine.FinishedNormally());
  EXPECT_TRUE(Reported(&engine, llInfo, "  Stream #0:1 -> #0:1 (aac -> libvorbis) (audio)"));
  // The decoder's failure, with the library's own reason after it.
  const std::vector<std::string> errors = ReportsAt(&engine, llError);
  EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string &e) {
    return e.rfind("Error while decoding stream #0:1 (Audio)", 0) == 0;
  })) << testing::PrintToString(errors);
  EXPECT_EQ(ReadBack(FDir / "silent.mkv").Numbers, Range(0, kMpeg4Frames));
  const TAudio sound = ReadAudio(FDir / "silent.mkv");
  ASSERT_TRUE(sound.Opened);
  EXPECT_EQ(sound.Codec, "vorbis");
  EXPECT_EQ(sound.SampleCount(), 0);
}
