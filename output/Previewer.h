#pragma once
// The preview window of a task (its Preview switch): the window of the
// application derives from TPreviewer and draws; this base does the rest.
// Show, called in the task's thread, hands the picture to the main thread
// and waits until it is drawn, and tells the task when the user has closed
// the window, after which the task shows it nothing more and never makes
// another. Windows are made and destroyed in the main thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/PreviewWindow.h"

class TPreviewer : public TPreviewWindow {
public:
  // Stores the picture and runs Display in the main thread, unless the user
  // has closed the window. True while the window is open.
  bool Show(const TBitmap &bitmap, int frameNumber, int64_t pts) final;
  bool Closed() const { return FClosed.load(); }

protected:
  // Main thread: shows the picture (valid during the call only) at (0, 0)
  // of a window whose client area is the picture's size, with the caption
  // PreviewCaption(pts). The first call makes the window: a tool window on
  // top of the others, centred on the screen, that the user can drag by
  // any point of the picture.
  virtual void Display(const TBitmap &bitmap, int frameNumber, int64_t pts) = 0;
  // The window's close request (main thread): nothing is shown any more.
  void UserClosed() { FClosed.store(true); }

private:
  std::atomic<bool> FClosed{false};
};

// A picture's time as the preview window's caption: "hh:mm:ss.mmm", or
// "N/A" for a missing time.
std::string PreviewCaption(int64_t pts);

// Installs how the application makes its preview windows (empty: none, so
// a task's Preview switch turns itself off). The factory runs, and each
// window is destroyed, in the main thread.
using TPreviewerFactory = std::function<std::unique_ptr<TPreviewer>()>;
void RegisterPreviewer(TPreviewerFactory factory);
