#pragma once
// The preview window a task shows its output pictures in when its Preview
// switch is on. The engine knows only this interface: a front end installs
// how a window is made; without one, a task's Preview switch turns itself
// off. Neither front end installs one: the window previews a conversion's
// frames itself, as the frame output delivers them (app/MainFormConvert),
// and turns the switch on for no task.
#include <cstdint>
#include <functional>
#include <memory>

class TBitmap;

class TPreviewWindow {
public:
  virtual ~TPreviewWindow() = default;
  // Shows a picture (valid during the call only) with its frame number and
  // time in microseconds. False once the user has closed the window.
  virtual bool Show(const TBitmap &bitmap, int frameNumber, int64_t pts) = 0;
};

using TPreviewWindowFactory = std::function<std::unique_ptr<TPreviewWindow>()>;
// Installs (or, with an empty function, removes) how preview windows are
// made. Install it before tasks run.
void SetPreviewWindowFactory(TPreviewWindowFactory factory);
// A new preview window; null when none can be made.
std::unique_ptr<TPreviewWindow> MakePreviewWindow();
