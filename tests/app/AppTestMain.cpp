// Widget tests run without a display, on Qt's offscreen platform, and in a
// home folder of their own: no test reads or writes the real one.
#include <QApplication>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/support/TestSupport.h"

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const TTempFolder home;
  setenv("HOME", home.Path().c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
