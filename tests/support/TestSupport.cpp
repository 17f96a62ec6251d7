#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "media/FFLoad.h"

// The test programs read the leaks the libraries are known to lose from
// the project's suppression file, as the test media generator and the fuzz
// targets do (LeakSanitizer asks for this when a program starts).
extern "C" __attribute__((used, visibility("default"))) const char *__lsan_default_options() {
  return "suppressions=" VANTACEL_LSAN_SUPPRESSIONS;
}

std::string MediaPath(const std::string &name) { return std::string(VANTACEL_TEST_MEDIA_DIR) + "/" + name; }

void LoadMediaLibraries() {
  ASSERT_TRUE(FFLoader().Load(EncoderLibraries)) << FFLoader().LastErrorText();
}

TTempFolder::TTempFolder() {
  std::string pattern = std::string(VANTACEL_BINARY_DIR) + "/tmp-XXXXXX";
  std::filesystem::create_directories(VANTACEL_BINARY_DIR);
  if (mkdtemp(pattern.data())) FPath = pattern;
}

TTempFolder::~TTempFolder() {
  std::error_code ignored;
  if (!FPath.empty()) std::filesystem::remove_all(FPath, ignored);
}

std::string ReadTextFile(const std::string &path) {
  std::ifstream f(path);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::vector<std::string> FilesIn(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

std::string CliCommand(const TTempFolder &dir, const std::string &arguments, const std::string &environment) {
  return (environment.empty() ? "" : "env " + environment + " ") + VANTACEL_BINARY_DIR + "/tools/vantacel-cli " +
         arguments + " >" + (dir / "stdout") + " 2>" + (dir / "stderr");
}

TCliRun Collect(const TTempFolder &dir, int status) {
  TCliRun run;
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Out = ReadTextFile(dir / "stdout");
  run.Err = ReadTextFile(dir / "stderr");
  std::filesystem::remove(dir / "stdout");
  std::filesystem::remove(dir / "stderr");
  return run;
}

// Prints each failure of the fresh process where its parent collects it.
class TFailurePrinter : public ::testing::EmptyTestEventListener {
  void OnTestPartResult(const ::testing::TestPartResult &r) override {
    if (r.failed())
      std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(), r.summary());
  }
};

[[noreturn]] void RunAndExit(const std::function<void()> &body) {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TFailurePrinter);
  body();
  std::fflush(nullptr);
  std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

} // namespace

TCliRun RunCli(const TTempFolder &dir, const std::string &arguments, const std::string &environment) {
  return Collect(dir, std::system(CliCommand(dir, arguments, environment).c_str()));
}

TCliRun RunCliAndSignal(const TTempFolder &dir, const std::string &arguments, const std::string &until, int signal,
                        const std::string &environment) {
  const pid_t pid = fork();
  if (pid == 0) {
    // exec makes the shell the process the signal reaches; it hands it on.
    const std::string command = "exec " + CliCommand(dir, arguments, environment);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (ReadTextFile(dir / "stderr").find(until) != std::string::npos || std::chrono::steady_clock::now() > limit) {
      kill(pid, signal);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Collect(dir, status);
}

void InFreshProcess(const std::function<void()> &body) {
  // "threadsafe": the child is this program started anew, not a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunAndExit(body), ::testing::ExitedWithCode(0), "");
}

// LeakSanitizer asks every test program for this list; it is the same as
// tests/lsan.supp, which the test-media generator is run with.
extern "C" const char *__lsan_default_suppressions() { return "leak:libx264.so\nleak:libx265.so\n"; }
