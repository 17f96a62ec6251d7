// app_screenshots MEDIA_DIR OUT_DIR: shows the window in its three
// documented states and saves each as a PNG (run it under xvfb-run).
#include <QApplication>
#include <QDialog>
#include <QStyleFactory>
#include <QThread>
#include <cstdio>
#include <filesystem>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>

#include "app/ElidedLabel.h"
#include "app/MainForm.h"
#include "app/QtDispatcher.h"
#include "app/TrackBar.h"
#include "output/GIFConversion.h"
#include "output/SizeLimit.h"

namespace {

void Settle() {
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    QThread::msleep(10);
  }
}

bool Save(QWidget *w, const std::string &path) {
  Settle();
  const bool ok = w->grab().save(QString::fromStdString(path));
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.c_str());
  return ok;
}

// Runs the event loop until done() holds or a minute has passed.
void RunUntil(const std::function<bool()> &done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 60000) {
    QApplication::processEvents();
    QThread::msleep(10);
  }
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: app_screenshots MEDIA_DIR OUT_DIR\n");
    return 2;
  }
  const std::string media = argv[1], out = argv[2];
  // Settings go to a scratch home, not the user's own.
  const std::string home = std::filesystem::temp_directory_path() / "vantacel-screenshots";
  std::filesystem::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  QApplication application(argc, argv);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  // The estimate's results reach the window through the event loop.
  const TQtDispatcher dispatcher;
  TfrmMain window;
  window.ConfirmExit = [] { return true; };
  window.OpenFolder = [](const std::string &) {};
  window.show();
  bool ok = Save(&window, out + "/window-empty.png");

  window.OpenFileDialog = [&] { return media + "/h264_640x480.mp4"; };
  window.btnOpenClick();
  window.TrackBar1->setValue(30);
  window.btnTrimStartClick();
  window.TrackBar1->setValue(70);
  window.btnTrimEndClick();
  window.TrackBar1->setValue(50);
  RunUntil([&] { return !window.EstimateStatus().empty(); });
  ok &= Save(&window, out + "/window-video-marked.png");

  // The whole video at 480 pixels wide, 15 fps, quality High, under a
  // limit of 5 MB: the settings chosen on the status line, then the file's
  // size next to the estimate.
  window.btnResetClick();
  window.cboFrameSize->setCurrentIndex(window.cboFrameSize->findText("Width 480 (keep shape)"));
  window.cboFrameRate->setCurrentIndex(*FindChoice(FrameRateChoices(), 15));
  window.cboQuality->setCurrentIndex(*FindChoice(QualityChoices(), 90));
  window.cboMaxSize->setCurrentIndex(*FindChoice(MaxSizeChoices(), 5));
  RunUntil([&] { return !window.EstimateStatus().empty(); });
  ok &= Save(&window, out + "/window-max-size.png");
  window.chkPreview->setChecked(false);
  window.chkPreviewClick();
  window.btnStartClick();
  RunUntil([&] { return window.lblStatus->FullText().startsWith("Wrote "); });
  ok &= Save(&window, out + "/window-size-after.png");
  window.cboMaxSize->setCurrentIndex(0);

  window.Image1Click();
  for (QDialog *view : window.findChildren<QDialog *>()) {
    ok &= Save(view, out + "/actual-size.png");
    view->reject();
  }
  return ok ? 0 : 1;
}
