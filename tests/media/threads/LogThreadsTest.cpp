// Library and component lines from several threads, with and without the
// main thread's dispatcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "platform/Format.h"
#include "platform/MainThread.h"
#include "tests/media/LogTestSupport.h"

TEST_F(LogRouting, KeepsEachThreadsLinesApart) {
  constexpr int kThreads = 4, kLines = 200;
  std::vector<std::thread> threads;
  std::vector<unsigned> ids(kThreads);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &ids] {
      ids[t] = CurrentThreadId();
      for (int i = 0; i < kLines; ++i) {
        // Each line arrives in three pieces, interleaved with other threads.
        Log(nullptr, AV_LOG_ERROR, "thread %d ", t);
        Log(nullptr, AV_LOG_ERROR, "line %d", i);
        Log(nullptr, AV_LOG_ERROR, " end\n");
      }
    });
  for (auto &th : threads) th.join();
  std::vector<int> next(kThreads, 0);
  std::lock_guard<std::mutex> lock(lock_);
  ASSERT_EQ(delivered.size(), size_t(kThreads * kLines));
  for (const TDelivered &d : delivered) {
    int t = -1, i = -1;
    ASSERT_EQ(sscanf(d.Text.c_str(), "thread %d line %d end", &t, &i), 2) << d.Text;
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_EQ(d.ThreadId, ids[t]);
    EXPECT_EQ(i, next[t]++) << "lines of one thread arrive in order";
    EXPECT_EQ(d.Text, "thread " + std::to_string(t) + " line " + std::to_string(i) + " end");
  }
}

// A worker's line waits for the main thread; meanwhile the main thread logs
// from inside a library call. Holding the log lock across that wait would
// deadlock both.
TEST_F(LogRouting, AWorkerWaitingForTheMainThreadDoesNotBlockItsLogging) {
  TQueueDispatcher dispatcher;
  logger.SetTriggerEventInMainThread(true);
  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    TComponentThread component;
    Log(nullptr, AV_LOG_ERROR, "from the worker\n");
    workerDone = true;
  });
  // Log here while the worker waits, and run what it hands over (it may hand
  // over more than one line: a repeat count comes before its own).
  while (!workerDone) {
    Log(nullptr, AV_LOG_ERROR, "main thread logs while the worker waits\n");
    LogReport(nullptr, llError, "main thread reports too");
    dispatcher.CheckSynchronize(1);
  }
  worker.join();
  const auto texts = Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "from the worker"), texts.end());
}

// A thread the libraries start must never wait for the main thread, which
// may be waiting for that very thread inside a library call: its lines are
// queued and reach the handler on the main thread later, in order.
TEST_F(LogRouting, LibraryThreadsQueueTheirLinesAndGoOn) {
  TQueueDispatcher dispatcher;
  logger.SetTriggerEventInMainThread(true);
  bool allOnMain = true;
  logger.SetOnLog([&](TObject *, unsigned tid, TLogLevel level, const std::string &text) {
    allOnMain = allOnMain && IsMainThread();
    delivered.push_back({nullptr, tid, level, text});
  });
  unsigned libraryThread = 0;
  std::thread library([&] {
    libraryThread = CurrentThreadId();
    Log(nullptr, AV_LOG_ERROR, "one\n");
    Log(nullptr, AV_LOG_WARNING, "two\n");
  });
  library.join(); // the main thread has run nothing: a line that waited would hang here
  EXPECT_TRUE(delivered.empty());
  // A line of the main thread comes after those queued before it.
  LogReport(nullptr, llError, "three");
  ASSERT_EQ(Texts(), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(delivered[0].ThreadId, libraryThread);
  EXPECT_EQ(delivered[1].Level, llWarning);
  EXPECT_TRUE(allOnMain);
  dispatcher.CheckSynchronize(); // the posted runs find nothing left
  EXPECT_EQ(Texts().size(), 3u);
}

// Lines of component threads wait for the main thread and keep their place
// behind the library threads' lines queued before them.
TEST_F(LogRouting, ComponentThreadsWaitForTheMainThreadInTurn) {
  TQueueDispatcher dispatcher;
  logger.SetTriggerEventInMainThread(true);
  std::thread([] { Log(nullptr, AV_LOG_ERROR, "queued first\n"); }).join();
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    TComponentThread component;
    Log(nullptr, AV_LOG_ERROR, "library line of a worker\n");
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(returned); // still waiting for the main thread
  while (!returned) dispatcher.CheckSynchronize(5);
  worker.join();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"queued first", "library line of a worker"}));
}

