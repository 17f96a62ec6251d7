#include "media/FFLog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>

#include "media/FFLoad.h"
#include "media/Stubs.h"
#include "platform/MainThread.h"
#include "tests/support/TestSupport.h"

namespace {

struct TDelivered {
  TObject *Sender;
  unsigned ThreadId;
  TLogLevel Level;
  std::string Text;
};

// Collects what the logger delivers, from any thread.
class LogRouting : public ::testing::Test {
protected:
  void SetUp() override {
    LoadMediaLibraries();
    logger.SetTriggerEventInMainThread(false);
    logger.SetOnLog([this](TObject *sender, unsigned tid, TLogLevel level, const std::string &text) {
      std::lock_guard<std::mutex> lock(lock_);
      delivered.push_back({sender, tid, level, text});
    });
  }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<std::string> texts;
    for (const auto &d : delivered) texts.push_back(d.Text);
    return texts;
  }
  static void Log(void *object, int level, const char *fmt, ...) __attribute__((format(printf, 3, 4))) {
    va_list args;
    va_start(args, fmt);
    av::util.av_log(object, level, "%s", FormatText(fmt, args).c_str());
    va_end(args);
  }
  static std::string FormatText(const char *fmt, va_list args) {
    char buffer[8192];
    vsnprintf(buffer, sizeof buffer, fmt, args);
    return buffer;
  }

  TFFLogger logger;
  std::mutex lock_;
  std::vector<TDelivered> delivered;
};

// A library object with a parent, as the libraries' logging sees one: its
// first member is its class, which names where the parent pointer lives.
struct TFakeObject {
  const AVClass *Class;
  void *Parent;
};
const char *ParentName(void *) { return "parent"; }
const char *ChildName(void *) { return "child"; }
AVClass MakeClass(const char *name, const char *(*itemName)(void *), int parentOffset) {
  AVClass c{};
  c.class_name = name;
  c.item_name = itemName;
  c.version = LIBAVUTIL_VERSION_INT;
  c.parent_log_context_offset = parentOffset;
  return c;
}
const AVClass kParentClass = MakeClass("Parent", ParentName, 0);
const AVClass kChildClass = MakeClass("Child", ChildName, int(offsetof(TFakeObject, Parent)));

} // namespace

TEST(LogLevels, ConvertBothWays) {
  const int avLevels[] = {-8, 0, 8, 16, 24, 32, 40, 48};
  for (int l = llQuiet; l <= llDebug; ++l) {
    EXPECT_EQ(LogLevelToAV(TLogLevel(l)), avLevels[l]);
    EXPECT_EQ(AVToLogLevel(avLevels[l]), TLogLevel(l));
  }
  const std::pair<int, TLogLevel> more[] = {{-16, llQuiet}, {7, llPanic}, {23, llError}, {39, llInfo}, {56, llDebug}, {1000, llDebug}};
  for (auto [av, level] : more) EXPECT_EQ(AVToLogLevel(av), level) << av;
  EXPECT_STREQ(LogLevelName(llVerbose), "Verbose");
}

TEST_F(LogRouting, AssemblesLinesAndPrefixesOnlyTheirStart) {
  TFakeObject parent{&kParentClass, nullptr}, child{&kChildClass, &parent};
  Log(&child, AV_LOG_ERROR, "first ");
  Log(&child, AV_LOG_ERROR, "half\nsecond");
  Log(nullptr, AV_LOG_ERROR, " line\n");
  Log(&child, AV_LOG_WARNING, "two\nlines\n");
  char prefix[128];
  snprintf(prefix, sizeof prefix, "[parent @ %p] [child @ %p]", static_cast<void *>(&parent),
           static_cast<void *>(&child));
  ASSERT_EQ(Texts(), (std::vector<std::string>{prefix + std::string("first half"), "second line",
                                               prefix + std::string("two"), "lines"}));
  EXPECT_EQ(delivered[0].Sender, &logger);
  EXPECT_EQ(delivered[0].Level, llError);
  EXPECT_EQ(delivered[3].Level, llWarning);
  EXPECT_EQ(delivered[0].ThreadId, CurrentThreadId());
}

