// The window's estimate and size limit: the status line shows the estimate
// of what Convert would write, made in the background and cancelled by every
// change; after a conversion it shows the file's size next to it; a "Max
// size" keeps the GIF under the limit.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTimer>
#include <filesystem>

#include "app/QtDispatcher.h"
#include "decoder/FFDecode.h"
#include "output/GIFConversion.h"
#include "output/SizeEstimate.h"
#include "output/SizeLimit.h"
#include "tests/app/AppTestSupport.h"

using namespace testmedia;
namespace fs = std::filesystem;

namespace {

class EstimateWindow : public AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    // The estimate's results reach the window through the event loop.
    FDispatcher = std::make_unique<TQtDispatcher>();
    GlobalObject().Settings().WriteString(kSettingsSection, kOutPutDirKey, home / "gifs");
    window->show();
    window->FormShow();
  }
  void TearDown() override {
    window.reset();
    FDispatcher.reset();
  }
  std::unique_ptr<TQtDispatcher> FDispatcher;
  std::string Status() const { return window->lblStatus->text().toStdString(); }
  // The whole status line (its text may be elided).
  std::string WholeStatus() const { return window->lblStatus->toolTip().toStdString(); }
  bool EstimateShown() const { return !window->EstimateStatus().empty() && Status() == window->EstimateStatus(); }
  TSizeEstimate DirectEstimate() {
    TFFDecoder decoder;
    EXPECT_TRUE(decoder.LoadFile(window->SourceFileName()));
    return EstimateGIFSize(window->SourceFileName(), SourceVideoOf(decoder), window->ChosenSettings());
  }
};

} // namespace

TEST_F(EstimateWindow, ShowsTheEstimateThenTheFileSizeNextToIt) {
  Open(kMpeg4Avi);
  ASSERT_TRUE(RunUntil([&] { return EstimateShown(); }));
  // A short video is converted whole: the estimate is the file's size.
  const TSizeEstimate direct = DirectEstimate();
  EXPECT_EQ(Status(), EstimateText(direct));
  EXPECT_NE(Status().find("Estimated size: "), std::string::npos);

  window->btnStartClick();
  // The output folder opens at the conversion's final notice.
  ASSERT_TRUE(RunUntil([&] { return !opened.empty(); }));
  const std::string file = window->Conversion().OutputFileName();
  ASSERT_TRUE(fs::exists(file));
  const std::string wrote = "Wrote " + file + ", " + ByteSizeText(int64_t(fs::file_size(file))) + " (estimated " +
                            ByteSizeText(direct.Bytes) + "), ";
  EXPECT_EQ(WholeStatus().rfind(wrote, 0), 0u) << WholeStatus();
  // The status line itself shows the size next to the estimate uncut.
  EXPECT_NE(Status().find(ByteSizeText(direct.Bytes) + ")"), std::string::npos) << Status();
  EXPECT_TRUE(window->lblStatus->Fits(QString::fromStdString(Status()))) << Status();
  const std::vector<std::string> &log = window->LogLines();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string &line) { return line.rfind(wrote, 0) == 0; }));
}

TEST_F(EstimateWindow, AChangeOfTheMarksCancelsTheRunningEstimate) {
  Open(kH264Vga);
  // The estimate of the whole video is running (it samples several runs).
  ASSERT_TRUE(window->Estimator().Busy());
  const int first = window->Estimator().Latest();
  window->TrackBar1->setValue(window->TrackBar1->maximum() / 2);
  window->btnTrimStartClick();
  EXPECT_GT(window->Estimator().Latest(), first);
  ASSERT_TRUE(RunUntil([&] { return EstimateShown(); }));
  EXPECT_GE(window->Estimator().Cancelled(), 1);
  // What shows is the estimate for the new marks.
  EXPECT_GT(window->TrimStart(), 0);
  EXPECT_EQ(Status(), EstimateText(DirectEstimate()));
}

TEST_F(EstimateWindow, MaxSizeChoosesSettingsThatFitAndIsRemembered) {
  Open(kH264Vga);
  ASSERT_TRUE(RunUntil([&] { return EstimateShown(); }));
  const int fiveMB = *FindChoice(MaxSizeChoices(), 5);
  window->cboMaxSize->setCurrentIndex(fiveMB);
  EXPECT_EQ(GlobalObject().Settings().ReadInteger(kSettingsSection, kMaxSizeKey, 0), 5);
  ASSERT_TRUE(RunUntil([&] { return EstimateShown(); }));
  EXPECT_EQ(Status().rfind("Estimated size: ", 0), 0u) << Status();
  EXPECT_NE(Status().find(" at "), std::string::npos) << Status(); // the lowered rate
  const std::vector<std::string> &log = window->LogLines();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                          [](const std::string &line) { return line.rfind("Max size 5.0 MB: frame rate ", 0) == 0; }));

  window->btnStartClick();
  // The output folder opens at the conversion's final notice.
  ASSERT_TRUE(RunUntil([&] { return !opened.empty(); }));
  const std::string file = window->Conversion().OutputFileName();
  ASSERT_TRUE(fs::exists(file));
  EXPECT_LE(fs::file_size(file), 5000000u);
  EXPECT_EQ(WholeStatus().rfind("Wrote " + file + ", ", 0), 0u) << WholeStatus();
  EXPECT_NE(WholeStatus().find(" (estimated "), std::string::npos) << WholeStatus();
  EXPECT_NE(Status().find(" (estimated "), std::string::npos) << Status();
  EXPECT_TRUE(window->lblStatus->Fits(QString::fromStdString(Status()))) << Status();

  // A new window shows the stored limit.
  window.reset();
  window = std::make_unique<TfrmMain>();
  window->FormShow();
  EXPECT_EQ(window->cboMaxSize->currentIndex(), fiveMB);
}
