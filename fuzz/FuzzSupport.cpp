#include "fuzz/FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "media/FFLoad.h"
#include "media/FFLog.h"
#include "media/Stubs.h"

namespace {

// Quiet: the log is not what is being fuzzed, and formatting every line
// the libraries say about a damaged file costs more than decoding it. To
// see why an input goes where it goes, VANTACEL_FUZZ_LOG=1 prints every
// line up to the debug level on stderr.
bool LogWanted() {
  static const bool wanted = std::getenv("VANTACEL_FUZZ_LOG") != nullptr;
  return wanted;
}

TLogLevel LogLevel() { return LogWanted() ? llDebug : llQuiet; }

} // namespace

void LoadMediaLibrariesOnce() {
  static const bool loaded = [] {
    FFLoader().SetLibraryPath(DefaultLibraryFolder());
    if (!FFLoader().Load(EncoderLibraries)) FuzzFailure("cannot load the media libraries: " + FFLoader().LastErrorText());
    if (LogWanted()) {
      GetLogger().SetTriggerEventInMainThread(false);
      GetLogger().SetOnLog([](TObject *, unsigned, TLogLevel level, const std::string &text) {
        std::fprintf(stderr, "[%s] %s\n", LogLevelName(level), text.c_str());
      });
    }
    RestoreProcessSettings();
    return true;
  }();
  (void)loaded;
}

void RestoreProcessSettings() {
  GetLogger().SetLogLevel(LogLevel());
  // "-debug" sets the libraries' level without the logger's.
  av::util.av_log_set_level(LogLevelToAV(LogLevel()));
  av::util.av_max_alloc(INT_MAX);
}

void FuzzFailure(const std::string &message) {
  std::fprintf(stderr, "fuzz target: %s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

std::string MakeScratchFolder(const char *target) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string("vantacel-") + target + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) FuzzFailure("cannot make a scratch folder from " + pattern);
  static std::vector<std::string> folders;
  if (folders.empty())
    std::atexit([] {
      std::error_code ignored;
      for (const std::string &folder : folders) std::filesystem::remove_all(folder, ignored);
    });
  folders.push_back(pattern);
  return pattern;
}

TCurrentFolder::TCurrentFolder(const std::string &path) : FPrevious(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (FPrevious < 0 || chdir(path.c_str()) != 0) FuzzFailure("cannot enter " + path);
}

TCurrentFolder::~TCurrentFolder() {
  if (fchdir(FPrevious) != 0) FuzzFailure("cannot go back to the folder the process started in");
  close(FPrevious);
}
