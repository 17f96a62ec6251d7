// The window's dispatcher with threads of the libraries and of the system.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <thread>

#include "app/QtDispatcher.h"
#include "tests/decoder/threads/ThreadedDecode.h"
#include "platform/MainThread.h"
#include "tests/support/TestSupport.h"
#include "tools/testmedia/TestMedia.h"

using namespace testmedia;

// The window decodes on the main thread with the library's own decoding
// threads; at the debug level they log while the main thread waits for
// them inside the library. The decode finishes, and the event loop then
// delivers their lines on the main thread.
TEST(QtDispatcher, AMultiThreadedDecodeAtDebugLevelFinishes) {
  LoadMediaLibraries();
  const TQtDispatcher dispatcher;
  const TThreadedDecode decode = DecodeAtDebugLevel(MediaPath(kH264Mp4), [] { QCoreApplication::processEvents(); });
  EXPECT_EQ(decode.Frames, kH264Frames);
  EXPECT_TRUE(decode.AllOnMain);
  EXPECT_GT(decode.LinesPerThread.size(), 1u);
}

// A worker's report waits until the event loop has run it.
TEST(QtDispatcher, AWorkerWaitsForTheEventLoop) {
  const TQtDispatcher dispatcher;
  TFFLogger logger;
  std::vector<std::string> lines;
  logger.SetOnLog([&](TObject *, unsigned, TLogLevel, const std::string &text) { lines.push_back(text); });
  std::atomic<bool> done{false};
  std::thread worker([&] {
    TComponentThread component;
    LogReport(nullptr, llError, "from the worker");
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  worker.join();
  EXPECT_EQ(lines, (std::vector<std::string>{"from the worker"}));
}
