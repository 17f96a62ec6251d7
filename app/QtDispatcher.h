#pragma once
// Hands calls from other threads to the Qt event loop of the main thread,
// for as long as the object lives (the window's dispatcher of
// platform/MainThread.h).
class TQtDispatcher {
public:
  TQtDispatcher();
  ~TQtDispatcher();
  TQtDispatcher(const TQtDispatcher &) = delete;
  TQtDispatcher &operator=(const TQtDispatcher &) = delete;
};
