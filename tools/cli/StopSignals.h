#pragma once
// Ctrl-C (SIGINT) and SIGTERM as requests to stop. The signals are blocked
// in every thread the command starts and taken by one waiting thread of
// this object, which calls onSignal there; onSignal may take locks, so it
// can stop a task or hand the request to the main thread.
#include <signal.h>

#include <functional>
#include <thread>

class TStopSignals {
public:
  explicit TStopSignals(std::function<void()> onSignal);
  ~TStopSignals();
  TStopSignals(const TStopSignals &) = delete;
  TStopSignals &operator=(const TStopSignals &) = delete;

private:
  sigset_t FSignals, FOld;
  std::thread FThread;
};
