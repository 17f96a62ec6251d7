// Frame output: the engine's header, packets and trailer of a "rawrgb"
// output reach the adapter its name identifies, as raw BGR24 pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "output/FrameOutput.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/TranscodeTestSupport.h"

using namespace testmedia;

namespace {

// Records what the adapter's three callbacks saw: header and close counts, and for each frame its
// number, the number drawn in its picture and its packet size. The header also records the frame
// info's size and pixel format.
struct TSeen {
  int Header = 0, Close = 0;
  std::vector<int> FrameNumbers;
  std::vector<int> Pictures; // the number drawn in each picture
  std::vector<int> Sizes;
  int Width = 0, Height = 0, PixFmt = -1;
  bool CloseAfterLastFrame = true;
};

class TFrameOutputTest : public TEngineTest {
protected:
  // The rawrgb output is registered before any conversion, and then the adapter's callbacks are
  // hooked to fill FSeen.
  void SetUp() override {
    TEngineTest::SetUp();
    RegisterFrameOutput();
    FAdapter.OnWriteHeader = [this](TObject *sender) {
      EXPECT_EQ(sender, &FAdapter);
      FSeen.Header++;
      FSeen.Width = FAdapter.FrameInfo()->Width;
      FSeen.Height = FAdapter.FrameInfo()->Height;
      FSeen.PixFmt = FAdapter.FrameInfo()->PixFmt;
    };
    // Checks that the info is the adapter's own record and that no close came first. It then
    // rebuilds a 24-bit bitmap row by row, with row y at offset y * width * 3, so the drawn frame
    // number can be read. OnFrame lets a test stop or throw on a given frame.
    FAdapter.OnWriteFrame = [this](TObject *, POutputFrameInfo info) {
      EXPECT_EQ(info, FAdapter.FrameInfo());
      EXPECT_EQ(FSeen.Close, 0);
      FSeen.FrameNumbers.push_back(info->FrameNumber);
      FSeen.Sizes.push_back(info->Packet->size);
      // Rows top to bottom, each width * 3 bytes with no padding.
      TBitmap picture;
      picture.SetPixelFormat(TPixelFormat::pf24bit);
      picture.SetSize(info->Width, info->Height);
      for (int y = 0; y < info->Height; y++)
        memcpy(picture.ScanLine(y), info->Packet->data + size_t(y) * size_t(info->Width) * 3, size_t(info->Width) * 3);
      FSeen.Pictures.push_back(ReadFrameNumber(picture));
      if (OnFrame) OnFrame(*info);
    };
    FAdapter.OnWriteClose = [this](TObject *) { FSeen.Close++; };
  }

  // Unless a name is given, the output name is the adapter's identity, which is how the rawrgb
  // output finds the adapter. The result is the task's failure text, empty on success.
  std::string Convert(TCustomFFmpeg &engine, const std::string &input, const std::string &options,
                      const std::string &name = "") {
    return Transcode(engine, MediaPath(input), "", name.empty() ? FAdapter.Identity() : name,
                     "-f rawrgb -c:v rawvideo -pix_fmt bgr24 " + options);
  }

  TFrameOutputAdapter FAdapter;
  TSeen FSeen;
  std::function<void(const TOutputFrameInfo &)> OnFrame;
};

} // namespace

// 0.6 s from 0.4 s gives 15 frames, numbered 1 to 15, whose pictures show 10 to 24. Each is 320 *
// 240 * 3 = 230400 bytes.
TEST_F(TFrameOutputTest, EveryPictureReachesTheAdapterInOrder) {
  TCustomFFmpeg engine;
  ASSERT_EQ(Convert(engine, kH264Mp4, "-s 320x240 -ss 0.4 -t 0.6"), "");
  EXPECT_EQ(FSeen.Header, 1);
  EXPECT_EQ(FSeen.Close, 1);
  EXPECT_EQ(FSeen.Width, 320);
  EXPECT_EQ(FSeen.Height, 240);
  EXPECT_EQ(FSeen.PixFmt, AV_PIX_FMT_BGR24);
  EXPECT_EQ(FSeen.FrameNumbers, Range(1, 16));
  EXPECT_EQ(FSeen.Pictures, Range(10, 25));
  EXPECT_EQ(FSeen.Sizes, std::vector<int>(15, 230400));
  EXPECT_EQ(FAdapter.FrameInfo(), nullptr) << "the output's record ended with its task";

  // Another size goes through the scaler; the pictures stay readable.
  TSeen before = FSeen;
  // FSeen is reset for a second task at 426x240, which goes through the scaler. Every source frame
  // must still arrive, and its drawn number must still read back.
  FSeen = TSeen();
  TCustomFFmpeg scaled;
  ASSERT_EQ(Convert(scaled, kOddMkv, "-s 426x240"), "");
  EXPECT_EQ(FSeen.Width, 426);
  EXPECT_EQ(FSeen.Sizes, std::vector<int>(kOddFrames, 426 * 240 * 3));
  EXPECT_EQ(FSeen.Pictures, Range(0, kOddFrames));
}

