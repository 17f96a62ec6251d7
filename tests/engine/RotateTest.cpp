// The engine's own "rotate" stage: its geometry, its pixel mapping, and its
// place in the -vf chains of real transcodes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/vf_rotate.h"
#include "platform/Format.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/TranscodeTestSupport.h"

using namespace testmedia;
using ::testing::ElementsAreArray;

namespace {

using TPlane = std::vector<std::vector<int>>;

// A picture whose planes are exactly as large as the format needs (no
// padding), so that a read past one is caught; pixel values given per plane
// as f(plane, row, column).
struct TTestPicture {
  std::vector<uint8_t> Planes[3];
  ff::FramePtr Frame = ff::MakeFrame();

  TTestPicture(AVPixelFormat format, int width, int height, const std::function<int(int, int, int)> &value) {
    const AVPixFmtDescriptor *desc = av::util.av_pix_fmt_desc_get(format);
    Frame->format = format;
    Frame->width = width;
    Frame->height = height;
    Frame->sample_aspect_ratio = AVRational{4, 3};
    Frame->pts = 1234;
    for (int p = 0; p < 3; p++) {
      const int w = p ? -((-width) >> desc->log2_chroma_w) : width;
      const int h = p ? -((-height) >> desc->log2_chroma_h) : height;
      Planes[p].resize(size_t(w) * size_t(h));
      for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++) Planes[p][size_t(r * w + c)] = uint8_t(value(p, r, c));
      Frame->data[p] = Planes[p].data();
      Frame->linesize[p] = w;
    }
  }
};

TPlane PlaneOf(const AVFrame *frame, int plane) {
  const AVPixFmtDescriptor *desc = av::util.av_pix_fmt_desc_get(AVPixelFormat(frame->format));
  const int w = plane ? -((-frame->width) >> desc->log2_chroma_w) : frame->width;
  const int h = plane ? -((-frame->height) >> desc->log2_chroma_h) : frame->height;
  TPlane rows(size_t(h), std::vector<int>(size_t(w), 0));
  for (int r = 0; r < h; r++)
    for (int c = 0; c < w; c++) rows[size_t(r)][size_t(c)] = frame->data[plane][r * frame->linesize[plane] + c];
  return rows;
}

class RotateTest : public TEngineTest {
protected:
  TTempFolder FDir;
};

TEST_F(RotateTest, AnglesComeAsWholeNumbersOfDegrees) {
  struct TCase {
    const char *Text;
    int Angle; // INT_MIN: refused
  } cases[] = {{"", 45}, {"90", 90}, {"-30", -30}, {"+15", 15}, {"720", 720}, {"abc", INT_MIN}, {"9.5", INT_MIN},
               {" 90", INT_MIN}, {"90 ", INT_MIN}, {"PI/2", INT_MIN}, {"-", INT_MIN}, {"99999999999", INT_MIN},
               {"angle=90", INT_MIN}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Text);
    int angle = -1;
    std::string message;
    EXPECT_EQ(TRotateStage::ParseAngle(c.Text, angle, message), c.Angle != INT_MIN);
    if (c.Angle != INT_MIN) {
      EXPECT_EQ(angle, c.Angle);
    } else {
      EXPECT_EQ(message, Format("Invalid angle '%s' for rotate: a whole number of degrees is expected", c.Text));
    }
  }
}

TEST_F(RotateTest, TheTurnedPictureFitsTheSmallestUprightRectangle) {
  struct TCase {
    int Angle, Width, Height;
  } cases[] = {{45, 395, 395}, {90, 240, 320}, {0, 320, 240},   {180, 320, 240},
               {270, 240, 320}, {-90, 240, 320}, {30, 397, 367}, {360, 320, 240}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Angle);
    TRotateStage stage(c.Angle);
    ASSERT_TRUE(stage.Configure(320, 240, AV_PIX_FMT_YUV420P));
    EXPECT_EQ(stage.OutputWidth(), c.Width);
    EXPECT_EQ(stage.OutputHeight(), c.Height);
  }
  EXPECT_EQ(TRotateStage().Angle(), 45);
  EXPECT_FALSE(TRotateStage(90).Configure(320, 240, AV_PIX_FMT_RGB24));
  EXPECT_FALSE(TRotateStage(90).Configure(320, 240, AV_PIX_FMT_NV12));
}