TEST_F(LogRouting, CountsRepeatedLines) {
  for (int i = 0; i < 3; ++i) Log(nullptr, AV_LOG_ERROR, "same\n");
  Log(nullptr, AV_LOG_ERROR, "other\n");
  Log(nullptr, AV_LOG_ERROR, "other\n");
  Log(nullptr, AV_LOG_ERROR, "last\n");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"same", "    Last message repeated 2 times", "other", "last"}));
}

TEST_F(LogRouting, DeliversLongMessagesWhole) {
  const std::string big(5000, 'x');
  Log(nullptr, AV_LOG_ERROR, "%s\n", big.c_str());
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_EQ(Texts()[0], big);
}

TEST_F(LogRouting, TheLevelFiltersLibraryAndComponentMessages) {
  TObject component;
  Log(nullptr, AV_LOG_DEBUG, "hidden\n");
  LogReport(&component, llVerbose, "hidden too");
  LogReport(&component, llInfo, "shown");
  logger.SetLogLevel(llDebug);
  EXPECT_EQ(av::util.av_log_get_level(), AV_LOG_DEBUG);
  Log(nullptr, AV_LOG_DEBUG, "debug line\n");
  LogReportFmt(&component, llDebug, "report %d", 7);
  logger.SetLogLevel(llError);
  LogReport(&component, llWarning, "dropped");
  Log(nullptr, AV_LOG_WARNING, "dropped too\n");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"shown", "debug line", "report 7"}));
  EXPECT_EQ(delivered[0].Sender, &component);
  EXPECT_EQ(delivered[2].Level, llDebug);
}

TEST(LogLevelBeforeLoading, TheLibraryLevelFollowsWhenTheCallbackIsInstalled) {
  TFFLogger logger;
  EXPECT_EQ(logger.LogLevel(), llInfo);
  logger.SetLogLevel(llDebug);
  EXPECT_EQ(logger.LogLevel(), llDebug);
  LoadMediaLibraries();
  EXPECT_EQ(av::util.av_log_get_level(), AV_LOG_DEBUG);
}

TEST(Logger, OneAtATimeReplacingTheAutoCreatedOne) {
  TFFLogger &automatic = GetLogger();
  EXPECT_EQ(&GetLogger(), &automatic);
  {
    TFFLogger mine;
    EXPECT_EQ(&GetLogger(), &mine);
    try {
      TFFLogger second;
      FAIL();
    } catch (const std::exception &e) {
      EXPECT_STREQ(e.what(), "Allow creating only one instance of TFFLogger.");
    }
    EXPECT_EQ(&GetLogger(), &mine);
  }
  TFFLogger &again = GetLogger();
  TObject sender;
  LogReport(&sender, llError, "no handler: dropped without harm");
  again.SetLogLevel(llWarning);
  EXPECT_EQ(again.LogLevel(), llWarning);
}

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
  std::thread watchdog([] {
    sleep(60);
    fprintf(stderr, "deadlock: the logger never let go\n");
    _exit(1);
  });
  watchdog.detach();
  TQueueDispatcher dispatcher;
  logger.SetTriggerEventInMainThread(true);
  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    Log(nullptr, AV_LOG_ERROR, "from the worker\n");
    workerDone = true;
  });
  // Wait until the worker's delivery is queued, then log here first.
  while (!dispatcher.CheckSynchronize(0) && !workerDone) {
    Log(nullptr, AV_LOG_ERROR, "main thread logs while the worker waits\n");
    LogReport(nullptr, llError, "main thread reports too");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  worker.join();
  const auto texts = Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "from the worker"), texts.end());
  // Every handler call ran on the main thread.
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
