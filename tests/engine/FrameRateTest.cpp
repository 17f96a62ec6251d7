// The picture rate an encoder is given: the source's rate in lowest terms,
// or the nearest one the encoder can take, said in the log; checked on whole
// runs whose output is decoded again.
#include <cmath>
#include <cstdio>

#include "platform/Format.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/TranscodeTestSupport.h"

using namespace testmedia;

namespace {

class TFrameRateTest : public TEngineTest {
protected:
  // The rate the engine says it used instead of the one asked, from its
  // "Requested frame rate" warning; false when it gave none.
  bool ReplacedRate(const TCustomFFmpeg &engine, AVRational &asked, AVRational &used) const {
    for (const std::string &text : ReportsAt(&engine, llWarning))
      if (std::sscanf(text.c_str(), "Requested frame rate %d/%d unsupported using closest supported (%d/%d)",
                      &asked.num, &asked.den, &used.num, &used.den) == 4)
        return true;
    return false;
  }
  TTempFolder FDir;
};

} // namespace

// Rates as recorders write them (15 frames a second counted in
// microseconds ...) into encoders of three kinds. MPEG-4 writes a rate's
// terms in 16 bits: a rate whose lowest terms are larger is replaced by the
// nearest one that fits. The others take every rate as it is.
TEST_F(TFrameRateTest, EverySourceRateBecomesOneTheEncoderTakes) {
  struct TEncoder {
    const char *Name, *Codec;
    int TermLimit;
  };
  const TEncoder encoders[] = {{"mpeg4", "mpeg4", 65535}, {"libx264", "h264", INT_MAX}, {"mjpeg", "mjpeg", INT_MAX}};
  for (const TRateClip &clip : kRateClips) {
    for (const TEncoder &encoder : encoders) {
      SCOPED_TRACE(Format("%s into %s", clip.Name, encoder.Name));
      const std::string output = FDir / Format("%s.%s.mkv", clip.Name, encoder.Name);
      FReports.clear();
      TCustomFFmpeg engine;
      ASSERT_EQ(Transcode(engine, MediaPath(clip.Name), "", output, Format("-c:v %s", encoder.Name)), "");
      EXPECT_TRUE(engine.FinishedNormally());

      AVRational source;
      av::util.av_reduce(&source.num, &source.den, clip.RateNum, clip.RateDen, INT_MAX);
      AVRational rate = source;
      AVRational asked, used;
      const bool fits = source.num <= encoder.TermLimit && source.den <= encoder.TermLimit;
      ASSERT_EQ(ReplacedRate(engine, asked, used), !fits);
      if (!fits) {
        EXPECT_EQ(asked.num, source.num);
        EXPECT_EQ(asked.den, source.den);
        EXPECT_LE(used.num, encoder.TermLimit);
        EXPECT_LE(used.den, encoder.TermLimit);
        EXPECT_NEAR(av_q2d(used) / av_q2d(source), 1.0, 1e-5);
        rate = used;
      }

      const TReadBack r = ReadBack(output);
      ASSERT_TRUE(r.Opened);
      EXPECT_EQ(r.Codec, encoder.Codec);
      EXPECT_EQ(r.Numbers, Range(0, clip.Frames));
      // Every picture at its time at the rate used (Matroska keeps
      // milliseconds).
      for (size_t k = 0; k < r.Times.size(); k++)
        EXPECT_NEAR(double(r.Times[k]), 1e6 * double(k) * rate.den / rate.num, 1000.0) << "picture " << k;
    }
  }
}

// An encoder with a list of rates gets the nearest listed one, and the log
// says which.
TEST_F(TFrameRateTest, AnEncoderWithAListOfRatesGetsTheNearest) {
  TCustomFFmpeg engine;
  ASSERT_EQ(Transcode(engine, MediaPath("rate_27.02.avi"), "", FDir / "listed.mkv", "-c:v mpeg2video"), "");
  EXPECT_TRUE(Reported(&engine, llWarning, "Requested frame rate 100000/3701 unsupported using closest supported (25/1)"));
  const TReadBack r = ReadBack(FDir / "listed.mkv");
  // 0.999 s of pictures at 25 a second.
  ASSERT_GE(r.Times.size(), 25u);
  ASSERT_LE(r.Times.size(), 26u);
  for (size_t k = 0; k < r.Times.size(); k++) EXPECT_EQ(r.Times[k], int64_t(k) * 40000) << "picture " << k;
}