// Small pictures turned by hand: luma takes the nearest pixel with the
// position rounded down, chroma on its own grid rounded toward zero, and
// what falls outside the source is black.
TEST_F(RotateTest, EachPixelComesFromWhereTheMappingPoints) {
  struct TCase {
    const char *Name;
    AVPixelFormat Format;
    int Width, Height, Angle;
    TPlane Y, U;
  } cases[] = {
      {"90 degrees, 4:4:4", AV_PIX_FMT_YUV444P, 4, 2, 90,
       {{16, 110}, {16, 111}, {16, 112}, {16, 113}}, {{128, 60}, {128, 61}, {128, 62}, {128, 63}}},
      {"90 degrees, 4:2:0", AV_PIX_FMT_YUV420P, 4, 4, 90,
       {{16, 130, 120, 110}, {16, 131, 121, 111}, {16, 132, 122, 112}, {16, 133, 123, 113}}, {{128, 60}, {128, 61}}},
      {"180 degrees", AV_PIX_FMT_YUV444P, 4, 2, 180, {{16, 16, 16, 16}, {16, 113, 112, 111}},
       {{128, 128, 128, 128}, {128, 63, 62, 61}}},
      // At (0, 0) the source column is -0.5: outside for luma (rounded
      // down), inside for chroma (rounded toward zero).
      {"45 degrees", AV_PIX_FMT_YUVJ444P, 2, 2, 45, {{16, 100}, {16, 110}}, {{60, 50}, {128, 60}}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // Y = 100 + 10 row + column, U = 50 + ..., V = 150 + ...
    TTestPicture input(c.Format, c.Width, c.Height, [](int p, int r, int col) { return 100 * (p == 2) + 50 * (p == 0) + 50 + 10 * r + col; });
    TRotateStage stage(c.Angle);
    ASSERT_TRUE(stage.Configure(c.Width, c.Height, c.Format));
    ff::FramePtr out = ff::MakeFrame();
    ASSERT_EQ(stage.Process(input.Frame.get(), out.get()), 0);
    EXPECT_EQ(out->format, c.Format);
    EXPECT_EQ(PlaneOf(out.get(), 0), c.Y);
    EXPECT_EQ(PlaneOf(out.get(), 1), c.U);
    // V is U moved by 100, black staying black.
    TPlane v = c.U;
    for (auto &row : v)
      for (int &value : row) value = value == 128 ? 128 : value + 100;
    EXPECT_EQ(PlaneOf(out.get(), 2), v);
    EXPECT_EQ(out->pts, 1234);
    // The pixel aspect turns with the picture.
    EXPECT_EQ(out->sample_aspect_ratio.num, 3);
    EXPECT_EQ(out->sample_aspect_ratio.den, 4);
  }
}

// Every format, odd sizes and many angles: the output has the size the
// geometry gives, and no pixel is read from outside the source planes
// (which are exactly their size here: the sanitizer sees a read past them).
TEST_F(RotateTest, EveryFormatAndAngleStaysInsideItsPlanes) {
  for (const AVPixelFormat *format = TRotateStage::PixelFormats(); *format != AV_PIX_FMT_NONE; format++) {
    for (const auto &[width, height] : std::vector<std::pair<int, int>>{{1, 1}, {7, 5}, {8, 8}, {33, 17}, {12, 20}}) {
      TTestPicture input(*format, width, height, [](int p, int r, int c) { return (p * 77 + r * 13 + c * 7) % 256; });
      for (int angle = -360; angle <= 360; angle += 15) {
        SCOPED_TRACE(Format("%s %dx%d %d", av::util.av_get_pix_fmt_name(*format), width, height, angle));
        TRotateStage stage(angle);
        ASSERT_TRUE(stage.Configure(width, height, *format));
        ff::FramePtr out = ff::MakeFrame();
        ASSERT_EQ(stage.Process(input.Frame.get(), out.get()), 0);
        EXPECT_EQ(out->width, stage.OutputWidth());
        EXPECT_EQ(out->height, stage.OutputHeight());
      }
    }
  }
}

// The pictures of a transcode turned by 90 degrees, turned back here: the
// frame numbers read from them.
std::vector<int> NumbersTurnedBack(const std::string &path) {
  TFFDecoder decoder;
  decoder.TriggerEventInMainThread = false;
  std::vector<int> numbers;
  if (!decoder.LoadFile(path)) return numbers;
  TBitmap turned, back(320, 240);
  while (decoder.Decode() && decoder.CopyToBitmap(turned)) {
    if (turned.Width() != 240 || turned.Height() != 320) break;
    // Source row r, column c is output row c, column 240 - r (the first
    // output column is black: it takes row 240, just outside).
    for (int r = 0; r < 240; r++)
      for (int c = 0; c < 320; c++)
        memcpy(back.ScanLine(r) + 3 * c, turned.ScanLine(c) + 3 * std::min(239, 240 - r), 3);
    numbers.push_back(ReadFrameNumber(back));
  }
  return numbers;
}

TEST_F(RotateTest, AChainThatNamesRotateTurnsThePicturesThere) {
  TCustomFFmpeg engine;
  ASSERT_EQ(Transcode(engine, MediaPath(kMpeg4Avi), "", FDir / "turned.mkv", "-c:v ffv1 -vf rotate=90"), "");
  EXPECT_THAT(NumbersTurnedBack(FDir / "turned.mkv"), ElementsAreArray(Range(0, kMpeg4Frames)));

  struct TCase {
    const char *Options;
    int Width, Height;
  } cases[] = {
      {"-vf rotate", 395, 395},
      {"-vf scale=160:120,rotate=90", 120, 160},
      {"-s 160x120 -vf rotate=90", 120, 160},
      {"-vf rotate=90,scale=100:50", 100, 50},
      {"-vf \"hflip, rotate=-90 ,vflip\"", 240, 320},
      {"-vf rotate=90,rotate=90", 320, 240},
      {"-vf rotate@turn=30", 397, 367},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Options);
    TCustomFFmpeg other;
    const std::string output = FDir / "chain.mkv";
    ASSERT_EQ(Transcode(other, MediaPath(kMpeg4Avi), "", output, std::string("-c:v ffv1 -frames 5 ") + c.Options), "");
    const TReadBack read = ReadBack(output);
    EXPECT_EQ(read.Width, c.Width);
    EXPECT_EQ(read.Height, c.Height);
    EXPECT_EQ(read.Numbers.size(), 5u);
    ASSERT_TRUE(std::filesystem::remove(output));
  }
}

TEST_F(RotateTest, ARotateThatCannotBeRunFailsTheTaskWithItsReason) {
  struct TCase {
    const char *Chain, *Message;
  } cases[] = {
      {"rotate=abc", "Invalid angle 'abc' for rotate: a whole number of degrees is expected"},
      // The library's own rotate takes an expression in radians: not here.
      {"rotate=PI/2", "Invalid angle 'PI/2' for rotate: a whole number of degrees is expected"},
      {"[in]rotate=90[out]", "The rotate stage cannot be placed in the filter graph \"[in]rotate=90[out]\": it takes "
                             "a single chain of filters without link labels"},
      {"split[a][b];[a]rotate[c];[b][c]hstack", "The rotate stage cannot be placed in the filter graph "
                                                "\"split[a][b];[a]rotate[c];[b][c]hstack\": it takes a single chain "
                                                "of filters without link labels"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Chain);
    TCustomFFmpeg engine;
    EXPECT_EQ(Transcode(engine, MediaPath(kMpeg4Avi), "", FDir / "bad.mkv", std::string("-c:v ffv1 -vf \"") + c.Chain + "\""),
              std::string("Error opening filters: ") + c.Message);
  }
}

} // namespace
