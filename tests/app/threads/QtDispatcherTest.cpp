// The window's dispatcher with threads of the libraries and of the system.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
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

// A main thread that waits for a worker (Stop with waiting does) runs the
// calls the worker hands over meanwhile, without going back to the event
// loop: the worker is not left waiting for it.
TEST(QtDispatcher, AWaitingMainThreadRunsTheWorkersCalls) {
  const TQtDispatcher dispatcher;
  std::atomic<bool> done{false};
  unsigned ranOn = 0;
  std::thread worker([&] {
    TComponentThread component;
    for (int i = 0; i < 3; i++) CallInMainThread([&] { ranOn = CurrentThreadId(); });
    done = true;
  });
  while (!done) PumpMainThread(20);
  worker.join();
  EXPECT_EQ(ranOn, CurrentThreadId());
}

// A call that runs a nested event loop (a message box does) lets the calls
// after it run in their order, also those handed over while it runs.
TEST(QtDispatcher, CallsKeepTheirOrderThroughANestedLoop) {
  const TQtDispatcher dispatcher;
  std::vector<char> order; // main thread only
  std::atomic<bool> postLater{false}, dRan{false};
  std::thread worker([&] {
    TComponentThread component;
    PostToMainThread([&] {
      order.push_back('A');
      postLater = true;
      QEventLoop nested;
      while (!dRan) nested.processEvents(QEventLoop::AllEvents, 5);
    });
    PostToMainThread([&] { order.push_back('B'); });
    PostToMainThread([&] { order.push_back('C'); });
    while (!postLater) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    PostToMainThread([&] {
      order.push_back('D');
      dRan = true;
    });
  });
  while (!dRan) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  worker.join();
  EXPECT_EQ(order, (std::vector<char>{'A', 'B', 'C', 'D'}));
}
