/*
 * Loads vhook module libraries with dlopen, one handle per path in a process-wide map that is
 * never emptied, and binds each module's entry points by name. Add configures a module and appends
 * it, Process passes a picture to every module in order, and Release, also run by the destructor,
 * calls the modules' Release and drops them.
 */
#include "engine/VHookModules.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <new>

#include "media/FFLog.h"
#include "platform/Format.h"

namespace {

// The module libraries of the process by path: each is loaded once and stays.
std::mutex GLibrariesLock;
std::map<std::string, void *> &Libraries() {
  static std::map<std::string, void *> libraries;
  return libraries;
}

// The library of path, loaded now when it is not yet; null with the
// loader's message when it cannot be.
void *LoadLibrary(const std::string &path, std::string &message) {
  std::lock_guard<std::mutex> lock(GLibrariesLock);
  const auto it = Libraries().find(path);
  if (it != Libraries().end()) return it->second;
  // RTLD_NOW resolves every symbol at load, so unresolved ones fail here, and RTLD_LOCAL keeps the
  // library's symbols out of later lookups.
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char *error = dlerror();
    message = error ? error : "cannot load " + path;
    return nullptr;
  }
  // Only loads that succeed are cached, so a path that failed is tried again next time.
  Libraries()[path] = handle;
  return handle;
}

template <class T> T EntryPoint(void *library, const char *name) {
  return reinterpret_cast<T>(dlsym(library, name));
}

} // namespace

TVHookModules::~TVHookModules() { Release(); }

int TVHookModules::Add(TObject *sender, const std::vector<std::string> &words) {
  if (words.empty()) return -2;
  const std::string &path = words[0];
  std::string message;
  void *library = LoadLibrary(path, message);
  if (!library) {
    LogReportFmt(sender, llError, "%s\n", message.c_str());
    return -1;
  }
  std::unique_ptr<TModule> module(new (std::nothrow) TModule());
  if (!module) return -12;
  module->Configure = EntryPoint<decltype(module->Configure)>(library, "Configure");
  module->Process = EntryPoint<decltype(module->Process)>(library, "Process");
  module->Release = EntryPoint<decltype(module->Release)>(library, "Release");
  if (!module->Process) {
    LogReportFmt(sender, llError, "Failed to find Process entrypoint in %s\n", path.c_str());
    return -2;
  }
  if (!module->Configure && words.size() > 1) {
    LogReportFmt(sender, llError, "Failed to find Configure entrypoint in %s\n", path.c_str());
    return -2;
  }
  if (module->Configure) {
    module->Arguments = words;
    // Argv points into the module's own copies and ends with a null pointer, as a C argv does.
    for (std::string &word : module->Arguments) module->Argv.push_back(word.data());
    module->Argv.push_back(nullptr);
    if (module->Configure(&module->Context, int(words.size()), module->Argv.data()) != 0) {
      LogReportFmt(sender, llError, "Failed to Configure %s\n", path.c_str());
      return -22;
    }
  }
  // A module that fails before this point is not kept, and its Release is never called.
  FModules.push_back(std::move(module));
  return 0;
}

void TVHookModules::Process(TPicture &picture, int pixFmt, int width, int height, int64_t pts) {
  for (const auto &module : FModules) module->Process(module->Context, &picture, pixFmt, width, height, pts);
}

void TVHookModules::Release() {
  for (const auto &module : FModules)
    if (module->Release) module->Release(module->Context);
  FModules.clear();
}
