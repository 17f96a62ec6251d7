/*
 * Tests the option holders and SetDefaultOption. The holders are a codec dictionary, a format
 * dictionary and a scaler context. SetDefaultOption stores a name and value in every holder whose
 * library knows the name. SetUp creates fresh holders with bicubic scaler flags, and TearDown
 * frees them.
 */
#include "media/OptionHolders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/media/OptionTestSupport.h"
#include "tools/testmedia/TestMedia.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class OptionHolders : public TOptionTest {
protected:
  void SetUp() override {
    TOptionTest::SetUp();
    InitOptionHolders(Holders, SWS_BICUBIC);
    ASSERT_TRUE(Holders.Exist());
  }
  void TearDown() override {
    FreeOptionHolders(Holders);
    TOptionTest::TearDown();
  }
  int64_t ScalerFlags() {
    // Starts at -1 so that a failed read shows up as a mismatch.
    int64_t flags = -1;
    EXPECT_GE(av::util.av_opt_get_int(Holders.ScalerOptions.get(), "sws_flags", 0, &flags), 0);
    return flags;
  }

  TOptionHolders Holders;
};

} // namespace

TEST_F(OptionHolders, SetDefaultOptionHandsEachNameToTheLibrariesThatKnowIt) {
  struct Case {
    const char *name, *arg;
    std::vector<std::string> codec, format;
  };
  const Case cases[] = {
      // Codec options keep their stream specifier for the per-stream filter.
      {"b:v", "800k", {"b:v=800k"}, {}},
      {"b:a:1", "96k", {"b:a:1=96k"}, {}},
      {"threads", "2", {"threads=2"}, {}},
      // A media letter before a codec option.
      {"ab", "128k", {"ab=128k"}, {}},
      {"vb", "1M", {"vb=1M"}, {}},
      // A codec's private option.
      {"crf", "23", {"crf=23"}, {}},
      // Demuxer, muxer and generic format options.
      {"probesize", "100000", {}, {"probesize=100000"}},
      {"movflags", "+faststart", {}, {"movflags=+faststart"}},
      // A name both libraries know goes to both.
      {"strict", "-2", {"strict=-2"}, {"strict=-2"}},
  };
  // Each case starts from fresh holders, so entries from earlier cases cannot match. The scaler
  // flags must stay bicubic because no case is a scaler option.
  for (const Case &c : cases) {
    FreeOptionHolders(Holders);
    InitOptionHolders(Holders, SWS_BICUBIC);
    EXPECT_EQ(SetDefaultOption(Holders, c.name, c.arg), 0) << c.name << ": " << LastOptionError();
    EXPECT_EQ(Entries(Holders.CodecOptions.Get()), c.codec) << c.name;
    EXPECT_EQ(Entries(Holders.FormatOptions.Get()), c.format) << c.name;
    EXPECT_EQ(ScalerFlags(), SWS_BICUBIC) << c.name;
  }
  EXPECT_THAT(TLogCapture::Errors(), IsEmpty());
}

// Values of a flags option collect into one joined entry, while a repeated plain option keeps only
// its last value.
TEST_F(OptionHolders, FlagsOptionsAppendOthersReplace) {
  ASSERT_EQ(SetDefaultOption(Holders, "flags", "+bitexact"), 0);
  ASSERT_EQ(SetDefaultOption(Holders, "flags", "+global_header"), 0);
  ASSERT_EQ(SetDefaultOption(Holders, "fflags", "+genpts"), 0);
  ASSERT_EQ(SetDefaultOption(Holders, "fflags", "+igndts"), 0);
  ASSERT_EQ(SetDefaultOption(Holders, "threads", "2"), 0);
  ASSERT_EQ(SetDefaultOption(Holders, "threads", "4"), 0);
  EXPECT_THAT(Entries(Holders.CodecOptions.Get()), ElementsAre("flags=+bitexact+global_header", "threads=4"));
  EXPECT_THAT(Entries(Holders.FormatOptions.Get()), ElementsAre("fflags=+genpts+igndts"));
}

