/*
 * Routes calls from worker threads to the main thread through a dispatcher and pump that the
 * application installs; both are globals guarded by one mutex and copied out before use, so
 * neither is run while the lock is held. CallInMainThread posts a closure that points into the
 * caller's stack and blocks until the main thread marks it done. PostToMainThread hands a call
 * over without waiting. TComponentThread sets a per-thread flag for its scope, and
 * TQueueDispatcher installs itself as both dispatcher and pump for its lifetime.
 */
#include "platform/MainThread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <thread>

namespace {

std::mutex GDispatcherLock;
TMainThreadPost GPost;
std::function<void(int)> GPump;
// Per-thread, so each thread's TComponentThread objects only mark that thread.
thread_local bool GComponentThread = false;

// The dispatcher, when the caller is not the main thread and one is set.
TMainThreadPost DispatcherForCaller() {
  // The main thread never posts to itself, where it would wait for a call that only it can run.
  if (IsMainThread()) return {};
  std::lock_guard<std::mutex> lock(GDispatcherLock);
  // Returned by copy, so the caller runs it after the lock is released.
  return GPost;
}

} // namespace

unsigned CurrentThreadId() { return unsigned(syscall(SYS_gettid)); }

// On Linux the main thread's kernel thread id equals the process id; every other thread has a
// different one.
bool IsMainThread() { return pid_t(CurrentThreadId()) == getpid(); }

void SetMainThreadDispatcher(TMainThreadPost post) {
  std::lock_guard<std::mutex> lock(GDispatcherLock);
  GPost = std::move(post);
}

void SetMainThreadPump(std::function<void(int timeoutMs)> pump) {
  std::lock_guard<std::mutex> lock(GDispatcherLock);
  GPump = std::move(pump);
}

void PumpMainThread(int timeoutMs) {
  std::function<void(int)> pump;
  {
    std::lock_guard<std::mutex> lock(GDispatcherLock);
    // Copied out so that a pumped call may itself install or remove a pump or dispatcher without
    // deadlocking on GDispatcherLock.
    pump = GPump;
  }
  if (pump) pump(timeoutMs);
  else if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
}

void CallInMainThread(const std::function<void()> &fn) {
  const TMainThreadPost post = DispatcherForCaller();
  if (!post) {
    fn();
    return;
  }
  // The call and its completion live on this stack frame, which stays until
  // the main thread has signalled.
  std::mutex doneLock;
  std::condition_variable doneSignal;
  bool done = false;
  std::exception_ptr error;
  post([&] {
    try {
      fn();
    } catch (...) {
      error = std::current_exception();
    }
    // Notifying under doneLock keeps the waiting caller from returning and destroying doneSignal
    // before notify_one has finished.
    std::lock_guard<std::mutex> lock(doneLock);
    done = true;
    doneSignal.notify_one();
  });
  std::unique_lock<std::mutex> lock(doneLock);
  // The predicate guards against spurious wakeups and against the main thread finishing before the
  // caller starts waiting.
  doneSignal.wait(lock, [&] { return done; });
  if (error) std::rethrow_exception(error);
}

bool PostToMainThread(std::function<void()> call) {
  const TMainThreadPost post = DispatcherForCaller();
  if (!post) return false;
  post(std::move(call));
  return true;
}

// Saves the previous mark, so nested objects restore it in reverse order instead of clearing it
// early.
TComponentThread::TComponentThread() : FWasMarked(GComponentThread) { GComponentThread = true; }

TComponentThread::~TComponentThread() { GComponentThread = FWasMarked; }

bool IsComponentThread() { return GComponentThread || IsMainThread(); }

TQueueDispatcher::TQueueDispatcher() {
  SetMainThreadDispatcher([this](std::function<void()> call) { Post(std::move(call)); });
  SetMainThreadPump([this](int timeoutMs) { CheckSynchronize(timeoutMs); });
}

TQueueDispatcher::~TQueueDispatcher() {
  // The pump is removed before the dispatcher; both lambdas hold this, so neither may stay
  // installed after destruction.
  SetMainThreadPump({});
  SetMainThreadDispatcher({});
}

void TQueueDispatcher::Post(std::function<void()> call) {
  std::lock_guard<std::mutex> lock(FLock);
  FCalls.push_back(std::move(call));
  FWake.notify_one();
}

bool TQueueDispatcher::CheckSynchronize(int timeoutMs) {
  std::deque<std::function<void()>> calls;
  {
    std::unique_lock<std::mutex> lock(FLock);
    if (timeoutMs > 0)
      FWake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !FCalls.empty(); });
    // Taking the whole queue and running it outside FLock lets a call post again without
    // deadlocking; such calls wait for the next CheckSynchronize.
    calls.swap(FCalls);
  }
  for (auto &call : calls) call();
  return !calls.empty();
}
