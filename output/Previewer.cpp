/*
 * Show sends drawing to the main thread and reports whether the window is still open.
 * RegisterPreviewer wraps the application's factory so each window is made in the main thread and
 * held by an object whose destructor also destroys it there.
 */
#include "output/Previewer.h"

#include "media/FFPtr.h"
#include "platform/Format.h"
#include "platform/MainThread.h"

namespace {

// What the engine holds of a previewer: the window itself, made and
// destroyed in the main thread whichever thread asks.
class TMainThreadPreviewer : public TPreviewWindow {
public:
  explicit TMainThreadPreviewer(std::unique_ptr<TPreviewer> window) : FWindow(std::move(window)) {}
  ~TMainThreadPreviewer() override {
    CallInMainThread([this] { FWindow.reset(); });
  }
  bool Show(const TBitmap &bitmap, int frameNumber, int64_t pts) override {
    return FWindow->Show(bitmap, frameNumber, pts);
  }

private:
  std::unique_ptr<TPreviewer> FWindow;
};

} // namespace

bool TPreviewer::Show(const TBitmap &bitmap, int frameNumber, int64_t pts) {
  if (Closed()) return false;
  CallInMainThread([&] {
    // Closed is checked again in the main thread, since the user may have closed the window while
    // the call waited.
    if (!Closed()) Display(bitmap, frameNumber, pts);
  });
  return !Closed();
}

std::string PreviewCaption(int64_t pts) {
  if (pts == AV_NOPTS_VALUE) return "N/A";
  // pts is in microseconds; for example, 3723456000 gives "01:02:03.456", and a negative pts gets
  // a leading "-".
  const int64_t ms = (pts < 0 ? -pts : pts) / 1000;
  return Format("%s%.2d:%.2d:%.2d.%.3d", pts < 0 ? "-" : "", int(ms / 3600000), int(ms / 60000 % 60),
                int(ms / 1000 % 60), int(ms % 1000));
}

void RegisterPreviewer(TPreviewerFactory factory) {
  if (!factory) {
    SetPreviewWindowFactory(nullptr);
    return;
  }
  SetPreviewWindowFactory([factory]() -> std::unique_ptr<TPreviewWindow> {
    std::unique_ptr<TPreviewer> window;
    CallInMainThread([&] { window = factory(); });
    // A factory that returns null leaves the task with no window.
    if (!window) return nullptr;
    return std::make_unique<TMainThreadPreviewer>(std::move(window));
  });
}
