// The application's preview window on a task running on its worker thread:
// made, drawn and destroyed in the main thread, and shown nothing more once
// the user has closed it.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "engine/FFEncode.h"
#include "output/Previewer.h"
#include "platform/MainThread.h"
#include "tests/engine/TranscodeTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/testmedia/TestMedia.h"

using namespace testmedia;

namespace {

struct TSeen {
  int Made = 0, Destroyed = 0;
  std::vector<int> FrameNumbers;
  std::vector<std::string> Captions;
  std::set<unsigned> Threads; // of making, drawing and destroying
};

// A window that the user closes after its second picture.
class TTestPreviewer : public TPreviewer {
public:
  explicit TTestPreviewer(TSeen &seen) : FSeen(seen) {
    FSeen.Made++;
    FSeen.Threads.insert(CurrentThreadId());
  }
  ~TTestPreviewer() override {
    FSeen.Destroyed++;
    FSeen.Threads.insert(CurrentThreadId());
  }

protected:
  void Display(const TBitmap &bitmap, int frameNumber, int64_t pts) override {
    EXPECT_EQ(bitmap.Width(), 640);
    FSeen.FrameNumbers.push_back(frameNumber);
    FSeen.Captions.push_back(PreviewCaption(pts));
    FSeen.Threads.insert(CurrentThreadId());
    if (FSeen.FrameNumbers.size() == 2) UserClosed();
  }

private:
  TSeen &FSeen;
};

TEST(Previewer, LivesInTheMainThreadAndStopsWhenTheUserClosesIt) {
  LoadMediaLibraries();
  TQueueDispatcher dispatcher;
  TTempFolder dir;
  TSeen seen; // touched on the main thread only
  RegisterPreviewer([&] { return std::make_unique<TTestPreviewer>(seen); });
  {
    TFFEncoder encoder;
    bool ended = false;
    encoder.OnTerminate = [&](TObject *, const TTerminateInfo &info) { ended = ended || info.TaskIndex == -1; };
    const int task = encoder.AddTask(MediaPath(kMpeg4Avi));
    ASSERT_GE(task, 0);
    TOutputOptions options;
    options.OptionText = kPreviewedOptions;
    ASSERT_GE(encoder.SetOutput(task, dir / "preview.avi", &options), 0);
    encoder.SetPreview(true);
    encoder.StartTask(1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!ended && std::chrono::steady_clock::now() < end) dispatcher.CheckSynchronize(20);
    ASSERT_TRUE(ended);
    EXPECT_EQ(encoder.Task(task).PreviewSwitches() & TCustomFFmpeg::kPreviewWindow, 0);
  }
  RegisterPreviewer(nullptr);
  EXPECT_EQ(seen.Made, 1);
  EXPECT_EQ(seen.Destroyed, 1);
  ASSERT_EQ(seen.FrameNumbers.size(), 2u);
  EXPECT_EQ(seen.FrameNumbers[0], 1);
  EXPECT_EQ(seen.Captions[0], "00:00:00.000");
  EXPECT_EQ(seen.Threads, std::set<unsigned>{CurrentThreadId()});
}

} // namespace
