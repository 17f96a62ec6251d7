// Seeking and stepping on every kind of container the test media has: the
// frame shown after each move is checked against a plain decode of the
// whole file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decoder/FFDecode.h"
#include "decoder/SeekToTime.h"
#include "media/Stubs.h"
#include "tests/support/ScopedStub.h"
#include "tests/support/TestSupport.h"
#include "tools/testmedia/FramePattern.h"
#include "tools/testmedia/TestMedia.h"

using namespace testmedia;

namespace {

struct TMedia {
  const char *File;
  int Frames, Gop;
};

const TMedia kMedia[] = {
    {kH264Mp4, kH264Frames, kH264Gop},          {kMpeg4Avi, kMpeg4Frames, kMpeg4Gop},
    {kMetadataMkv, kMetadataFrames, 25},        {kH264Ts, kReorderFrames, kReorderGop},
    {kProgramsTs, kProgramsFrames, 12},         {kHevcMkv, kReorderFrames, kReorderGop},
    {kVp9Webm, kReorderFrames, kReorderGop},    {kLateStartMkv, kLateStartFrames, kLateStartGop},
    {kLateStartTs, kLateStartFrames, kLateStartGop},
};

class DecoderSeek : public ::testing::TestWithParam<TMedia> {
protected:
  void SetUp() override {
    LoadMediaLibraries();
    ASSERT_TRUE(decoder.LoadFile(MediaPath(GetParam().File))) << decoder.LastErrorText();
  }
  // The number drawn in the kept picture.
  int Shown() {
    TBitmap bitmap;
    EXPECT_TRUE(decoder.CopyToBitmap(bitmap)) << decoder.LastErrorText();
    return ReadFrameNumber(bitmap);
  }
  // Every frame's time, from a plain decode from the start.
  std::vector<int64_t> PlainTimes() {
    TFFDecoder plain;
    EXPECT_TRUE(plain.LoadFile(MediaPath(GetParam().File)));
    std::vector<int64_t> times;
    while (plain.Decode()) times.push_back(plain.CurrentPTS());
    return times;
  }
  // Decodes forwards up to frame n.
  void GoTo(int n) {
    ASSERT_TRUE(SeekToTime(decoder, 0));
    while (Shown() < n) ASSERT_TRUE(decoder.Decode()) << decoder.LastErrorText();
    ASSERT_EQ(Shown(), n);
  }

