// vantacel-cli options "TEXT": applies option text to a fresh transcoding
// engine in strict mode and prints every value it set, one "name = value"
// line each; a text that fails prints why and exits with 1.
#include <cstdio>
#include <exception>
#include <map>

#include "engine/FFmpeg.h"
#include "media/FFLoad.h"
#include "tools/cli/Commands.h"

namespace {

// The lines of after that before does not have (as many times as after has
// them more often), in the order of after.
std::vector<std::string> AddedLines(const std::vector<std::string> &before, const std::vector<std::string> &after) {
  std::map<std::string, int> counts;
  for (const std::string &line : before) ++counts[line];
  std::vector<std::string> added;
  for (const std::string &line : after)
    if (counts[line]-- <= 0) added.push_back(line);
  return added;
}

} // namespace

int RunOptions(const TArgs &args) {
  if (args.size() != 1) return BadUsage("options", args.empty() ? "no option text" : "the option text is one argument (quote it)");
  FFLoader().SetLibraryPath(DefaultLibraryFolder());
  if (!FFLoader().Load(EncoderLibraries)) return BadInput("options", FFLoader().LastErrorText());
  try {
    TCustomFFmpeg engine;
    const std::vector<std::string> before = DescribeOptions(engine);
    engine.ParseOptions(args[0]);
    for (const std::string &line : AddedLines(before, DescribeOptions(engine)))
      std::puts(TerminalText(line).c_str());
    return 0;
  } catch (const std::exception &e) {
    // A strict parse raises with the shared option-error text; handlers
    // that meet a fatal condition and bad numbers raise with their own.
    return BadInput("options", e.what());
  }
}
