#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>

#include "platform/GlobalUnit.h"
#include "app/ElidedLabel.h"
#include "app/MainForm.h"
#include "app/PictureBox.h"
#include "app/TrackBar.h"
#include "tests/support/TestSupport.h"
#include "tools/testmedia/TestMedia.h"

// Runs the event loop until done() holds; false when it did not within the
// time (a hang is a failure, not a wait forever).
inline bool RunUntil(const std::function<bool()> &done, int timeoutMs = 180000) {
  QTimer tick; // wakes the loop when nothing else does
  tick.start(20);
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// A window in a home folder of its own (settings included), with the
// dialogs replaced by answers the test gives.
class AppTest : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("HOME", home.Path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    window = std::make_unique<TfrmMain>();
    window->OpenFileDialog = [this] { return nextFile; };
    window->ChooseDirectory = [this] { return nextDirectory; };
    window->ShowWarning = [this](const std::string &text) { warnings.push_back(text); };
    window->OpenFolder = [this](const std::string &path) { opened.push_back(path); };
    window->ConfirmExit = [this] { return exitAnswer; };
    window->ShowTaskError = [this](const std::string &text) { taskErrors.push_back(text); };
    window->SavePictureDialog = [this](const std::string &proposed) {
      proposedNames.push_back(proposed);
      return nextSaveName;
    };
    window->OpenAddress = [this](const std::string &address) { addresses.push_back(address); };
  }
  void Open(const std::string &name) {
    nextFile = MediaPath(name);
    window->btnOpenClick();
  }
  std::string Ini() const;

  TTempFolder home;
  std::unique_ptr<TfrmMain> window;
  std::string nextFile, nextDirectory, nextSaveName;
  std::vector<std::string> warnings, opened, taskErrors, proposedNames, addresses;
  bool exitAnswer = false;
};
