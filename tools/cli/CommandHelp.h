#pragma once
// What vantacel-cli says about itself: its commands, their arguments and
// options, its exit statuses. The terminal's --help texts and the manual
// page are both made from this, so they cannot tell different stories.
#include <string>
#include <vector>

// An operand ("FILE") or an option ("--at" with the value "SECONDS").
struct TArgumentHelp {
  std::string Names; // "FILE", "--at", "--optimize, --no-optimize"
  std::string Value; // the option's value, empty when it takes none
  std::string Text;
};

struct TCommandHelp {
  std::string Name;
  std::string Synopsis; // what follows the command's name
  std::string Summary;  // one line
  std::vector<std::string> Description; // paragraphs
  std::vector<TArgumentHelp> Arguments;
};

struct TProgramHelp {
  std::string Name, Synopsis, Summary;
  std::vector<std::string> Description;
  std::vector<TArgumentHelp> Options; // those before the command
  std::vector<TCommandHelp> Commands; // in the order the help lists them
  std::vector<TArgumentHelp> ExitStatuses, Environment, Files;
};

const TProgramHelp &ProgramHelp();
// The command of that name; nullptr when there is none.
const TCommandHelp *FindCommandHelp(const std::string &name);
// Whether arg names an option of the command that takes a value, so that
// the next argument is that value whatever it looks like.
bool TakesValue(const TCommandHelp &command, const std::string &arg);
