// The program: one window, and the video named on the command line opened in
// it at start-up ("Open with" in a file manager).
//
//   vantacel [FILE]
//   vantacel --help | --version
#include <QApplication>
#include <QIcon>
#include <QStyleFactory>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/DirectoryDialog.h"
#include "app/MainForm.h"
#include "app/QtDispatcher.h"
#include "app/WinAbout.h"
#include "platform/Version.h"

namespace {

constexpr const char *kUsage = "usage: vantacel [FILE]\n";

// name as an absolute path without "." steps, as the open dialog gives one.
// ".." steps stay: behind a symbolic link they do not undo the step before.
std::string AbsoluteName(const char *name) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(name, error);
  if (error) return name;
  std::filesystem::path clean;
  for (const std::filesystem::path &step : path)
    if (step != ".") clean /= step;
  return clean.string();
}

int BadUsage(const std::string &message) {
  std::fprintf(stderr, "vantacel: %s\n%s", message.c_str(), kUsage);
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  // --help and --version need no display: they are answered before Qt starts.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("%s\nOpens the Vantacel window, which turns a stretch of a video into an animated GIF.\n"
                  "FILE, a video, is opened in it as the Open button opens one.\n\n"
                  "  --help, -h    Prints this help and exits.\n"
                  "  --version     Prints the program's version and exits.\n\n"
                  "Qt's own options (-platform, -style ...) are taken as well.\n",
                  kUsage);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("vantacel %s\n", ProgramVersionText().c_str());
      return 0;
    }
  }

  QApplication application(argc, argv);
  // What Qt left of the command line: the file, after "--" when its name
  // starts with "-". The name stays the bytes it is on disk.
  std::vector<std::string> files;
  for (int i = 1, options = 1; i < argc; ++i) {
    if (options && std::strcmp(argv[i], "--") == 0) options = 0;
    else if (options && argv[i][0] == '-') return BadUsage(std::string("unknown option ") + argv[i]);
    else files.push_back(AbsoluteName(argv[i]));
  }
  if (files.size() > 1) return BadUsage("one file at a time");

  QApplication::setApplicationName("Vantacel");
  QApplication::setApplicationVersion(QString::fromStdString(ProgramVersionText()));
  // The desktop entry and the icon the installation puts in place.
  QApplication::setDesktopFileName(VANTACEL_APP_ID);
  QApplication::setWindowIcon(QIcon::fromTheme(VANTACEL_APP_ID));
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
    // Opened once the event loop runs, in the window as it is shown.
    if (!files.empty()) QTimer::singleShot(0, &window, [&window, &files] { window.OpenFile(files.front()); });
    result = QApplication::exec();
  }
  return result;
}
