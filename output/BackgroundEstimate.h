#pragma once
// The estimate of the window: one worker thread that estimates the GIF of
// the latest request (or, with a size limit, chooses the settings that fit
// it, SizeLimit.h) while the window goes on. A new request cancels the one
// running; only the latest request's result is reported.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "output/SizeLimit.h"

struct TEstimateResult {
  int Request = 0;      // the number Request() gave
  TSizeChoice Choice;   // the settings (lowered to fit a limit) and their estimate
  std::string Error;    // set when it failed (a refused size, an unreadable video, nothing fits)
  std::string Text;     // for the status line
  std::string Reason;   // with a size limit: what it chose and why, for the log
};

class TBackgroundEstimate {
public:
  // onDone runs on the worker thread, once per request that was neither
  // cancelled nor overtaken by a newer one before it ended.
  explicit TBackgroundEstimate(std::function<void(const TEstimateResult &)> onDone);
  // Cancels what runs and waits for the worker.
  ~TBackgroundEstimate();
  TBackgroundEstimate(const TBackgroundEstimate &) = delete;
  TBackgroundEstimate &operator=(const TBackgroundEstimate &) = delete;

  // Estimates the GIF of videoFile with these settings (choosing for the
  // limit when settings.MaxBytes is set), cancelling what runs. Returns the
  // request's number, larger than every one before.
  int Request(const std::string &videoFile, const TSourceVideo &video, const TConversionSettings &settings);
  // Cancels what runs or waits; nothing is reported for it.
  void Cancel();
  // The number of the latest request (0 before the first).
  int Latest() const;
  // Whether a request is waiting or running.
  bool Busy() const;
  // Requests a newer request or a cancel stopped part-way or replaced
  // before they started.
  int Cancelled() const;

private:
  struct TJob {
    int Number = 0;
    std::string VideoFile;
    TSourceVideo Video;
    TConversionSettings Settings;
  };
  void Run();
  bool Overtaken(int number) const;

  std::function<void(const TEstimateResult &)> FOnDone;
  // One lock for the request state, shared by the window's thread and the
  // worker.
  mutable std::mutex FLock;
  std::condition_variable FChanged;
  std::optional<TJob> FWaiting; // the latest request, not started yet
  int FLatest = 0;              // the number of the latest request (a cancel counts as one)
  bool FRunning = false;
  int FCancelled = 0;
  bool FQuit = false;
  std::thread FWorker; // last: started when the rest is ready
};
