#include "tools/cli/Commands.h"

int RunGif(const TArgs &args);

const std::vector<TCommand> &Commands() {
  static const std::vector<TCommand> commands = {
#if VANTACEL_HAVE_GIF
      {"gif", RunGif, "FRAME.bmp [FRAME.bmp ...] -o OUT.gif"},
#endif
  };
  return commands;
}
