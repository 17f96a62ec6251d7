/*
 * Checks running code on the main thread, which is the thread the tests start on. Without a
 * dispatcher, or on the main thread itself, CallInMainThread runs its call at once. From a worker,
 * the call waits until the main thread pumps the TQueueDispatcher with CheckSynchronize, which
 * runs queued calls there and reports whether it ran any. Exceptions travel back to the waiting
 * caller, posted calls do not wait, and TComponentThread marks a thread for a scope.
 */
#include "platform/MainThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

TEST(MainThread, RunsDirectlyWithoutADispatcherOrOnTheMainThread) {
  EXPECT_TRUE(IsMainThread());
  int calls = 0;
  // With no dispatcher, the call runs at once, on the worker thread as well.
  CallInMainThread([&] { ++calls; }); // no dispatcher
  std::thread([&] { CallInMainThread([&] { ++calls; }); }).join();
  TQueueDispatcher dispatcher;
  CallInMainThread([&] { ++calls; }); // the main thread itself
  EXPECT_EQ(calls, 3);
  // Every call ran directly, so nothing is queued.
  EXPECT_FALSE(dispatcher.CheckSynchronize());
}

TEST(MainThread, AWorkerWaitsUntilTheMainThreadHasRunItsCall) {
  TQueueDispatcher dispatcher;
  std::atomic<bool> returned{false};
  unsigned ranOn = 0, workerId = 0;
  std::thread worker([&] {
    workerId = CurrentThreadId();
    CallInMainThread([&] { ranOn = CurrentThreadId(); });
    returned = true;
  });
  // Nothing runs until the main thread pumps.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(returned);
  // Pumps repeatedly, each time with an argument of 100, until the worker's call has run.
  while (!dispatcher.CheckSynchronize(100)) {
  }
  worker.join();
  EXPECT_TRUE(returned);
  // The call ran on the main thread, not on the worker that asked for it.
  EXPECT_EQ(ranOn, CurrentThreadId());
  EXPECT_NE(ranOn, workerId);
}

TEST(MainThread, AnExceptionReachesTheCaller) {
  TQueueDispatcher dispatcher;
  std::string caught;
  std::thread worker([&] {
    try {
      // Thrown on the main thread while the dispatcher runs the call; it must arrive in the
      // worker's catch.
      CallInMainThread([] { throw std::runtime_error("from the handler"); });
    } catch (const std::exception &e) {
      caught = e.what();
    }
  });
  while (!dispatcher.CheckSynchronize(100)) {
  }
  worker.join();
  EXPECT_EQ(caught, "from the handler");
}

TEST(MainThread, ManyWorkersAreServedInTurn) {
  TQueueDispatcher dispatcher;
  constexpr int kWorkers = 4, kCalls = 50;
  // A plain int works here only because every increment runs on the main thread.
  int total = 0; // touched on the main thread only
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&] {
      for (int i = 0; i < kCalls; ++i) CallInMainThread([&] { ++total; });
      ++finished;
    });
  while (finished < kWorkers) dispatcher.CheckSynchronize(5);
  for (auto &t : workers) t.join();
  EXPECT_EQ(total, kWorkers * kCalls);
}

TEST(MainThread, APostedCallRunsLaterWithoutTheCallerWaiting) {
  std::vector<std::string> ran; // touched on the main thread only
  // false: the call was neither queued nor run, as the empty list checked below proves.
  EXPECT_FALSE(PostToMainThread([&] { ran.push_back("no dispatcher"); }));
  TQueueDispatcher dispatcher;
  EXPECT_FALSE(PostToMainThread([&] { ran.push_back("the main thread itself"); }));
  std::thread([&] {
    EXPECT_TRUE(PostToMainThread([&] { ran.push_back("first"); }));
    EXPECT_TRUE(PostToMainThread([&] { ran.push_back("second"); }));
  }).join(); // returned before the main thread ran anything
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(dispatcher.CheckSynchronize());
  // A single pump runs both posted calls, in the order they were posted.
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
}

TEST(MainThread, ComponentThreadsAreMarkedForTheirScope) {
  EXPECT_TRUE(IsComponentThread()); // the main thread
  std::thread([] {
    EXPECT_FALSE(IsComponentThread());
    {
      TComponentThread marked;
      EXPECT_TRUE(IsComponentThread());
      {
        // A nested marker's end leaves the outer marking in force; only the outermost scope clears
        // it.
        TComponentThread again;
      }
      EXPECT_TRUE(IsComponentThread());
    }
    EXPECT_FALSE(IsComponentThread());
  }).join();
}
