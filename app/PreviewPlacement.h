#pragma once
// Where the preview window of a conversion goes. The frame keeps its size
// when the screen's available area holds it, and is scaled down with its
// shape kept when not. The window goes beside the main window (right, left,
// below, above) where there is room for it; without such room, it goes over
// the main window's picture, between its rows of buttons, or into the
// biggest free strip beside the main window, scaled down to fit, so the
// buttons stay in sight.
#include <QMargins>
#include <QRect>
#include <QSize>

struct TPreviewScreen {
  QRect Available;    // the screen's available area
  QRect MainWindow;   // the main window with its frame
  QRect Picture;      // the main window's picture area, on the screen
  QMargins Frame;     // what the window manager puts around the preview
};

// The preview's client area on the screen for a frame of that size.
QRect PreviewGeometry(QSize frame, const TPreviewScreen &screen);
