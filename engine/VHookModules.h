#pragma once
// vhook modules: libraries outside the system that process every decoded
// picture of a task. A module exports, with the C calling convention,
//   int  Configure(void **context, int argc, char *argv[]);  0 = success
//   void Process(void *context, TPicture *picture, int pixFmt, int width, int height, int64_t pts);
//   void Release(void *context);
// "Process" is required; "Configure" is required when arguments follow the
// module's path (argv holds the path and then the arguments).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decoder/FFUtils.h"
#include "platform/Object.h"

class TVHookModules {
public:
  TVHookModules() = default;
  ~TVHookModules();
  TVHookModules(const TVHookModules &) = delete;
  TVHookModules &operator=(const TVHookModules &) = delete;

  // Loads the module words[0] (once per process: its library is never
  // unloaded), configures it with words and appends it. 0; -2 without words,
  // without "Process", or without "Configure" when arguments follow; -1 when
  // the library cannot be loaded; -12 without memory; -22 when "Configure"
  // refuses. Failures are logged for sender at llError.
  int Add(TObject *sender, const std::vector<std::string> &words);
  bool Empty() const { return FModules.empty(); }
  size_t Count() const { return FModules.size(); }

  // Hands a picture to every module in the order they were added.
  void Process(TPicture &picture, int pixFmt, int width, int height, int64_t pts);
  // Calls each module's "Release" and empties the list.
  void Release();

private:
  struct TModule {
    int (*Configure)(void **context, int argc, char *argv[]) = nullptr;
    void (*Process)(void *context, TPicture *picture, int pixFmt, int width, int height, int64_t pts) = nullptr;
    void (*Release)(void *context) = nullptr;
    void *Context = nullptr;
    // "Configure" may keep pointers into its arguments: they live as long
    // as the module.
    std::vector<std::string> Arguments;
    std::vector<char *> Argv;
  };
  std::vector<std::unique_ptr<TModule>> FModules;
};
