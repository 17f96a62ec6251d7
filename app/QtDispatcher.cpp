#include "app/QtDispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <chrono>
#include <thread>

#include "platform/MainThread.h"

TQtDispatcher::TQtDispatcher() {
  SetMainThreadDispatcher([this](std::function<void()> call) { Post(std::move(call)); });
  SetMainThreadPump([this](int timeoutMs) { Pump(timeoutMs); });
}

TQtDispatcher::~TQtDispatcher() {
  SetMainThreadPump({});
  SetMainThreadDispatcher({});
}

void TQtDispatcher::Post(std::function<void()> call) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FCalls.push_back(std::move(call));
  }
  FPosted.notify_one();
  QMetaObject::invokeMethod(this, "RunPending", Qt::QueuedConnection);
}

void TQtDispatcher::RunPending() {
  // One call at a time: a call that opens a dialog runs a nested event loop,
  // which goes on with the calls after it, still in the order they came.
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> lock(FLock);
      if (FCalls.empty()) return;
      call = std::move(FCalls.front());
      FCalls.pop_front();
    }
    call();
  }
}

void TQtDispatcher::Pump(int timeoutMs) {
  if (!IsMainThread()) {
    // Only the main thread may run the calls; another thread just waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return;
  }
  {
    std::unique_lock<std::mutex> lock(FLock);
    FPosted.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !FCalls.empty(); });
  }
  RunPending();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
