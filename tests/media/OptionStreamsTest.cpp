/*
 * Checks stream-specifier matching and per-stream codec-option filtering against real format
 * contexts, either probed test media or Matroska muxer contexts built with chosen stream types.
 * Answers runs MatchStreamSpecifier over every stream so a whole context is compared at once, and
 * Entries turns each dictionary returned by FilterCodecOptions into "key=value" strings.
 * SetupFindStreamInfoOptions is checked by handing its per-stream dictionaries to
 * avformat_find_stream_info. The fixture captures every library log line, so tests can assert
 * which errors were logged.
 */
#include "media/OptionStreams.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>

#include "tests/media/OptionTestSupport.h"
#include "tools/testmedia/TestMedia.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using TOptionDict = std::vector<std::pair<const char *, const char *>>;

// Pairs are set in the given order, and Entries later lists them in that order.
ff::Dictionary MakeDictionary(const TOptionDict &entries) {
  ff::Dictionary dict;
  for (auto [key, value] : entries) av::util.av_dict_set(dict.Address(), key, value, 0);
  return dict;
}

// The answers of MatchStreamSpecifier for every stream of s, in order.
std::vector<int> Answers(AVFormatContext *s, const std::string &specifier) {
  std::vector<int> answers;
  // The matcher's raw result is kept, so a vector shows both matches (1 or 0) and negative error
  // codes.
  for (unsigned i = 0; i < s->nb_streams; ++i) answers.push_back(MatchStreamSpecifier(s, s->streams[i], specifier));
  return answers;
}

// Returns the first stream of that type in stream order, or null if there is none; callers assert
// on the null.
AVStream *FirstOfType(AVFormatContext *s, AVMediaType type) {
  for (unsigned i = 0; i < s->nb_streams; ++i)
    if (s->streams[i]->codecpar->codec_type == type) return s->streams[i];
  return nullptr;
}

using OptionStreams = TOptionTest;

} // namespace

TEST_F(OptionStreams, SpecifiersMatchIndexesTypesAndPrograms) {
  ff::InputContextPtr input = OpenProbed(testmedia::kProgramsTs);
  ASSERT_TRUE(input);
  AVFormatContext *s = input.get();
  // Program 101 holds the video, 102 the audio.
  ASSERT_EQ(s->nb_streams, 2u);
  ASSERT_EQ(s->streams[0]->codecpar->codec_type, AVMEDIA_TYPE_VIDEO);
  ASSERT_EQ(s->streams[1]->codecpar->codec_type, AVMEDIA_TYPE_AUDIO);

  struct Case {
    const char *specifier;
    std::vector<int> answers;
  };
  // An empty specifier matches every stream. A bare number is a global stream index, also read as
  // hex ("0x1"), and "2" is past the last stream. A letter picks a type, and a number after it
  // counts only streams of that type. "p:id" picks a program, where 0x65 is 101, so it picks
  // program 101's video, and a third part indexes within that program.
  for (const Case &c : std::vector<Case>{
           {"", {1, 1}},
           {"0", {1, 0}},
           {"1", {0, 1}},
           {"0x1", {0, 1}},
           {"2", {0, 0}},
           {"v", {1, 0}},
           {"a", {0, 1}},
           {"s", {0, 0}},
           {"d", {0, 0}},
           {"t", {0, 0}},
           {"v:0", {1, 0}},
           {"a:0", {0, 1}},
           {"a:1", {0, 0}},
           {"p:101", {1, 0}},
           {"p:102", {0, 1}},
           {"p:0x65", {1, 0}},
           {"p:101:0", {1, 0}},
           {"p:102:0", {0, 1}},
           {"p:101:1", {0, 0}},
           {"p:102:-1", {0, 0}},
           {"p:5", {0, 0}},
           {"p:5:0", {0, 0}},
       })
    EXPECT_EQ(Answers(s, c.specifier), c.answers) << c.specifier;
  // Out-of-range indexes and unknown programs such as "p:5" are plain non-matches, not invalid
  // specifiers, so nothing was logged.
  EXPECT_THAT(TLogCapture::Errors(), IsEmpty());

  // An unknown letter, "p" without an id, an uppercase "P", a negative index and a leading space
  // are all rejected with -22.
  for (const char *specifier : {"x", "p", "P:101", "-1", " v"}) {
    // Clearing first makes the line count below belong to this specifier only.
    TLogCapture::Clear();
    EXPECT_EQ(Answers(s, specifier), std::vector<int>({-22, -22})) << specifier;
    // Logged once per call, with the format context as the logging object.
    const std::vector<TCapturedLine> lines = TLogCapture::Lines();
    // Two lines because Answers calls the matcher once per stream, and each rejected call logs.
    ASSERT_EQ(lines.size(), 2u) << specifier;
    EXPECT_EQ(lines[0].Object, s);
    EXPECT_EQ(lines[0].Level, AV_LOG_ERROR);
    EXPECT_EQ(lines[0].Text, std::string("Invalid stream specifier: \"") + specifier + "\"\n");
  }
}

