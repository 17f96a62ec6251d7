/*
 * Works in client sizes: FitInto shrinks the frame to the usable area minus the window manager's
 * margins, and Outer adds the margins back to test for room. Four spots beside the main window are
 * tried first. Failing those, the free region that holds the largest fitted picture is chosen and
 * the window is centred there.
 */
#include "app/PreviewPlacement.h"

#include <algorithm>

namespace {

// The frame's size, scaled down with its shape kept to fit into box.
QSize FitInto(QSize frame, QSize box) {
  // An empty box gives 1x1. A frame that already fits keeps its size, and a larger one is scaled:
  // 1000x500 into 800x800 gives 800x400.
  if (box.width() <= 0 || box.height() <= 0) return QSize(1, 1);
  if (frame.width() <= box.width() && frame.height() <= box.height()) return frame;
  return frame.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QSize Outer(QSize client, const QMargins &frame) { return client.grownBy(frame); }

} // namespace

QRect PreviewGeometry(QSize frame, const TPreviewScreen &screen) {
  const QRect &available = screen.Available, &main = screen.MainWindow;
  const QSize client = FitInto(frame, available.size().shrunkBy(screen.Frame));
  const QSize outer = Outer(client, screen.Frame);
  const QPoint inside(screen.Frame.left(), screen.Frame.top());
  const auto toClient = [&](QPoint outerTopLeft) { return QRect(outerTopLeft + inside, client); };
  // Beside the main window, level with its top or left edge where the
  // screen allows.
  const int top = std::clamp(main.top(), available.top(), available.bottom() + 1 - outer.height());
  const int left = std::clamp(main.left(), available.left(), available.right() + 1 - outer.width());
  const QPoint beside[] = {{main.right() + 1, top},
                           {main.left() - outer.width(), top},
                           {left, main.bottom() + 1},
                           {left, main.top() - outer.height()}};
  // The order is right, left, below, above. The first outer rectangle that lies wholly inside the
  // available area wins.
  for (const QPoint &at : beside)
    if (available.contains(QRect(at, outer))) return toClient(at);

  // Without room: the biggest of the free strips and the picture area.
  const QRect regions[] = {
      QRect(QPoint(main.right() + 1, available.top()), available.bottomRight()),
      QRect(available.topLeft(), QPoint(main.left() - 1, available.bottom())),
      QRect(QPoint(available.left(), main.bottom() + 1), available.bottomRight()),
      QRect(available.topLeft(), QPoint(available.right(), main.top() - 1)),
      screen.Picture.intersected(available),
  };
  QRect best;
  QSize bestSize(0, 0);
  for (const QRect &region : regions) {
    if (region.width() <= 0 || region.height() <= 0) continue;
    const QSize size = FitInto(frame, region.size().shrunkBy(screen.Frame));
    // Compares the area of the fitted picture, not of the region. With the strict comparison, a
    // tie keeps the earlier region.
    if (size.width() * size.height() > bestSize.width() * bestSize.height()) {
      bestSize = size;
      best = region;
    }
  }
  // best stays null only when every region is empty.
  if (best.isNull()) return toClient(available.topLeft()); // nothing free: the screen's corner
  const QSize bestOuter = Outer(bestSize, screen.Frame);
  // Centres the outer rectangle in the region: a region 500 wide with an outer width of 400 puts
  // it 50 pixels in.
  const QPoint at =
      best.topLeft() + QPoint((best.width() - bestOuter.width()) / 2, (best.height() - bestOuter.height()) / 2);
  return QRect(at + inside, bestSize);
}
