// Join mode: several inputs written one after another into one output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/engine/EngineTestSupport.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace testmedia;

namespace {

using FFmpegJoin = TEngineTest;

// Opens each media in list order, so input indexes follow the list; EXPECT_GE records a failed
// open and goes on with the rest.
std::unique_ptr<TCustomFFmpeg> WithInputs(std::initializer_list<const char *> media) {
  auto engine = std::make_unique<TCustomFFmpeg>();
  for (const char *m : media) EXPECT_GE(engine->OpenInputFile(nullptr, MediaPath(m)), 0) << m;
  return engine;
}

// The second argument of OpenOutputFile asks for join mode, and Joined is already true before
// JoinInputs runs. JoinInputs then adds one output record per further input, each sharing the
// first muxer and options, with FirstStreamIndex 0, 1 and 2, and it clears the file options once
// done.
TEST_F(FFmpegJoin, EveryFurtherInputGetsAGroupOnTheSameMuxer) {
  auto engine = WithInputs({kMpeg4Avi, kMjpegAvi, kH264Mp4});
  engine->ParseOptions("-f null -s 160x120 -t 9");
  ASSERT_EQ(engine->OpenOutputFile("-", true), 0);
  EXPECT_TRUE(engine->Joined());
  // The options stay for the groups still to come.
  EXPECT_EQ(engine->FileOptions().FrameSizes.size(), 1u);
  ASSERT_EQ(engine->JoinInputs(), 0);

  const std::vector<TOutputFileRec> &files = engine->OutputFiles();
  ASSERT_EQ(files.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(files[i].Muxer, files[0].Muxer);
    EXPECT_EQ(files[i].Options, files[0].Options);
    EXPECT_EQ(files[i].FirstStreamIndex, int(i));
    EXPECT_EQ(files[i].RecordingTime, 9000000);
  }
  // The muxer holds one stream, which all three groups share.
  EXPECT_EQ(files[0].Context->nb_streams, 1u);
  // Streams 0 of the three files: the one muxer stream, a group each.
  EXPECT_THAT(Sources(*engine), ElementsAre(0, 1, 2));
  for (size_t i = 0; i < 3; ++i) {
    const TOutputStreamRec &ost = engine->OutputStreams()[i];
    EXPECT_EQ(ost.FileIndex, int(i));
    EXPECT_EQ(ost.SyncIndex, int(i));
    EXPECT_EQ(ost.Stream, files[0].Context->streams[0]);
    EXPECT_EQ(engine->InputStreams()[i].Discard, 0);
  }
  // The later groups are encoded by the first group's encoder.
  EXPECT_NE(engine->OutputStreams()[0].EncoderContext, nullptr);
  EXPECT_EQ(engine->OutputStreams()[1].EncoderContext, nullptr);
  EXPECT_EQ(engine->OutputStreams()[2].Encoder, engine->OutputStreams()[0].Encoder);

  // TotalDuration is the sum of every input's duration.
  int64_t total = 0;
  for (const TInputFileRec &f : engine->InputFiles()) total += f.Context->duration;
  EXPECT_EQ(engine->TotalDuration(), total);
  EXPECT_THAT(engine->FileOptions().FrameSizes, IsEmpty());
}

// Maps 0:1 and 0:0 give the first group's sources in map order. JoinInputs applies the same stream
// numbers to input 1's streams, which start at 2.
TEST_F(FFmpegJoin, MapsNameTheStreamsOfEveryInput) {
  auto engine = WithInputs({kVideoAudioMp4, kStreamsMkv});
  engine->ParseOptions("-f null -map 0:1 -map 0:0 -map 1:1 -map 1:3");
  ASSERT_EQ(engine->OpenOutputFile("-", true), 0);
  // Only the first input's maps make streams.
  EXPECT_THAT(Sources(*engine), ElementsAre(1, 0));
  ASSERT_EQ(engine->JoinInputs(), 0);
  // Input 1's streams start at 2: its video 1 is 3, its audio 3 is 5.
  EXPECT_THAT(Sources(*engine), ElementsAre(1, 0, 5, 3));
  // Mapped stream 3 is set to 0; unmapped stream 2 keeps 1.
  EXPECT_EQ(engine->InputStreams()[3].Discard, 0);
  EXPECT_EQ(engine->InputStreams()[2].Discard, 1);
}

// Video plus audio and a lone video do not match, so JoinInputs returns -1 and undoes everything:
// Joined is false, the output records are gone, the options are cleared, every Discard is back to
// 1, and no file is left in the folder.
TEST_F(FFmpegJoin, InputsThatDoNotFitTheGroupUndoTheJoin) {
  TTempFolder dir;
  auto engine = WithInputs({kVideoAudioMp4, kMpeg4Avi});
  engine->ParseOptions("-s 160x120");
  ASSERT_EQ(engine->OpenOutputFile(dir / "out.mkv", true), 0);
  EXPECT_EQ(engine->JoinInputs(), -1);
  EXPECT_EQ(engine->LastErrorText(), "Cannot join files with diffrent steams state");
  EXPECT_FALSE(engine->Joined());
  EXPECT_THAT(engine->OutputFiles(), IsEmpty());
  EXPECT_THAT(engine->OutputStreams(), IsEmpty());
  EXPECT_THAT(engine->FileOptions().FrameSizes, IsEmpty());
  for (const TInputStreamRec &ist : engine->InputStreams()) EXPECT_EQ(ist.Discard, 1);
  EXPECT_THAT(FilesIn(dir.Path()), IsEmpty());
}

// Join mode allows one output in either order. After a join, a plain open fails and keeps both the
// two records and the options. After a plain output, a join open fails, keeps the forced format,
// and leaves Joined false.
TEST_F(FFmpegJoin, OnlyOneOutputMayBeJoined) {
  {
    auto engine = WithInputs({kMpeg4Avi, kMjpegAvi});
    engine->ParseOptions("-f null");
    ASSERT_EQ(engine->OpenOutputFile("-", true), 0);
    ASSERT_EQ(engine->JoinInputs(), 0);
    engine->ParseOptions("-f null -s 160x120");
    EXPECT_EQ(engine->OpenOutputFile("-", false), -1);
    EXPECT_EQ(engine->LastErrorText(), "Cannot join more than one output file.");
    // Nothing was made, and the options are still there.
    EXPECT_EQ(engine->OutputFiles().size(), 2u);
    EXPECT_EQ(engine->FileOptions().FrameSizes.size(), 1u);
  }
  {
    auto engine = WithInputs({kMpeg4Avi, kMjpegAvi});
    engine->ParseOptions("-f null");
    ASSERT_EQ(engine->OpenOutputFile("-", false), 0);
    engine->ParseOptions("-f null");
    EXPECT_EQ(engine->OpenOutputFile("-", true), -1);
    EXPECT_EQ(engine->LastErrorText(), "Cannot join more than one output file.");
    EXPECT_EQ(engine->FileOptions().ForcedFormatName, "null");
    EXPECT_FALSE(engine->Joined());
  }
}

// One input opens in join mode without setting Joined; JoinInputs then throws, and the single
// output record stays.
TEST_F(FFmpegJoin, JoiningOneInputIsAnErrorThatKeepsTheOutput) {
  auto engine = WithInputs({kMpeg4Avi});
  engine->ParseOptions("-f null");
  ASSERT_EQ(engine->OpenOutputFile("-", true), 0);
  EXPECT_FALSE(engine->Joined());
  EXPECT_THROW(engine->JoinInputs(), FFmpegException);
  EXPECT_EQ(engine->OutputFiles().size(), 1u);
}

} // namespace
