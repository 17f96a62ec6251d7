/*
 * The stop flag and the pause gate are changed under one mutex, and each change that can open the
 * gate wakes every waiter in GoOn.
 */
#include "platform/TaskControl.h"

void TTaskControl::Reset() {
  std::lock_guard<std::mutex> lock(FLock);
  FPaused = false;
  FStop.store(false, std::memory_order_release);
  FResumed.notify_all();
}

void TTaskControl::Pause() {
  std::lock_guard<std::mutex> lock(FLock);
  // No notify: closing the gate leaves nobody to wake, and workers stop at their next GoOn.
  FPaused = true;
}

void TTaskControl::Resume() {
  std::lock_guard<std::mutex> lock(FLock);
  FPaused = false;
  FResumed.notify_all();
}

void TTaskControl::Stop() {
  std::lock_guard<std::mutex> lock(FLock);
  // Stored under FLock so a GoOn between checking its predicate and waiting cannot miss this
  // wakeup.
  FStop.store(true, std::memory_order_release);
  // Clearing the pause lets a paused worker leave GoOn and see the stop.
  FPaused = false;
  FResumed.notify_all();
}

bool TTaskControl::Paused() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FPaused;
}

bool TTaskControl::GoOn() {
  std::unique_lock<std::mutex> lock(FLock);
  FResumed.wait(lock, [this] { return !FPaused || FStop.load(std::memory_order_acquire); });
  return !FStop.load(std::memory_order_acquire);
}
