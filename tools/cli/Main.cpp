// vantacel-cli: the command-line front end beside the window.
//
//   vantacel-cli [--loglevel LEVEL] COMMAND ...
//   vantacel-cli [COMMAND] --help
//   vantacel-cli --version
//
// With --loglevel, every line the logger delivers (from the libraries and
// from the components) goes to stderr with its level.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "media/FFLog.h"
#include "platform/Version.h"
#include "tools/cli/Commands.h"
#include "tools/cli/HelpText.h"

namespace {

bool IsHelp(const std::string &arg) { return arg == "--help" || arg == "-h"; }

// A command line without a command, or with one that does not exist.
int ProgramUsage(const std::string &message) {
  if (!message.empty()) std::fprintf(stderr, "vantacel-cli: %s\n", message.c_str());
  std::fputs(ProgramUsageText().c_str(), stderr);
  return kExitBadUsage;
}

std::optional<TLogLevel> ParseLevel(const std::string &name) {
  for (int l = llQuiet; l <= llDebug; ++l)
    if (strcasecmp(name.c_str(), LogLevelName(TLogLevel(l))) == 0) return TLogLevel(l);
  return std::nullopt;
}

// Whether the command's arguments ask for its help: --help or -h anywhere,
// except as the value of an option ("--output-options -h").
bool AsksForHelp(const TCommandHelp &command, const TArgs &args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (IsHelp(args[i])) return true;
    if (TakesValue(command, args[i])) ++i;
  }
  return false;
}

std::unique_ptr<TFFLogger> LoggerToStderr(TLogLevel level) {
  auto logger = std::make_unique<TFFLogger>();
  logger->SetTriggerEventInMainThread(false);
  logger->SetLogLevel(level);
  logger->SetOnLog([](TObject *, unsigned threadId, TLogLevel l, const std::string &msg) {
    std::fprintf(stderr, "[%s] [%u] %s\n", LogLevelName(l), threadId, msg.c_str());
  });
  return logger;
}

} // namespace

int main(int argc, char **argv) {
  const TArgs all(argv + 1, argv + argc);
  std::optional<TLogLevel> level;
  size_t at = 0;
  // The program's own options, before the command.
  for (; at < all.size() && !all[at].empty() && all[at][0] == '-'; ++at) {
    const std::string &option = all[at];
    if (IsHelp(option)) {
      std::fputs(ProgramHelpText().c_str(), stdout);
      return 0;
    }
    if (option == "--version") {
      std::printf("vantacel-cli %s\n", ProgramVersionText().c_str());
      return 0;
    }
    if (option != "--loglevel") return ProgramUsage("unknown option " + option);
    if (++at == all.size()) return ProgramUsage("--loglevel needs a level");
    level = ParseLevel(all[at]);
    if (!level) return ProgramUsage("unknown log level \"" + all[at] + "\"");
  }
  if (at == all.size()) return ProgramUsage("");

  const std::string name = all[at];
  const TArgs args(all.begin() + long(at) + 1, all.end());
  const TCommandHelp *help = FindCommandHelp(name);
  const auto command = std::find_if(Commands().begin(), Commands().end(),
                                    [&](const TCommand &c) { return name == c.Name; });
  if (!help || command == Commands().end()) return ProgramUsage("unknown command \"" + name + "\"");
  if (AsksForHelp(*help, args)) {
    std::fputs(CommandHelpText(*help).c_str(), stdout);
    return 0;
  }
  std::unique_ptr<TFFLogger> logger;
  if (level) logger = LoggerToStderr(*level);
  return command->Run(args);
}