// The main thread waits for a worker to end while it keeps running the calls
// handed to it (as stopping a task and waiting for it does); the worker and
// a library thread log all the while. Everything arrives, each thread's
// lines in order.
TEST_F(LogRouting, AWorkerThatLogsWhileTheMainThreadWaitsForItsEndFinishes) {
  TQueueDispatcher dispatcher;
  logger.SetTriggerEventInMainThread(true);
  logger.SetLogLevel(llDebug);
  constexpr int kLines = 100;
  std::atomic<bool> done{false};
  unsigned workerId = 0, libraryId = 0;
  std::thread worker([&] {
    TComponentThread component;
    workerId = CurrentThreadId();
    for (int i = 0; i < kLines; ++i) {
      LogReportFmt(nullptr, llDebug, "worker report %d", i);
      Log(nullptr, AV_LOG_DEBUG, "worker line %d\n", i);
    }
    done = true;
  });
  std::thread library([&] {
    libraryId = CurrentThreadId();
    for (int i = 0; i < kLines; ++i) Log(nullptr, AV_LOG_DEBUG, "library line %d\n", i);
  });
  while (!done) dispatcher.CheckSynchronize(5);
  worker.join();
  library.join();
  dispatcher.CheckSynchronize();
  std::map<unsigned, std::vector<std::string>> perThread;
  for (const TDelivered &d : delivered) perThread[d.ThreadId].push_back(d.Text);
  ASSERT_EQ(perThread[workerId].size(), size_t(2 * kLines));
  ASSERT_EQ(perThread[libraryId].size(), size_t(kLines));
  for (int i = 0; i < kLines; ++i) {
    EXPECT_EQ(perThread[workerId][size_t(2 * i)], "worker report " + std::to_string(i));
    EXPECT_EQ(perThread[workerId][size_t(2 * i + 1)], "worker line " + std::to_string(i));
    EXPECT_EQ(perThread[libraryId][size_t(i)], "library line " + std::to_string(i));
  }
}

TEST_F(LogRouting, HandlersRunOnTheMainThreadWhenAsked) {
  TQueueDispatcher dispatcher;
  logger.SetTriggerEventInMainThread(true);
  std::vector<bool> onMain;
  logger.SetOnLog([&](TObject *, unsigned, TLogLevel, const std::string &) { onMain.push_back(IsMainThread()); });
  std::atomic<bool> done{false};
  std::thread worker([&] {
    Log(nullptr, AV_LOG_ERROR, "a\n");
    LogReport(nullptr, llError, "b");
    done = true;
  });
  while (!done) dispatcher.CheckSynchronize(5);
  worker.join();
  EXPECT_EQ(onMain, (std::vector<bool>{true, true}));
}

// Library error lines belong to the thread that logged them: tasks on
// several threads each get their own, and a thread of the libraries'
// (no collector) gives its lines to nobody.
TEST_F(LogRouting, LibraryErrorsStayWithTheirThread) {
  constexpr int kThreads = 4, kLines = 300;
  std::vector<std::string> texts(kThreads);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &texts, &go] {
      TLibraryErrors errors;
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kLines; ++i) {
        Log(nullptr, AV_LOG_ERROR, "task %d ", t);
        Log(nullptr, AV_LOG_ERROR, "line %d\n", i);
      }
      texts[size_t(t)] = errors.Text();
    });
  std::thread library([&go] {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < kLines; ++i) Log(nullptr, AV_LOG_ERROR, "library line %d\n", i);
  });
  go = true;
  for (auto &th : threads) th.join();
  library.join();
  for (int t = 0; t < kThreads; ++t) {
    std::string expected;
    for (int i = kLines - 3; i < kLines; ++i)
      expected += (expected.empty() ? "" : "; ") + Format("task %d line %d", t, i);
    EXPECT_EQ(texts[size_t(t)], expected);
  }
}
