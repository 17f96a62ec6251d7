#pragma once
// The state one running task is steered by: a stop flag and a pause gate.
// Linux cannot suspend a thread, so a paused task waits at its next check
// instead; paused means no progress and no event. Stop opens the gate.
#include <atomic>
#include <condition_variable>
#include <mutex>

class TTaskControl {
public:
  // Clears the stop request and opens the gate (a task that starts).
  void Reset();
  void Pause();
  void Resume();
  // Asks the task to end at its next check; a paused task wakes up to see it.
  void Stop();

  bool Paused() const;
  bool StopRequested() const { return FStop.load(std::memory_order_acquire); }

  // The one "go on?" check of a working task: waits while the task is
  // paused, then answers false when a stop was requested.
  bool GoOn();

private:
  mutable std::mutex FLock;
  std::condition_variable FResumed;
  bool FPaused = false;         // guarded by FLock
  std::atomic<bool> FStop{false}; // read without the lock in hot loops
};
