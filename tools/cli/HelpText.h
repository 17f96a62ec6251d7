#pragma once
// vantacel-cli's help for a terminal, from the one description of its
// commands (CommandHelp.h), wrapped to 80 columns.
#include <string>

#include "tools/cli/CommandHelp.h"

// "usage: vantacel-cli NAME SYNOPSIS", wrapped.
std::string UsageText(const TCommandHelp &command);
// --help of the program: usage, description, commands, options, exit statuses.
std::string ProgramHelpText();
// Usage of the program and its commands, one line each: what a command line
// that names no command is answered with.
std::string ProgramUsageText();
// COMMAND --help: usage, summary, description, arguments.
std::string CommandHelpText(const TCommandHelp &command);
