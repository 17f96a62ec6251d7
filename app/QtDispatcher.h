#pragma once
// Hands calls from other threads to the Qt event loop of the main thread,
// for as long as the object lives (the window's dispatcher of
// platform/MainThread.h). Create it on the main thread.
#include <QObject>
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
  // Runs the calls handed over so far; the event loop calls it.
  Q_INVOKABLE void RunPending();

  // The calls stay in a queue of this object under its own lock rather than
  // inside Qt's events, so that every hand-over is a plain lock hand-over
  // (which ThreadSanitizer can follow, too).
  std::mutex FLock;
  std::deque<std::function<void()>> FCalls;
};
