// The frames of a stretch saved as a conversion gets them (the engine runs
// the task on a thread of its own), and a real conversion of the same
// stretch measured against them.
#include <gtest/gtest.h>

#include "platform/Exception.h"
#include "tests/support/TestSupport.h"
#include "tools/metrics/FrameDump.h"
#include "tools/metrics/GIFMeasure.h"
#include "tools/metrics/PictureCodec.h"
#include "tools/testmedia/FramePattern.h"
#include "tools/testmedia/TestMedia.h"

using namespace testmedia;

namespace {

TEST(FrameDump, SavesAStretchAsAConversionGetsItAndTheConversionMeasuresWell) {
  TTempFolder dir;
  // 0.4 s to 1.2 s at 25 frames a second: frames 10 to 29, at qqvga.
  const TFrameList list = DumpConversionFrames({MediaPath(kMpeg4Avi), 400000, 1200000, "160x120", dir / "frames"});
  EXPECT_EQ(list.RateNum, kRate);
  EXPECT_EQ(list.RateDen, 1);
  EXPECT_EQ(list.Width, 160);
  EXPECT_EQ(list.Height, 120);
  const TFrameList stored = LoadFrameList(dir / "frames");
  ASSERT_EQ(stored.Frames.size(), 20u);
  for (size_t i = 0; i < stored.Frames.size(); ++i) {
    EXPECT_NEAR(stored.Frames[i].Start, 0.04 * double(i), 1e-9) << i;
    EXPECT_NEAR(stored.Frames[i].Length, 0.04, 1e-9) << i;
    const TBitmap picture = LoadPNGFile(dir / ("frames/" + stored.Frames[i].File));
    EXPECT_EQ(picture.Width(), 160);
    EXPECT_EQ(picture.Height(), 120);
    EXPECT_EQ(ReadFrameNumber(picture), 10 + int(i));
  }

  // The Standard path's GIF of the same stretch shows every frame at its
  // time: a frame off would show other number blocks and lose many dB.
  const TCliRun convert = RunCli(dir,
                                 "convert " + MediaPath(kMpeg4Avi) + " --start 0.4 --end 1.2 --size qqvga -o " +
                                     (dir / "standard.gif"),
                                 "HOME=" + dir.Path() + " XDG_CONFIG_HOME=");
  ASSERT_EQ(convert.Status, 0) << convert.Err;
  const TGIFMeasurement m = MeasureGIF(dir / "frames", dir / "standard.gif");
  EXPECT_EQ(m.Figures.Frames, 20);
  EXPECT_EQ(m.GIFFrames, 20);
  EXPECT_DOUBLE_EQ(m.PlayTime, 0.8);
  EXPECT_NEAR(m.SourceTime, 0.8, 1e-9);
  EXPECT_GT(m.Figures.MeanPSNR, 30);
  EXPECT_LT(m.Figures.MeanPSNR, kPSNRCap);
}

TEST(FrameDump, AVideoThatCannotBeOpenedIsAnError) {
  TTempFolder dir;
  EXPECT_THROW(DumpConversionFrames({dir / "missing.mp4", 0, 0, "", dir / "frames"}), Exception);
  EXPECT_THROW(DumpConversionFrames({MediaPath(kGarbageAvi), 0, 0, "", dir / "frames"}), Exception);
}

} // namespace
