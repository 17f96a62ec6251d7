// What a video output hook draws reaches the frames the adapter receives.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/FFEncode.h"
#include "output/FrameOutput.h"
#include "tests/engine/EngineTestSupport.h"

using namespace testmedia;

namespace {

class OutputHookTest : public TEngineTest {
protected:
  void SetUp() override {
    TEngineTest::SetUp();
    RegisterFrameOutput();
  }
  TFrameOutputAdapter FAdapter;
  TFFEncoder FEncoder;
};

// A white square of 40 pixels at the top left, drawn on the hook's bitmap
// of any depth.
void DrawSquare(TBitmap &bitmap) {
  const int bytes = bitmap.BitsPerPixel() / 8;
  for (int y = 0; y < 40; y++) memset(bitmap.ScanLine(y), 255, size_t(40 * bytes));
}

TEST_F(OutputHookTest, WhatTheOutputHookDrawsIsInTheWrittenFrames) {
  for (const int bits : {24, 32}) {
    SCOPED_TRACE(bits);
    int hooked = 0, written = 0, squares = 0, restWhite = 0;
    FEncoder.OnVideoOutputHook = [&](TObject *, PHookInfo info) {
      hooked++;
      DrawSquare(*info->Bitmap);
    };
    FAdapter.OnWriteFrame = [&](TObject *, POutputFrameInfo info) {
      written++;
      const uint8_t *rows = info->Packet->data;
      const size_t rowBytes = size_t(info->Width) * 3;
      bool square = true;
      for (int y = 0; y < 40; y++)
        for (size_t x = 0; x < 40 * 3; x++) square = square && rows[size_t(y) * rowBytes + x] == 255;
      squares += square;
      // Beyond it the picture is its own (not all white).
      bool white = true;
      for (int y = 60; y < 120; y++)
        for (size_t x = 60 * 3; x < rowBytes; x++) white = white && rows[size_t(y) * rowBytes + x] == 255;
      restWhite += white;
    };
    FEncoder.ClearTasks();
    const int task = FEncoder.AddTask(MediaPath(kMpeg4Avi));
    ASSERT_GE(task, 0);
    TOutputOptions options;
    options.OptionText = "-f rawrgb -c:v rawvideo -pix_fmt bgr24 -s 160x120";
    options.VideoOutputHook = true;
    options.VideoHookBitsPixel = bits;
    ASSERT_GE(FEncoder.SetOutput(task, FAdapter.Identity(), &options), 0) << FEncoder.LastErrorText();
    FEncoder.StartTask(0);
    EXPECT_EQ(hooked, kMpeg4Frames);
    EXPECT_EQ(written, kMpeg4Frames);
    EXPECT_EQ(squares, kMpeg4Frames);
    EXPECT_EQ(restWhite, 0);
  }
}

} // namespace
