#include "tools/cli/Commands.h"

int RunGif(const TArgs &args);
int RunInfo(const TArgs &args);
int RunFrame(const TArgs &args);
int RunOptions(const TArgs &args);
int RunTranscode(const TArgs &args);
int RunConvert(const TArgs &args);
int RunPlan(const TArgs &args);

const std::vector<TCommand> &Commands() {
  static const std::vector<TCommand> commands = {
      {"info", RunInfo, "FILE"},
      {"frame", RunFrame, "FILE [--at SECONDS] [--step next|prev|nextkey|prevkey ...] -o OUT.bmp|OUT.jpg"},
      {"options", RunOptions, "\"TEXT\""},
      {"convert", RunConvert,
       "VIDEO [--start S] [--end E] [--size WxH|NAME] [--optimize | --no-optimize] [--optimize-colormap] "
       "[-o OUT.gif | --dir DIR]"},
      {"transcode", RunTranscode, "INPUT [--input-options TEXT] OUTPUT [--output-options TEXT]"},
      {"plan", RunPlan, "INPUT [--input-options TEXT] OUTPUT [--output-options TEXT]"},
      {"gif", RunGif, "FRAME.bmp [FRAME.bmp ...] -o OUT.gif [--optimize] [--optimize-colormap]"},
  };
  return commands;
}

std::string TerminalText(std::string text) {
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}
