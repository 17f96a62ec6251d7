#pragma once
// Hands calls from other threads to the Qt event loop of the main thread,
// for as long as the object lives (the window's dispatcher of
// platform/MainThread.h), and runs them while the main thread waits for a
// worker (the pump of Stop with waiting). Create it on the main thread.
#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class TQtDispatcher : public QObject {
  Q_OBJECT
public:
  TQtDispatcher();
  ~TQtDispatcher() override;

private:
  void Post(std::function<void()> call);
  // Runs the calls handed over so far, oldest first; the event loop calls it.
  Q_INVOKABLE void RunPending();
  // Called by a main thread that waits for another thread: runs the calls
  // handed over (waiting up to timeoutMs for the first), then lets Qt paint
  // and deliver its own events, but no user input, so that no button can
  // start anything while the wait is on.
  void Pump(int timeoutMs);

  // The calls stay in a queue of this object under its own lock rather than
  // inside Qt's events, so that every hand-over is a plain lock hand-over
  // (which ThreadSanitizer can follow, too).
  std::mutex FLock;
  std::condition_variable FPosted;
  std::deque<std::function<void()>> FCalls;
};