  TFFDecoder decoder;
};

std::string MediaName(const ::testing::TestParamInfo<TMedia> &info) {
  std::string name = info.param.File;
  for (char &c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Media, DecoderSeek, ::testing::ValuesIn(kMedia), MediaName);

TEST_P(DecoderSeek, APlainDecodeShowsEveryFrameOnce) {
  std::vector<int64_t> times = PlainTimes();
  ASSERT_EQ(times.size(), size_t(GetParam().Frames));
  EXPECT_EQ(times.front(), 0);
  for (size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i], times[i - 1]) << i;
}

// The slider at 0 and a seek to 0 show the first frame.
TEST_P(DecoderSeek, SeekingToTheStartShowsTheFirstFrame) {
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(decoder.Decode());
  ASSERT_TRUE(decoder.Seek(0, 0)) << decoder.LastErrorText();
  ASSERT_TRUE(decoder.Decode());
  EXPECT_EQ(Shown(), 0);
  EXPECT_EQ(decoder.CurrentPTS(), 0);
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(decoder.Decode());
  ASSERT_TRUE(SeekToTime(decoder, 0));
  EXPECT_EQ(Shown(), 0);
}

// Next K-F lands on each key frame in turn; in the last group of pictures it
// fails with the end of the stream and keeps the frame on screen.
TEST_P(DecoderSeek, NextKeyFrameVisitsEveryKeyFrame) {
  const TMedia m = GetParam();
  ASSERT_TRUE(decoder.Decode());
  const int lastKey = (m.Frames - 1) / m.Gop * m.Gop;
  for (int key = m.Gop; key <= lastKey; key += m.Gop) {
    ASSERT_TRUE(decoder.NextKeyFrame()) << key << ": " << decoder.LastErrorText();
    ASSERT_EQ(Shown(), key);
    EXPECT_TRUE(decoder.KeyFrame());
  }
  // From the last key frame, or a frame after it.
  const int last = std::min(lastKey + 1, m.Frames - 1);
  if (last > lastKey) {
    ASSERT_TRUE(decoder.Decode());
  }
  const int64_t time = decoder.CurrentPTS();
  EXPECT_FALSE(decoder.NextKeyFrame());
  EXPECT_EQ(decoder.LastErrorText(), "stream eof reached.");
  EXPECT_EQ(Shown(), last);
  EXPECT_EQ(decoder.CurrentPTS(), time);
  ASSERT_EQ(decoder.Decode(), last + 1 < m.Frames); // and the next frame is the one after it
  if (last + 1 < m.Frames) {
    EXPECT_EQ(Shown(), last + 1);
  }
}

// Previous Frame shows the frame just before the one on screen, all the
// way back to the first, and Next Frame walks forwards again.
TEST_P(DecoderSeek, StepsBackAndForthOneFrameAtATime) {
  const std::vector<int64_t> times = PlainTimes();
  const int from = std::min(GetParam().Frames - 1, 2 * GetParam().Gop + 3);
  GoTo(from);
  for (int n = from - 1; n >= 0; --n) {
    ASSERT_TRUE(decoder.PreviousFrame()) << n << ": " << decoder.LastErrorText();
    ASSERT_EQ(Shown(), n);
    ASSERT_EQ(decoder.CurrentPTS(), times[size_t(n)]) << n;
  }
  ASSERT_TRUE(decoder.PreviousFrame());
  EXPECT_EQ(Shown(), 0);
  for (int n = 1; n <= from; ++n) {
    ASSERT_TRUE(decoder.Decode());
    ASSERT_EQ(Shown(), n);
    ASSERT_EQ(decoder.CurrentPTS(), times[size_t(n)]);
  }
}

// Previous K-F lands on the key frame before the one on screen; from a key
// frame, on the one before that.
TEST_P(DecoderSeek, PreviousKeyFrameVisitsEveryKeyFrameBackwards) {
  const TMedia m = GetParam();
  GoTo(m.Frames - 1);
  for (int key = (m.Frames - 2) / m.Gop * m.Gop; key >= 0; key -= m.Gop) {
    ASSERT_TRUE(decoder.PreviousKeyFrame()) << key << ": " << decoder.LastErrorText();
    ASSERT_EQ(Shown(), key);
  }
  ASSERT_TRUE(decoder.PreviousKeyFrame());
  EXPECT_EQ(Shown(), 0);
}

// Stepping back reads about one group of pictures (counted in packets of
// the video; plus what the decoding threads hold), wherever the stream
// starts and whatever is on screen.
TEST_P(DecoderSeek, SteppingBackCostsAboutOneGroupOfPictures) {
  const TMedia m = GetParam();
  const int bound = 6 * m.Gop + 24;
  int reads = 0;
  const auto real = av::format.av_read_frame;
  TScopedStub<&TAVFormatStubs::av_read_frame> count(av::format, [&](AVFormatContext *s, AVPacket *p) {
    const int r = real(s, p);
    reads += r >= 0 && p->stream_index == decoder.FirstVideoStreamIndex();
    return r;
  });
  // Nothing on screen yet: back from the end of the stream.
  ASSERT_TRUE(decoder.PreviousKeyFrame()) << decoder.LastErrorText();
  EXPECT_EQ(Shown(), (m.Frames - 1) / m.Gop * m.Gop);
  EXPECT_LE(reads, bound);
  GoTo(m.Gop + m.Gop / 2);
  reads = 0;
  ASSERT_TRUE(decoder.PreviousKeyFrame());
  EXPECT_EQ(Shown(), m.Gop);
  EXPECT_LE(reads, bound);
  reads = 0;
  ASSERT_TRUE(decoder.PreviousFrame());
  EXPECT_EQ(Shown(), m.Gop - 1);
  EXPECT_LE(reads, bound);
}
