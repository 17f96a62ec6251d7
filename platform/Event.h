#pragma once
// A waitable event, set and reset by hand (manual reset) or reset by the one
// wait it releases (auto reset).
#include <condition_variable>
#include <mutex>

class TEvent {
public:
  explicit TEvent(bool manualReset = true, bool initiallySet = false)
      : FManualReset(manualReset), FSet(initiallySet) {}
  TEvent(const TEvent &) = delete;
  TEvent &operator=(const TEvent &) = delete;

  void SetEvent() {
    std::lock_guard<std::mutex> lock(FLock);
    FSet = true;
    FChanged.notify_all();
  }
  void ResetEvent() {
    std::lock_guard<std::mutex> lock(FLock);
    FSet = false;
  }
  // True when the event was set within timeoutMs (negative: no limit).
  bool WaitFor(int timeoutMs = -1) {
    std::unique_lock<std::mutex> lock(FLock);
    const auto isSet = [this] { return FSet; };
    if (timeoutMs < 0) FChanged.wait(lock, isSet);
    else if (!FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSet)) return false;
    if (!FManualReset) FSet = false;
    return true;
  }
  bool IsSet() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FSet;
  }

private:
  const bool FManualReset;
  mutable std::mutex FLock;
  std::condition_variable FChanged;
  bool FSet;
};
