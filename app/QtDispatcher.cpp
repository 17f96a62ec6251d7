#include "app/QtDispatcher.h"

#include <QMetaObject>

#include "platform/MainThread.h"

TQtDispatcher::TQtDispatcher() {
  SetMainThreadDispatcher([this](std::function<void()> call) { Post(std::move(call)); });
}

TQtDispatcher::~TQtDispatcher() { SetMainThreadDispatcher({}); }

void TQtDispatcher::Post(std::function<void()> call) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FCalls.push_back(std::move(call));
  }
  QMetaObject::invokeMethod(this, "RunPending", Qt::QueuedConnection);
}

void TQtDispatcher::RunPending() {
  std::deque<std::function<void()>> calls;
  {
    std::lock_guard<std::mutex> lock(FLock);
    calls.swap(FCalls);
  }
  for (auto &call : calls) call();
}
