// Hooks and preview bitmaps of a task on its worker thread: hooks run there,
// preview bitmaps in the main thread, whose handler may switch them off.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>

#include "engine/FFEncode.h"
#include "platform/MainThread.h"
#include "tests/engine/TranscodeTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/testmedia/TestMedia.h"

using namespace testmedia;

namespace {

TEST(HookThreads, HooksRunInTheTaskAndPreviewsInTheMainThreadWhichMaySwitchThemOff) {
  LoadMediaLibraries();
  TQueueDispatcher dispatcher;
  TTempFolder dir;
  TFFEncoder encoder;
  std::mutex lock;
  std::set<unsigned> hookThreads; // guarded by lock
  int hooks = 0;                  // guarded by lock
  std::set<unsigned> previewThreads;
  int previews = 0;
  bool ended = false;
  encoder.OnVideoInputHook = [&](TObject *, PHookInfo info) {
    std::lock_guard<std::mutex> guard(lock);
    hooks++;
    hookThreads.insert(CurrentThreadId());
    info->Update = false;
  };
  encoder.OnPreviewBitmap = [&](TObject *, const TPreviewInfo &) {
    previews++;
    previewThreads.insert(CurrentThreadId());
    // While the worker waits for this handler.
    if (previews == 2) encoder.SetPreviewBitmap(false);
  };
  encoder.OnTerminate = [&](TObject *, const TTerminateInfo &info) { ended = ended || info.TaskIndex == -1; };
  const int task = encoder.AddTask(MediaPath(kMpeg4Avi));
  ASSERT_GE(task, 0);
  TOutputOptions options;
  options.OptionText = kPreviewedOptions;
  options.VideoInputHook = true;
  ASSERT_GE(encoder.SetOutput(task, dir / "out.avi", &options), 0);
  encoder.SetPreviewBitmap(true);
  encoder.StartTask(1);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!ended && std::chrono::steady_clock::now() < end) dispatcher.CheckSynchronize(20);
  ASSERT_TRUE(ended);

  EXPECT_EQ(previews, 2);
  EXPECT_EQ(previewThreads, std::set<unsigned>{CurrentThreadId()});
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(hooks, kMpeg4Frames);
  ASSERT_EQ(hookThreads.size(), 1u);
  EXPECT_NE(*hookThreads.begin(), CurrentThreadId());
}

} // namespace
