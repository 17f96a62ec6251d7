#pragma once
// The sub-commands of vantacel-cli. Each takes the arguments after its own
// name and returns the process exit status; errors go to stderr.
#include <string>
#include <vector>

using TArgs = std::vector<std::string>;

struct TCommand {
  const char *Name;
  int (*Run)(const TArgs &args);
  const char *Usage;
};

// The table of commands, in the order the usage text lists them.
const std::vector<TCommand> &Commands();

// Messages join their lines with CR LF; a terminal wants LF.
std::string TerminalText(std::string text);
