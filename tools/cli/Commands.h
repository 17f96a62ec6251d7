#pragma once
// The sub-commands of vantacel-cli. Each takes the arguments after its own
// name and returns the process exit status; errors go to stderr.
#include <optional>
#include <string>
#include <vector>

using TArgs = std::vector<std::string>;

struct TCommand {
  const char *Name;
  int (*Run)(const TArgs &args);
};

// The commands; what they say about themselves is in CommandHelp.cpp.
const std::vector<TCommand> &Commands();

// Exit statuses beyond 0 (done).
inline constexpr int kExitBadInput = 1; // the input could not be used
inline constexpr int kExitBadUsage = 2; // the command line makes no command

// "vantacel-cli COMMAND: message" and the command's usage on stderr;
// returns kExitBadUsage.
int BadUsage(const std::string &command, const std::string &message);
// "vantacel-cli COMMAND: message" on stderr; returns kExitBadInput.
int BadInput(const std::string &command, const std::string &message);

// The value of --quality: a whole number from 1 to 100; empty when the
// text is not one.
std::optional<int> ParseQuality(const std::string &text);
// What the commands say when ParseQuality is empty.
inline constexpr const char *kQualityError = "--quality needs a whole number from 1 to 100";

// Messages join their lines with CR LF; a terminal wants LF.
std::string TerminalText(std::string text);
