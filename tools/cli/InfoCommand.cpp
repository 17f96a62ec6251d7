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
  std::string text = decoder.FileInfoText();
  // The description's lines end with CR LF; a terminal wants LF.
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  std::fputs(text.c_str(), stdout);
  std::puts("");
  for (const std::string &line : FileSummaryLines(decoder)) std::puts(line.c_str());
  return 0;
}
