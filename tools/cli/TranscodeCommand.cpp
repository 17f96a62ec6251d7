// vantacel-cli transcode INPUT [--input-options TEXT] OUTPUT [--output-options TEXT]
//
// Runs one task of the transcoding engine: opens the input and the output
// with their option texts, runs the task and prints its progress lines and
// summary on stderr. Ctrl-C stops the task cleanly: the output is finished
// (trailer written) with what was done so far, and the exit status is 1.
#include <cstdio>
#include <exception>
#include <memory>

#include "engine/FFmpeg.h"
#include "media/FFLoad.h"
#include "tools/cli/Commands.h"
#include "tools/cli/StopSignals.h"
#include "tools/cli/TaskArgs.h"

int RunTranscode(const TArgs &args) {
  TTaskArgs parsed;
  if (!ParseTaskArgs(args, parsed)) return BadUsage("transcode", kTaskArgsError);
  FFLoader().SetLibraryPath(DefaultLibraryFolder());
  if (!FFLoader().Load(EncoderLibraries)) return BadInput("transcode", FFLoader().LastErrorText());
  // Without --loglevel the task's own lines (mapping, progress, summary)
  // still reach the terminal.
  std::unique_ptr<TFFLogger> logger;
  if (!GetLogger().OnLogAssigned()) {
    logger = std::make_unique<TFFLogger>();
    logger->SetTriggerEventInMainThread(false);
    logger->SetLogLevel(llInfo);
    logger->SetOnLog([](TObject *sender, unsigned, TLogLevel, const std::string &msg) {
      // The libraries' own lines are left to --loglevel.
      if (!dynamic_cast<TCustomFFmpeg *>(sender)) return;
      std::string line = TerminalText(msg);
      while (!line.empty() && line.back() == '\n') line.pop_back();
      std::fprintf(stderr, "%s\n", line.c_str());
    });
  }

  try {
    TCustomFFmpeg engine;
    engine.ParseOptions(parsed.InputOptions);
    if (engine.OpenInputFile(nullptr, parsed.Input) < 0) return BadInput("transcode", engine.LastErrorText());
    engine.ParseOptions(parsed.OutputOptions);
    if (engine.OpenOutputFile(parsed.Output, false) < 0) return BadInput("transcode", engine.LastErrorText());
    TStopSignals signals([&engine] {
      std::fputs("vantacel-cli transcode: stopping\n", stderr);
      engine.Control().Stop();
    });
    engine.Run();
    engine.CleanUp();
    if (!engine.FinishedNormally())
      return BadInput("transcode", "stopped; " + parsed.Output + " holds what was done so far");
    return 0;
  } catch (const std::exception &e) {
    return BadInput("transcode", e.what());
  }
}
