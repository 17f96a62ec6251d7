// The program: one window, no arguments.
#include <QApplication>
#include <QStyleFactory>

#include "app/DirectoryDialog.h"
#include "app/MainForm.h"
#include "app/QtDispatcher.h"
#include "app/WinAbout.h"

int main(int argc, char **argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("Vantacel");
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  // Other threads hand their events to the window's event loop.
  const TQtDispatcher dispatcher;
  int result;
  {
    // The forms, in this order: the main window, the output-directory
    // dialog and the About dialog (both owned by the window).
    TfrmMain window;
    window.SetDirectoryDialog(new TfmDirectory(&window));
    window.SetAboutDialog(new TfrmAbout1(&window));
    window.show();
    result = QApplication::exec();
  }
  return result;
}
