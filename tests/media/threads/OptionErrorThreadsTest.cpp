// Option parses on several threads at once (engines of tasks that run side
// by side): each parse keeps its own failure text.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "media/OptionError.h"
#include "media/OptionParser.h"
#include "tests/support/TestSupport.h"

TEST(OptionErrorThreads, EachParseKeepsItsOwnText) {
  LoadMediaLibraries();
  constexpr int kThreads = 4, kParses = 300;
  std::atomic<int> mixedUp{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &mixedUp] {
      const std::string name = "nosuch" + std::to_string(t);
      const TOptionTokens tokens = SplitOptionText("-" + name);
      for (int i = 0; i < kParses; ++i) {
        const int r = ParseOptionList(TOptionContext(), tokens.Count(), tokens.Tokens(), true, TOptionTable());
        if (r >= 0 || LastOptionError() != "Unrecognized option \"" + name + "\"") ++mixedUp;
      }
    });
  for (auto &th : threads) th.join();
  EXPECT_EQ(mixedUp, 0);
}
