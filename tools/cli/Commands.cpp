#include "tools/cli/Commands.h"

int RunGif(const TArgs &args);
int RunInfo(const TArgs &args);

const std::vector<TCommand> &Commands() {
  static const std::vector<TCommand> commands = {
      {"info", RunInfo, "FILE"},
#if VANTACEL_HAVE_GIF
      {"gif", RunGif, "FRAME.bmp [FRAME.bmp ...] -o OUT.gif"},
#endif
  };
  return commands;
}
