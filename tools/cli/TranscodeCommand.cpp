// vantacel-cli transcode INPUT [--input-options TEXT] OUTPUT [--output-options TEXT]
//
// Runs one task of the transcoding engine: opens the input and the output
// with their option texts, runs the task and prints its progress lines and
// summary on stderr. Ctrl-C stops the task cleanly: the output is finished
// (trailer written) with what was done so far, and the exit status is 1.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

#include "engine/FFmpeg.h"
#include "media/FFLoad.h"
#include "tools/cli/Commands.h"
#include "tools/cli/TaskArgs.h"

namespace {

// Stops a task on SIGINT or SIGTERM. The signals are blocked in every
// thread and taken by one waiting thread, which may then use locks.
class TStopOnSignal {
public:
  explicit TStopOnSignal(TTaskControl &control) {
    sigemptyset(&FSignals);
    sigaddset(&FSignals, SIGINT);
    sigaddset(&FSignals, SIGTERM);
    sigaddset(&FSignals, SIGUSR1); // ends the waiting thread
    pthread_sigmask(SIG_BLOCK, &FSignals, &FOld);
    FThread = std::thread([this, &control] {
      int signal = 0;
      while (sigwait(&FSignals, &signal) == 0 && signal != SIGUSR1) {
        std::fputs("vantacel-cli transcode: stopping\n", stderr);
        control.Stop();
      }
    });
  }
  ~TStopOnSignal() {
    pthread_kill(FThread.native_handle(), SIGUSR1);
    FThread.join();
    pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
  }
  TStopOnSignal(const TStopOnSignal &) = delete;
  TStopOnSignal &operator=(const TStopOnSignal &) = delete;

private:
  sigset_t FSignals, FOld;
  std::thread FThread;
};

} // namespace

int RunTranscode(const TArgs &args) {
  TTaskArgs parsed;
  if (!ParseTaskArgs(args, parsed)) {
    std::fprintf(stderr,
                 "usage: vantacel-cli transcode INPUT [--input-options TEXT] OUTPUT [--output-options TEXT]\n");
    return 2;
  }
  FFLoader().SetLibraryPath(DefaultLibraryFolder());
  if (!FFLoader().Load(EncoderLibraries)) {
    std::fprintf(stderr, "%s\n", FFLoader().LastErrorText().c_str());
    return 1;
  }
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
    if (engine.OpenInputFile(nullptr, parsed.Input) < 0) {
      std::fprintf(stderr, "vantacel-cli transcode: %s\n", TerminalText(engine.LastErrorText()).c_str());
      return 1;
    }
    engine.ParseOptions(parsed.OutputOptions);
    if (engine.OpenOutputFile(parsed.Output, false) < 0) {
      std::fprintf(stderr, "vantacel-cli transcode: %s\n", TerminalText(engine.LastErrorText()).c_str());
      return 1;
    }
    TStopOnSignal stopOnSignal(engine.Control());
    engine.Run();
    engine.CleanUp();
    if (!engine.FinishedNormally()) {
      std::fprintf(stderr, "vantacel-cli transcode: stopped; %s holds what was done so far\n",
                   parsed.Output.c_str());
      return 1;
    }
    return 0;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "vantacel-cli transcode: %s\n", TerminalText(e.what()).c_str());
    return 1;
  }
}
