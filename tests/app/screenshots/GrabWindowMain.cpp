// app_grab_window WINDOW_ID OUT.png: saves what a window of another program
// shows on the X display as a PNG (the start-up test's screenshot).
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: app_grab_window WINDOW_ID OUT.png\n");
    return 2;
  }
  QGuiApplication application(argc, argv);
  const WId window = WId(std::strtoull(argv[1], nullptr, 0));
  const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(window);
  if (picture.isNull() || !picture.save(argv[2])) {
    std::fprintf(stderr, "app_grab_window: cannot grab window %s into %s\n", argv[1], argv[2]);
    return 1;
  }
  return 0;
}
