// vantacel-cli info FILE: the decoder's description of a media file and the
// window's summary of it.
#include <cstdio>

#include "decoder/FFDecode.h"
#include "decoder/FileSummary.h"
#include "media/FFLoad.h"
#include "tools/cli/Commands.h"

int RunInfo(const TArgs &args) {
  if (args.size() != 1) return BadUsage("info", args.empty() ? "no file" : "one file at a time");
  TFFDecoder decoder;
  if (!decoder.LoadLibraries(DefaultLibraryFolder())) return BadInput("info", decoder.LastErrorText());
  if (!decoder.LoadFile(args[0])) return BadInput("info", decoder.LastErrorText());
  std::fputs(TerminalText(decoder.FileInfoText()).c_str(), stdout);
  std::puts("");
  for (const std::string &line : FileSummaryLines(decoder)) std::puts(line.c_str());
  return 0;
}
