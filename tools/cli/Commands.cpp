#include "tools/cli/Commands.h"

int RunGif(const TArgs &args);
int RunInfo(const TArgs &args);
int RunFrame(const TArgs &args);
int RunOptions(const TArgs &args);

const std::vector<TCommand> &Commands() {
  static const std::vector<TCommand> commands = {
      {"info", RunInfo, "FILE"},
      {"frame", RunFrame, "FILE [--at SECONDS] [--step next|prev|nextkey|prevkey ...] -o OUT.bmp|OUT.jpg"},
      {"options", RunOptions, "\"TEXT\""},
      {"gif", RunGif, "FRAME.bmp [FRAME.bmp ...] -o OUT.gif [--optimize] [--optimize-colormap]"},
  };
  return commands;
}
