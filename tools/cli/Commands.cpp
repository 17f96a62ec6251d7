/*
 * Holds the table that maps each sub-command name to its run function, and the helpers the
 * commands share: checking a --quality value, and the two error reporters, which print
 * "vantacel-cli COMMAND: message" to stderr after turning CR LF into LF and return the exit
 * status.
 */
#include "tools/cli/Commands.h"

#include <cstdio>

#include "output/ConversionSettings.h"
#include "tools/cli/HelpText.h"

int RunGif(const TArgs &args);
int RunInfo(const TArgs &args);
int RunFrame(const TArgs &args);
int RunOptions(const TArgs &args);
int RunTranscode(const TArgs &args);
int RunConvert(const TArgs &args);
int RunPlan(const TArgs &args);

const std::vector<TCommand> &Commands() {
  static const std::vector<TCommand> commands = {
      {"info", RunInfo},           {"frame", RunFrame}, {"options", RunOptions}, {"convert", RunConvert},
      {"transcode", RunTranscode}, {"plan", RunPlan},   {"gif", RunGif},
  };
  return commands;
}

std::optional<int> ParseQuality(const std::string &text) {
  // Capping the text at three digits keeps stoi from overflowing: "100" passes on to the range
  // check, "0100" fails here.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const int value = std::stoi(text);
  if (value < kMinQuality || value > kMaxQuality) return std::nullopt;
  return value;
}

int BadUsage(const std::string &command, const std::string &message) {
  std::fprintf(stderr, "vantacel-cli %s: %s\n", command.c_str(), TerminalText(message).c_str());
  // The usage follows only when the command name has a help entry.
  if (const TCommandHelp *help = FindCommandHelp(command)) std::fputs(UsageText(*help).c_str(), stderr);
  return kExitBadUsage;
}

int BadInput(const std::string &command, const std::string &message) {
  std::fprintf(stderr, "vantacel-cli %s: %s\n", command.c_str(), TerminalText(message).c_str());
  return kExitBadInput;
}

std::string TerminalText(std::string text) {
  // Only the CR of each CR LF pair is erased: "a\r\nb" becomes "a\nb", and a lone CR stays.
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}
