/*
 * Keeps one process-wide preview window factory behind a lock. Installing replaces it, while
 * making a window copies it under the lock and then calls the copy.
 */
#include "engine/PreviewWindow.h"

#include <mutex>

namespace {

std::mutex GFactoryLock;
TPreviewWindowFactory &Factory() {
  static TPreviewWindowFactory factory;
  return factory;
}

} // namespace

void SetPreviewWindowFactory(TPreviewWindowFactory factory) {
  std::lock_guard<std::mutex> lock(GFactoryLock);
  Factory() = std::move(factory);
}

std::unique_ptr<TPreviewWindow> MakePreviewWindow() {
  TPreviewWindowFactory factory;
  {
    std::lock_guard<std::mutex> lock(GFactoryLock);
    // The factory runs on a copy after the lock is released, so a factory that itself calls
    // SetPreviewWindowFactory does not block on GFactoryLock.
    factory = Factory();
  }
  return factory ? factory() : nullptr;
}
