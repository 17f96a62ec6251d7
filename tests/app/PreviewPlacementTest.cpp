// Where the preview window goes: within the screen's available area, at
// the frame's size when that fits and scaled down with its shape kept when
// not, beside the main window when there is room, otherwise where it leaves
// the main window's rows of buttons in sight.
#include "app/PreviewPlacement.h"

#include <gtest/gtest.h>

namespace {

// A 1920x1080 screen with a panel of 40 below, a title bar of 20 and a
// border of 1 on every window; the main window at its default size.
const QRect kAvailable(0, 0, 1920, 1040);
const QMargins kFrame(1, 20, 1, 1);
const QSize kMain(796, 557);
// The picture area within the main window's frame, and the rows of buttons
// above and below it.
const QRect kPictureInMain(14, 92, 768, 358);
const QRect kTopRowInMain(0, 0, 796, 68), kBottomRowInMain(0, 450, 796, 107);

TPreviewScreen ScreenWithMainAt(QPoint at) {
  return {kAvailable, QRect(at, kMain), kPictureInMain.translated(at), kFrame};
}

std::string Text(const QRect &r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

TEST(PreviewPlacement, BesideTheMainWindowWhenThereIsRoom) {
  const struct {
    const char *what;
    QSize frame;
    QPoint main;
    QRect client;
  } cases[] = {
      {"right of a centred window", {320, 240}, {562, 241}, {562 + 796 + 1, 241 + 20, 320, 240}},
      {"right, moved up to stay on the screen", {640, 480}, {0, 700}, {796 + 1, 1040 - 1 - 480, 640, 480}},
      {"left when the right is full", {640, 480}, {1124, 100}, {1124 - 642 + 1, 120, 640, 480}},
      {"below when neither side has room", {1280, 300}, {562, 0}, {562 + 1, 557 + 20, 1280, 300}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const TPreviewScreen screen = ScreenWithMainAt(c.main);
    const QRect client = PreviewGeometry(c.frame, screen);
    EXPECT_EQ(client, c.client) << Text(client);
    EXPECT_FALSE(client.marginsAdded(kFrame).intersects(screen.MainWindow));
  }
}

TEST(PreviewPlacement, ScaledDownAndClearOfTheButtonsWithoutRoom) {
  const struct {
    const char *what;
    QSize frame;
    QRect available;
    QPoint main;
  } cases[] = {
      {"720 lines beside a centred window", {1280, 720}, kAvailable, {562, 241}},
      {"1080 lines on a screen smaller than the frame", {1920, 1080}, QRect(0, 0, 1366, 728), {285, 85}},
      {"a tall frame", {480, 1920}, kAvailable, {562, 241}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TPreviewScreen screen = ScreenWithMainAt(c.main);
    screen.Available = c.available;
    const QRect client = PreviewGeometry(c.frame, screen);
    const QRect outer = client.marginsAdded(kFrame);
    SCOPED_TRACE(Text(client));
    EXPECT_TRUE(c.available.contains(outer));
    EXPECT_LE(client.width(), c.frame.width());
    EXPECT_NEAR(double(client.width()) / client.height(), double(c.frame.width()) / c.frame.height(), 0.01);
    EXPECT_FALSE(outer.intersects(kTopRowInMain.translated(c.main)));
    EXPECT_FALSE(outer.intersects(kBottomRowInMain.translated(c.main)));
    // Not needlessly small: at least a third of the picture area's height.
    EXPECT_GE(client.height(), std::min(c.frame.height(), kPictureInMain.height() / 3));
  }
}

} // namespace
