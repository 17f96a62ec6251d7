#pragma once
// The arguments of the commands that open one task's files:
// INPUT [--input-options TEXT] OUTPUT [--output-options TEXT].
#include <string>

#include "tools/cli/Commands.h"

struct TTaskArgs {
  std::string Input, InputOptions, Output, OutputOptions;
};

// False when args do not make such a command line (each option text
// belongs after its file).
bool ParseTaskArgs(const TArgs &args, TTaskArgs &parsed);
// What the commands say when ParseTaskArgs is false.
inline constexpr const char *kTaskArgsError = "needs an input and an output, each option text after its own file";