// The six streams are video, audio, audio, subtitle, data and attachment, so global and per-type
// indexes differ.
TEST_F(OptionStreams, TypeSpecifiersCountStreamsOfTheirType) {
  ff::OutputContextPtr output = MakeOutput({AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_AUDIO,
                                            AVMEDIA_TYPE_SUBTITLE, AVMEDIA_TYPE_DATA, AVMEDIA_TYPE_ATTACHMENT});
  ASSERT_TRUE(output);
  AVFormatContext *s = output.get();
  // "a:1" is the second audio stream, which is stream 2 overall.
  EXPECT_EQ(Answers(s, "a:1"), std::vector<int>({0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(Answers(s, "a:0"), std::vector<int>({0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(Answers(s, "a"), std::vector<int>({0, 1, 1, 0, 0, 0}));
  EXPECT_EQ(Answers(s, "a:2"), std::vector<int>({0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Answers(s, "v:0"), std::vector<int>({1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Answers(s, "s"), std::vector<int>({0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(Answers(s, "d:0"), std::vector<int>({0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(Answers(s, "t"), std::vector<int>({0, 0, 0, 0, 0, 1}));
  // A bare index counts every stream, so "2" picks the same stream as "a:1".
  EXPECT_EQ(Answers(s, "2"), std::vector<int>({0, 0, 1, 0, 0, 0}));
}

TEST_F(OptionStreams, DecoderOptionsAreFilteredPerStream) {
  ff::InputContextPtr input = OpenProbed(testmedia::kVideoAudioMp4);
  ASSERT_TRUE(input);
  AVFormatContext *s = input.get();
  AVStream *video = FirstOfType(s, AVMEDIA_TYPE_VIDEO), *audio = FirstOfType(s, AVMEDIA_TYPE_AUDIO);
  ASSERT_TRUE(video && audio);
  const AVCodec *h264 = av::codec.avcodec_find_decoder(video->codecpar->codec_id);
  const AVCodec *aac = av::codec.avcodec_find_decoder(audio->codecpar->codec_id);
  ASSERT_TRUE(h264 && aac);

  const ff::Dictionary options = MakeDictionary({
      {"threads", "2"},                 // any codec, both directions
      {"b:v", "800k"},                  // encoding only: no decoder takes it
      {"flags:a", "+bitexact"},         // audio streams only
      {"enable_er", "1"},               // the H.264 decoder's own option
      {"vskip_frame", "nokey"},         // video letter + codec option
      {"arequest_sample_fmt", "s16"},   // audio letter + codec option
      {"nosuchoption", "1"},            // nobody's
  });
  // Keys come back without their letter or suffix, in dictionary order: "vskip_frame" becomes
  // skip_frame, while "b:v", "flags:a", "arequest_sample_fmt" and "nosuchoption" are dropped for
  // the video decoder.
  EXPECT_THAT(Entries(FilterCodecOptions(options.Get(), h264, s, video).Get()),
              ElementsAre("threads=2", "enable_er=1", "skip_frame=nokey"));
  // For the audio stream, "flags:a" and the "a"-prefixed option are kept under their bare names,
  // while the H.264 option and the video-lettered ones drop out.
  EXPECT_THAT(Entries(FilterCodecOptions(options.Get(), aac, s, audio).Get()),
              ElementsAre("threads=2", "flags=+bitexact", "request_sample_fmt=s16"));
  // The caller's dictionary is left as it was.
  EXPECT_EQ(av::util.av_dict_count(options.Get()), 7);
  // Without a codec the result holds no dictionary at all.
  EXPECT_EQ(FilterCodecOptions(options.Get(), nullptr, s, video).Get(), nullptr);
}

TEST_F(OptionStreams, SubtitleDecoderOptionsTakeTheSubtitleLetter) {
  ff::InputContextPtr input = OpenProbed(testmedia::kSubtitleMkv);
  ASSERT_TRUE(input);
  AVStream *sub = FirstOfType(input.get(), AVMEDIA_TYPE_SUBTITLE);
  ASSERT_TRUE(sub);
  // The "s" letter marks subtitle-only options; "vskip_frame" must be dropped because this stream
  // is not video.
  const ff::Dictionary options = MakeDictionary({{"ssub_charenc", "UTF-8"}, {"vskip_frame", "nokey"}, {"flags:s", "+bitexact"}});
  const AVCodec *decoder = av::codec.avcodec_find_decoder(sub->codecpar->codec_id);
  EXPECT_THAT(Entries(FilterCodecOptions(options.Get(), decoder, input.get(), sub).Get()),
              ElementsAre("sub_charenc=UTF-8", "flags=+bitexact"));
}

TEST_F(OptionStreams, EncoderOptionsAreFilteredForMuxerStreams) {
  ff::OutputContextPtr output = MakeOutput({AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_AUDIO});
  ASSERT_TRUE(output);
  AVFormatContext *s = output.get();
  const AVCodec *mpeg4 = av::codec.avcodec_find_encoder_by_name("mpeg4");
  const AVCodec *mp2 = av::codec.avcodec_find_encoder_by_name("mp2");
  ASSERT_TRUE(mpeg4 && mp2);
  // Streams are video, audio and audio, so "b:a:1" applies only to streams[2].
  const ff::Dictionary options = MakeDictionary({
      {"vb", "800k"},             // video letter + codec option
      {"ab", "128k"},             // a codec option of its own name
      {"b:a:1", "64k"},
      {"data_partitioning", "1"}, // the MPEG-4 encoder's own option
      {"skip_frame", "nokey"},    // decoding only
  });
  // "vb" becomes b for the video encoder, and neither "ab" nor the decoding-only skip_frame is
  // kept.
  EXPECT_THAT(Entries(FilterCodecOptions(options.Get(), mpeg4, s, s->streams[0]).Get()),
              ElementsAre("b=800k", "data_partitioning=1"));
  // streams[1] is audio index 0, so "b:a:1" does not reach it.
  EXPECT_THAT(Entries(FilterCodecOptions(options.Get(), mp2, s, s->streams[1]).Get()), ElementsAre("ab=128k"));
  // streams[2] is audio index 1, so b=64k is added after ab.
  EXPECT_THAT(Entries(FilterCodecOptions(options.Get(), mp2, s, s->streams[2]).Get()),
              ElementsAre("ab=128k", "b=64k"));
}

TEST_F(OptionStreams, AnInvalidSpecifierSpoilsTheWholeFilter) {
  ff::OutputContextPtr output = MakeOutput({AVMEDIA_TYPE_VIDEO});
  ASSERT_TRUE(output);
  const ff::Dictionary options = MakeDictionary({{"b", "800k"}, {"threads:q", "2"}});
  const AVCodec *mpeg4 = av::codec.avcodec_find_encoder_by_name("mpeg4");
  // One bad specifier yields no dictionary at all, not a filter missing only that entry.
  EXPECT_EQ(FilterCodecOptions(options.Get(), mpeg4, output.get(), output->streams[0]).Get(), nullptr);
  // The logged text quotes only the specifier part after the colon.
  EXPECT_THAT(TLogCapture::Errors(), ElementsAre("Invalid stream specifier: \"q\"\n"));
}

TEST_F(OptionStreams, FindStreamInfoGetsOneDictionaryPerStream) {
  AVFormatContext *s = nullptr;
  // Opened without probing, so the per-stream options built below are what the library's own probe
  // at the end receives.
  ASSERT_GE(av::format.avformat_open_input(&s, MediaPath(testmedia::kVideoAudioMp4).c_str(), nullptr, nullptr), 0);
  ff::InputContextPtr input(s);
  ASSERT_EQ(s->nb_streams, 2u);
  const ff::Dictionary codecOptions =
      MakeDictionary({{"threads", "1"}, {"b:v", "800k"}, {"flags:a", "+bitexact"}, {"skip_frame:v", "nokey"}});

  // One dictionary per stream, in stream order.
  TStreamOptions options = SetupFindStreamInfoOptions(s, codecOptions.Get());
  ASSERT_EQ(options.Count(), 2u);
  ASSERT_NE(options.Get(), nullptr);
  for (unsigned i = 0; i < 2; ++i) {
    // The file's stream order is not assumed; each expectation is chosen by stream type.
    if (s->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
      EXPECT_THAT(Entries(options.Get()[i]), ElementsAre("threads=1", "skip_frame=nokey"));
    else
      EXPECT_THAT(Entries(options.Get()[i]), ElementsAre("threads=1", "flags=+bitexact"));
  }
  // The library takes them as they are; moving keeps them.
  TStreamOptions moved = std::move(options);
  // The moved-from object is left empty, so only moved owns the dictionaries.
  EXPECT_EQ(options.Get(), nullptr);
  EXPECT_EQ(options.Count(), 0u);
  ASSERT_GE(av::format.avformat_find_stream_info(s, moved.Get()), 0);
  // The sum is positive only if the probe filled in the video width or the audio sample rate.
  EXPECT_GT(s->streams[0]->codecpar->width + s->streams[1]->codecpar->sample_rate, 0);
}

TEST_F(OptionStreams, FindStreamInfoOptionsWithoutStreamsOrMemoryAreNone) {
  ff::OutputContextPtr empty = MakeOutput({});
  ASSERT_TRUE(empty);
  const ff::Dictionary codecOptions = MakeDictionary({{"threads", "1"}});
  TStreamOptions none = SetupFindStreamInfoOptions(empty.get(), codecOptions.Get());
  // With no streams there is nothing to allocate, so the result is empty and no error is logged.
  EXPECT_EQ(none.Get(), nullptr);
  EXPECT_EQ(none.Count(), 0u);
  EXPECT_THAT(TLogCapture::Errors(), IsEmpty());

  ff::OutputContextPtr two = MakeOutput({AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO});
  ASSERT_TRUE(two);
  // av_max_alloc is a process-wide cap on single allocations; 4 bytes makes the array allocation
  // fail. The cap is restored right after so later allocations are not limited.
  av::util.av_max_alloc(4);
  TStreamOptions failed = SetupFindStreamInfoOptions(two.get(), codecOptions.Get());
  av::util.av_max_alloc(INT_MAX);
  EXPECT_EQ(failed.Get(), nullptr);
  EXPECT_EQ(failed.Count(), 0u);
  // A failed allocation is logged once as an error, and the result is empty rather than partly
  // filled.
  EXPECT_THAT(TLogCapture::Errors(), ElementsAre("Could not alloc memory for stream options.\n"));
}
