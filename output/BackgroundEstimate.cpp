/*
 * Runs one worker thread that takes the newest waiting job, estimates it outside the lock and
 * reports the result only if no newer number was issued meanwhile. Request, Cancel and the
 * destructor all raise FLatest under FLock, so a running job sees through Overtaken that it is
 * stale, and a waiting job is simply replaced or dropped.
 */
#include "output/BackgroundEstimate.h"

#include "platform/Format.h"

TBackgroundEstimate::TBackgroundEstimate(std::function<void(const TEstimateResult &)> onDone)
    : FOnDone(std::move(onDone)), FWorker([this] { Run(); }) {}

TBackgroundEstimate::~TBackgroundEstimate() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FQuit = true;
    FLatest++;
    FWaiting.reset();
  }
  // Wakes the worker if it is waiting, so it sees FQuit and returns; without this the join below
  // could wait forever.
  FChanged.notify_all();
  FWorker.join();
}

int TBackgroundEstimate::Request(const std::string &videoFile, const TSourceVideo &video,
                                 const TConversionSettings &settings) {
  int number;
  {
    std::lock_guard<std::mutex> lock(FLock);
    number = ++FLatest;
    if (FWaiting) FCancelled++; // replaced before it started
    FWaiting = TJob{number, videoFile, video, settings};
  }
  FChanged.notify_all();
  return number;
}

void TBackgroundEstimate::Cancel() {
  std::lock_guard<std::mutex> lock(FLock);
  FLatest++;
  if (FWaiting) FCancelled++;
  FWaiting.reset();
}

int TBackgroundEstimate::Latest() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FLatest;
}

bool TBackgroundEstimate::Busy() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FRunning || FWaiting.has_value();
}

int TBackgroundEstimate::Cancelled() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FCancelled;
}

bool TBackgroundEstimate::Overtaken(int number) const {
  std::lock_guard<std::mutex> lock(FLock);
  return FQuit || FLatest != number;
}

void TBackgroundEstimate::Run() {
  for (;;) {
    TJob job;
    {
      std::unique_lock<std::mutex> lock(FLock);
      FRunning = false;
      // FRunning is cleared at the top of every pass, including after a cancelled job, so Busy
      // turns false while the worker waits for a job or for quit.
      FChanged.wait(lock, [this] { return FQuit || FWaiting.has_value(); });
      if (FQuit) return;
      job = std::move(*FWaiting);
      FWaiting.reset();
      FRunning = true;
    }
    TEstimateResult result;
    result.Request = job.Number;
    // The estimators poll this check; once FLatest moves past the job's number or FQuit is set it
    // turns true, so the work can stop early.
    const TCancelCheck cancelled = [&] { return Overtaken(job.Number); };
    try {
      if (job.Settings.MaxBytes > 0) {
        result.Choice = ChooseForSizeLimit(job.VideoFile, job.Video, job.Settings, cancelled);
        result.Text = ChoiceStatusText(job.Settings, job.Video, result.Choice);
        result.Reason = result.Choice.Reason;
      } else {
        result.Choice.Settings = job.Settings;
        result.Choice.Estimate = EstimateGIFSize(job.VideoFile, job.Video, job.Settings, cancelled);
        result.Text = EstimateText(result.Choice.Estimate);
      }
    } catch (const TEstimateCancelled &) {
      std::lock_guard<std::mutex> lock(FLock);
      FCancelled++;
      continue;
    } catch (const std::exception &e) {
      result.Error = e.what();
      result.Text = "No estimate: " + result.Error;
    }
    // Checked again after the work, since a request may arrive after the last poll; a result
    // dropped here is not counted in FCancelled.
    if (!Overtaken(job.Number) && FOnDone) FOnDone(result);
  }
}
