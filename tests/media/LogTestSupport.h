#pragma once
// A logger that collects what it delivers, from any thread, and a way to
// feed the library callback as the libraries do.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "media/FFLog.h"
#include "media/Stubs.h"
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
    // The level and the last line are the process's: start each test from
    // the same ones, whatever ran before.
    logger.SetLogLevel(llInfo);
    logger.SetTriggerEventInMainThread(false);
    logger.SetOnLog([this](TObject *sender, unsigned tid, TLogLevel level, const std::string &text) {
      std::lock_guard<std::mutex> lock(lock_);
      delivered.push_back({sender, tid, level, text});
    });
    Log(nullptr, AV_LOG_ERROR, "--- %s ---\n", ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::lock_guard<std::mutex> lock(lock_);
    delivered.clear();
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
    Feed(object, level, "%s", FormatText(fmt, args).c_str());
    va_end(args);
  }
  // Hands a message to the router's library callback as the libraries do
  // (directly, so that the only code on the stack is this program's).
  static void Feed(void *object, int level, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    LibraryLogCallback(object, level, fmt, args);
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

} // namespace
