/*
 * Checks how library log output reaches the program's logger: level conversion in both directions,
 * joining callback pieces into lines with a parent and child prefix, counting repeated lines,
 * filtering library and component messages by level, collecting each thread's library error lines
 * with TLibraryErrors, and allowing only one TFFLogger at a time. The LogRouting tests feed the
 * library callback directly and compare the texts the logger delivered. The level and the last
 * line belong to the whole process, so the fixture resets them before each test.
 */
#include "media/FFLog.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "media/Stubs.h"
#include "platform/MainThread.h"
#include "tests/media/LogTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

// A library object with a parent, as the libraries' logging sees one: its
// first member is its class, which names where the parent pointer lives.
struct TFakeObject {
  // Must be the first member, because the libraries' logging reads an object's class from its
  // first pointer.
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
// offsetof tells logging where the parent pointer sits, so a child's prefix is preceded by its
// parent's; the parent's offset of 0 ends the chain.
const AVClass kChildClass = MakeClass("Child", ChildName, int(offsetof(TFakeObject, Parent)));

} // namespace

TEST(LogLevels, ConvertBothWays) {
  const int avLevels[] = {-8, 0, 8, 16, 24, 32, 40, 48};
  for (int l = llQuiet; l <= llDebug; ++l) {
    EXPECT_EQ(LogLevelToAV(TLogLevel(l)), avLevels[l]);
    EXPECT_EQ(AVToLogLevel(avLevels[l]), TLogLevel(l));
  }
  // Values between two library levels fall to the lower one: 7 lies between 0 and 8 and gives
  // llPanic, 23 gives llError and 39 gives llInfo, while -16 gives llQuiet and both 56 and 1000
  // give llDebug.
  const std::pair<int, TLogLevel> more[] = {{-16, llQuiet}, {7, llPanic}, {23, llError}, {39, llInfo}, {56, llDebug}, {1000, llDebug}};
  for (auto [av, level] : more) EXPECT_EQ(AVToLogLevel(av), level) << av;
  EXPECT_STREQ(LogLevelName(llVerbose), "Verbose");
}

// A prefix goes only on a line that starts at the beginning of a call. "first " and "half" join
// under one prefix. "second" begins after a newline inside a call and gets none, so the
// object-less " line" just completes it. "two" gets the prefix and "lines" does not.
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
  // Library lines are delivered with the logger itself as sender and with the calling thread's id.
  EXPECT_EQ(delivered[0].Sender, &logger);
  EXPECT_EQ(delivered[0].Level, llError);
  EXPECT_EQ(delivered[3].Level, llWarning);
  EXPECT_EQ(delivered[0].ThreadId, CurrentThreadId());
}

// Three "same" lines give one delivery, plus a count of 2 once a different line arrives; the
// single repeat of "other" yields no count line.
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

// Raising the level to llDebug also sets the library's own level. Lowering it to llError drops
// warnings from both routes. Component reports carry the component as their sender.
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

// A failure's message gives the libraries' error lines of its own thread,
// also when the log level hides them from the log.
TEST_F(LogRouting, LibraryErrorsCollectTheThreadsErrorLinesWhateverTheLevel) {
  TFakeObject parent{&kParentClass, nullptr}, child{&kChildClass, &parent};
  logger.SetLogLevel(llQuiet);
  EXPECT_EQ(WithLibraryErrors("failed"), "failed"); // nothing collects yet
  Log(&child, AV_LOG_ERROR, "before the collector\n");
  {
    // While this collector lives it gathers this thread's error lines. Each line gets only its
    // object's item name as a prefix, a final period is dropped, and lines are joined by "; ".
    TLibraryErrors errors;
    Log(&child, AV_LOG_ERROR, "Can't write ");
    Log(&child, AV_LOG_ERROR, "packet.\nsecond line\n");
    Log(&child, AV_LOG_WARNING, "a warning is no reason\n");
    Log(nullptr, AV_LOG_FATAL, "no object\n");
    Log(nullptr, AV_LOG_FATAL, "no object\n"); // repeated: once
    EXPECT_EQ(errors.Text(), "child: Can't write packet; second line; no object");
    EXPECT_EQ(WithLibraryErrors("failed"), "failed (child: Can't write packet; second line; no object)");
    // The last three lines are kept.
    Log(&child, AV_LOG_ERROR, "fourth\n");
    // The oldest line, "child: Can't write packet", has dropped out.
    EXPECT_EQ(errors.Text(), "second line; no object; child: fourth");
    {
      // The innermost collects; the outer gets nothing meanwhile.
      TLibraryErrors inner;
      Log(&child, AV_LOG_ERROR, "inner\n");
      EXPECT_EQ(inner.Text(), "child: inner");
    }
    EXPECT_EQ(errors.Text(), "second line; no object; child: fourth");
    errors.Clear();
    EXPECT_EQ(WithLibraryErrors("failed"), "failed");
    Log(&child, AV_LOG_ERROR, "after the clear\n");
    EXPECT_EQ(errors.Text(), "child: after the clear");
  }
  EXPECT_EQ(WithLibraryErrors("failed"), "failed");
  // Collecting took nothing from the log, and the level still holds.
  EXPECT_TRUE(Texts().empty());
  // With the level raised, one error line goes to both the log and the collector.
  logger.SetLogLevel(llInfo);
  TLibraryErrors errors;
  Log(&child, AV_LOG_ERROR, "both\n");
  EXPECT_EQ(errors.Text(), "child: both");
  EXPECT_EQ(Texts().size(), 1u);
}

// In a fresh process no library is loaded yet, so the level is only stored; it is applied once
// loading installs the callback.
TEST(LogLevelBeforeLoading, TheLibraryLevelFollowsWhenTheCallbackIsInstalled) {
  InFreshProcess([] {
    TFFLogger logger;
    EXPECT_EQ(logger.LogLevel(), llInfo);
    logger.SetLogLevel(llDebug);
    EXPECT_EQ(logger.LogLevel(), llDebug);
    LoadMediaLibraries();
    EXPECT_EQ(av::util.av_log_get_level(), AV_LOG_DEBUG);
  });
}

// GetLogger returns the live TFFLogger, creating one when none exists, and a second live instance
// throws. After the scoped one ends, GetLogger supplies a logger again, and a LogReport sent to it
// without a handler is simply dropped.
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

