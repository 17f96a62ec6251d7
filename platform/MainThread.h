#pragma once
// Calls that must run on the main (user-interface) thread.
//
// The application installs a dispatcher that hands a call to its main
// thread (the Qt window posts it to its event loop; tests and command-line
// programs use TQueueDispatcher and pump it). CallInMainThread then runs the
// call there and waits for it; without a dispatcher, or on the main thread
// itself, the call runs directly.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// The kernel's identifier of the calling thread.
unsigned CurrentThreadId();
// True on the process's main thread.
bool IsMainThread();

// Hands `call` to the main thread; it must run there exactly once, later.
using TMainThreadPost = std::function<void(std::function<void()> call)>;

// Installs (or, with an empty function, removes) the dispatcher. Remove it
// only when no worker thread can still hand calls over.
void SetMainThreadDispatcher(TMainThreadPost post);

// A main thread that waits for another thread (Stop with waiting) keeps
// running the calls handed to it, so a thread that waits for it can finish:
// the dispatcher installs how pending calls are run, and PumpMainThread runs
// them (at most timeoutMs waiting for the first). Without a pump it sleeps.
void SetMainThreadPump(std::function<void(int timeoutMs)> pump);
void PumpMainThread(int timeoutMs);

// Runs fn on the main thread and waits until it has run. An exception that
// fn throws is thrown again in the caller.
void CallInMainThread(const std::function<void()> &fn);

// Hands call to the main thread without waiting for it. False, and call is
// not taken, when there is no dispatcher or the caller is the main thread:
// the caller then runs it itself.
bool PostToMainThread(std::function<void()> call);

// Marks the calling thread, for the object's lifetime, as one of the
// system's own threads (a task worker, a termination thread). The main
// thread is one always. Threads that the media libraries start are not:
// they must never wait for the main thread, which may itself be waiting
// for them inside a library call.
class TComponentThread {
public:
  TComponentThread();
  ~TComponentThread();
  TComponentThread(const TComponentThread &) = delete;
  TComponentThread &operator=(const TComponentThread &) = delete;

private:
  bool FWasMarked;
};
bool IsComponentThread();

// A dispatcher that queues calls until the main thread pumps them.
class TQueueDispatcher {
public:
  // Installs itself as the dispatcher for its lifetime.
  TQueueDispatcher();
  ~TQueueDispatcher();
  TQueueDispatcher(const TQueueDispatcher &) = delete;
  TQueueDispatcher &operator=(const TQueueDispatcher &) = delete;

  void Post(std::function<void()> call);
  // Runs the queued calls on the calling thread, waiting up to timeoutMs for
  // the first one; true when at least one ran.
  bool CheckSynchronize(int timeoutMs = 0);

private:
  std::mutex FLock;
  std::condition_variable FWake;
  std::deque<std::function<void()>> FCalls;
};
