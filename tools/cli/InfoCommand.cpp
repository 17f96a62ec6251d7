// vantacel-cli info FILE: the decoder's description of a media file and the
// window's summary of it.
#include <cstdio>

#include "decoder/FFDecode.h"
#include "decoder/FileSummary.h"
#include "media/FFLoad.h"
#include "tools/cli/Commands.h"

int RunInfo(const TArgs &args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: vantacel-cli info FILE\n");
    return 2;
  }
  TFFDecoder decoder;
  if (!decoder.LoadLibraries(DefaultLibraryFolder())) {
    std::fprintf(stderr, "%s\n", decoder.LastErrorText().c_str());
    return 1;
  }
  if (!decoder.LoadFile(args[0])) {
    std::fprintf(stderr, "%s\n", decoder.LastErrorText().c_str());
    return 1;
  }
  std::fputs(TerminalText(decoder.FileInfoText()).c_str(), stdout);
  std::puts("");
  for (const std::string &line : FileSummaryLines(decoder)) std::puts(line.c_str());
  return 0;
}
