// vantacel-cli: the command-line front end beside the window.
//
//   vantacel-cli [--loglevel LEVEL] COMMAND ...
//
// With --loglevel, every line the logger delivers (from the libraries and
// from the components) goes to stderr with its level.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "media/FFLog.h"
#include "tools/cli/Commands.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: vantacel-cli [--loglevel quiet|panic|fatal|error|warning|info|verbose|debug] COMMAND ...\n");
  for (const TCommand &c : Commands()) std::fprintf(stderr, "  vantacel-cli %s %s\n", c.Name, c.Usage);
  return 2;
}

std::optional<TLogLevel> ParseLevel(const char *name) {
  for (int l = llQuiet; l <= llDebug; ++l)
    if (strcasecmp(name, LogLevelName(TLogLevel(l))) == 0) return TLogLevel(l);
  return std::nullopt;
}

} // namespace

int main(int argc, char **argv) {
  int first = 1;
  std::unique_ptr<TFFLogger> logger;
  if (argc > 2 && std::strcmp(argv[1], "--loglevel") == 0) {
    const std::optional<TLogLevel> level = ParseLevel(argv[2]);
    if (!level) {
      std::fprintf(stderr, "vantacel-cli: unknown log level \"%s\"\n", argv[2]);
      return Usage();
    }
    logger = std::make_unique<TFFLogger>();
    logger->SetTriggerEventInMainThread(false);
    logger->SetLogLevel(*level);
    logger->SetOnLog([](TObject *, unsigned threadId, TLogLevel l, const std::string &msg) {
      std::fprintf(stderr, "[%s] [%u] %s\n", LogLevelName(l), threadId, msg.c_str());
    });
    first = 3;
  }
  if (argc <= first) return Usage();
  const TArgs args(argv + first + 1, argv + argc);
  for (const TCommand &c : Commands())
    if (std::strcmp(argv[first], c.Name) == 0) return c.Run(args);
  return Usage();
}