TEST_F(OptionHolders, ScalerOptionsGoOnTheScalerHolder) {
  ASSERT_EQ(SetDefaultOption(Holders, "sws_flags", "bilinear"), 0) << LastOptionError();
  EXPECT_EQ(ScalerFlags(), SWS_BILINEAR);
  EXPECT_THAT(Entries(Holders.CodecOptions.Get()), IsEmpty());
  EXPECT_THAT(Entries(Holders.FormatOptions.Get()), IsEmpty());

  // A value the scaler refuses.
  const int r = SetDefaultOption(Holders, "sws_flags", "sideways");
  // A refused value is an error other than option-not-found, and the scaler keeps its earlier
  // flags.
  EXPECT_LT(r, 0);
  EXPECT_NE(r, AVERROR_OPTION_NOT_FOUND);
  EXPECT_EQ(LastOptionError(), "Error setting option \"sws_flags\"");
  EXPECT_THAT(TLogCapture::Errors(), testing::Contains("Error setting option \"sws_flags\"\n"));
  EXPECT_EQ(ScalerFlags(), SWS_BILINEAR);

  // Without holders there is no scaler to set: refused, not a crash.
  FreeOptionHolders(Holders);
  // After freeing, a scaler option is refused with the same error text rather than reaching a
  // missing context.
  EXPECT_LT(SetDefaultOption(Holders, "sws_flags", "bilinear"), 0);
  EXPECT_EQ(LastOptionError(), "Error setting option \"sws_flags\"");
}

TEST_F(OptionHolders, UnknownNamesAreRefused) {
  // An empty name, a bare "v" and an unknown name before a colon are refused alike, each with one
  // error line logged without an object.
  for (const char *name : {"nosuchoption", "v", "x:v", ""}) {
    TLogCapture::Clear();
    EXPECT_EQ(SetDefaultOption(Holders, name, "1"), AVERROR_OPTION_NOT_FOUND) << name;
    EXPECT_EQ(LastOptionError(), std::string("Unrecognized option \"") + name + "\"");
    const std::vector<TCapturedLine> lines = TLogCapture::Lines();
    ASSERT_EQ(lines.size(), 1u) << name;
    EXPECT_EQ(lines[0].Level, AV_LOG_ERROR);
    EXPECT_EQ(lines[0].Object, nullptr);
  }
  EXPECT_THAT(Entries(Holders.CodecOptions.Get()), IsEmpty());
  EXPECT_THAT(Entries(Holders.FormatOptions.Get()), IsEmpty());
}

// The format dictionary goes straight to avformat_open_input, which takes the options the demuxer
// knows and leaves the rest in the dictionary.
TEST_F(OptionHolders, TheDemuxerTakesWhatItKnowsFromTheFormatHolder) {
  ASSERT_EQ(SetDefaultOption(Holders, "probesize", "100000"), 0);
  ASSERT_EQ(SetDefaultOption(Holders, "fflags", "+genpts"), 0);
  ASSERT_EQ(SetDefaultOption(Holders, "movflags", "+faststart"), 0); // a muxer's option
  AVFormatContext *s = nullptr;
  ASSERT_GE(av::format.avformat_open_input(&s, MediaPath(testmedia::kVideoAudioMp4).c_str(), nullptr,
                                           Holders.FormatOptions.Address()),
            0);
  // Frees the opened input when the test ends.
  ff::InputContextPtr input(s);
  EXPECT_EQ(s->probesize, 100000);
  EXPECT_TRUE(s->flags & AVFMT_FLAG_GENPTS);
  // What it did not use is left for the caller to report.
  EXPECT_THAT(Entries(Holders.FormatOptions.Get()), ElementsAre("movflags=+faststart"));
}

TEST_F(OptionHolders, InitReplacesAndFreeEmptiesTheHolders) {
  ASSERT_EQ(SetDefaultOption(Holders, "threads", "2"), 0);
  ASSERT_EQ(SetDefaultOption(Holders, "probesize", "100000"), 0);
  // Initialising again replaces the holders: both dictionaries are emptied to null and the scaler
  // gets the new flags.
  InitOptionHolders(Holders, SWS_POINT);
  EXPECT_EQ(ScalerFlags(), SWS_POINT);
  EXPECT_EQ(Holders.CodecOptions.Get(), nullptr);
  EXPECT_EQ(Holders.FormatOptions.Get(), nullptr);
  FreeOptionHolders(Holders);
  EXPECT_FALSE(Holders.Exist());
}
