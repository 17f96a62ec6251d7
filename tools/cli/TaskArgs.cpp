/*
 * Splits a task command line into two file names and the option text that follows each, rejecting
 * any other shape.
 */
#include "tools/cli/TaskArgs.h"

#include <vector>

bool ParseTaskArgs(const TArgs &args, TTaskArgs &parsed) {
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); i++) {
    const bool isOption = args[i] == "--input-options" || args[i] == "--output-options";
    if (isOption) {
      if (i + 1 >= args.size()) return false;
      std::string &target = args[i] == "--input-options" ? parsed.InputOptions : parsed.OutputOptions;
      // The option texts belong after their file.
      if (files.size() != (&target == &parsed.InputOptions ? 1u : 2u)) return false;
      // A repeated option in the right place replaces the earlier text.
      target = args[++i];
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 2) return false;
  parsed.Input = files[0];
  parsed.Output = files[1];
  return true;
}