// A start beyond the input's end gives a header and a close but no frames.
TEST_F(TFrameOutputTest, AStretchBeyondTheEndGivesHeaderAndCloseOnly) {
  TCustomFFmpeg engine;
  ASSERT_EQ(Convert(engine, kMpeg4Avi, "-ss 10 -t 1"), "");
  EXPECT_EQ(FSeen.Header, 1);
  EXPECT_TRUE(FSeen.FrameNumbers.empty());
  EXPECT_EQ(FSeen.Close, 1);
}

// Frames the encoder's threads already held after the stop at frame 5 still arrive, so 5 to 12
// frames come in unbroken order before one close. A stop is not a failure, so Convert returns "".
TEST_F(TFrameOutputTest, AStopStillClosesAfterTheLastFrame) {
  TCustomFFmpeg engine;
  OnFrame = [&](const TOutputFrameInfo &info) {
    if (info.FrameNumber == 5) engine.Control().Stop();
  };
  ASSERT_EQ(Convert(engine, kMpeg4Avi, "-r 50"), "");
  EXPECT_FALSE(engine.FinishedNormally());
  // No picture is encoded after the stop; what the encoder's threads held
  // still comes out before the close.
  ASSERT_GE(FSeen.FrameNumbers.size(), 5u);
  EXPECT_LE(FSeen.FrameNumbers.size(), 12u);
  EXPECT_EQ(FSeen.FrameNumbers, Range(1, int(FSeen.FrameNumbers.size()) + 1));
  EXPECT_EQ(FSeen.Close, 1);
}

// The handler's exception text becomes the task's failure text. Frame 3 was recorded before it
// threw, so frames 1 to 3 were seen, and no close follows.
TEST_F(TFrameOutputTest, AnExceptionInAFrameHandlerEndsTheTaskWithoutClose) {
  TCustomFFmpeg engine;
  OnFrame = [](const TOutputFrameInfo &info) {
    if (info.FrameNumber == 3) throw std::runtime_error("the GIF could not take frame 3");
  };
  EXPECT_EQ(Convert(engine, kMpeg4Avi, ""), "the GIF could not take frame 3");
  EXPECT_EQ(FSeen.FrameNumbers, Range(1, 4));
  EXPECT_EQ(FSeen.Close, 0);
}

// "0", a destroyed adapter's identity and the largest 64-bit value all parse but name no live
// adapter. "abc" and "12abc" do not parse as a whole.
TEST_F(TFrameOutputTest, ANameThatIsNoLiveAdapterIsRefused) {
  const std::string gone = [] {
    TFrameOutputAdapter adapter;
    return adapter.Identity();
  }();
  const std::pair<std::string, std::string> cases[] = {
      {"0", "Invalid FrameOutputAdapter"},
      {gone, "Invalid FrameOutputAdapter"},
      {"18446744073709551615", "Invalid FrameOutputAdapter"},
      {"abc", "Could not parse FrameOutputAdapter: \"abc\", it should be address of FrameOutputAdapter"},
      {"12abc", "Could not parse FrameOutputAdapter: \"12abc\", it should be address of FrameOutputAdapter"},
  };
  for (const auto &[name, message] : cases) {
    SCOPED_TRACE(name);
    // Reports are cleared for each case, so the log check below sees only this task's lines.
    FReports.clear();
    TCustomFFmpeg engine;
    // The task's failure names the header of the output and the muxer's reason.
    EXPECT_EQ(Convert(engine, kMpeg4Avi, "", name),
              "Could not write header for output file #0 (incorrect codec parameters ?): Invalid argument (rawrgb: " +
                  message + ")");
    bool logged = false;
    for (const TReport &r : FReports)
      logged |= r.Level == llError && r.Text.find("[rawrgb @ 0x") == 0 && r.Text.find("]" + message) != std::string::npos;
    EXPECT_TRUE(logged) << message;
    if (!logged)
      for (const TReport &r : FReports) ADD_FAILURE() << r.Level << " " << r.Text;
    EXPECT_TRUE(Reported(&engine, llError,
                         "Could not write header for output file #0 (incorrect codec parameters ?): Invalid argument"));
    // The header failed, so the adapter's header callback never ran.
    EXPECT_EQ(FSeen.Header, 0);
  }
}
