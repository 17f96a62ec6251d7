// The program: one window, no arguments.
#include <QApplication>
#include <QStyleFactory>

#include "app/MainForm.h"
#include "platform/MainThread.h"

int main(int argc, char **argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("Vantacel");
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  // Worker threads hand their events to the window's event loop and wait.
  SetMainThreadDispatcher([](std::function<void()> call) {
    QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
  });
  int result;
  {
    TfrmMain window;
    window.show();
    result = QApplication::exec();
  }
  SetMainThreadDispatcher({});
  return result;
}
