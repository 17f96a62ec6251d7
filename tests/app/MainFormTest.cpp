/*
 * Drives the main window through its public widgets and click handlers under the AppTest fixture,
 * opening test media and checking the log, which controls are enabled, the slider and the frame on
 * screen. Every test frame carries its own number in its pixels, and ReadFrameNumber reads it
 * back, so each step or seek is checked against the frame actually decoded. BrowsingButtons lists
 * the controls that depend on an opened file. LogFrom cuts the log at the last block with a given
 * heading. The last three tests call static helpers of the main and about windows without a
 * window.
 */
#include <QApplication>
#include <QDialog>
#include <QFileDialog>

#include "app/ImageButton.h"
#include "app/WinAbout.h"
#include "tests/app/AppTestSupport.h"
#include "tools/testmedia/FramePattern.h"

using namespace testmedia;

namespace {

// These twelve buttons start disabled, turn on after a successful open, and stay as they were
// after a failed one.
std::vector<QPushButton *> BrowsingButtons(TfrmMain &w) {
  return {w.btnStart,         w.btnStop,      w.btnPause,      w.btnResume,  w.btnSave,
          w.btnPreviousFrame, w.btnNextFrame, w.btnPreviousKF, w.btnNextKF,  w.btnTrimStart,
          w.btnTrimEnd,       w.btnReset};
}

// The result is the frame's index in the file, so 0 means the first frame.
int Shown(TfrmMain &w) { return ReadFrameNumber(w.FrameBitmap()); }

// The log from the last line that starts with prefix.
std::vector<std::string> LogFrom(TfrmMain &w, const std::string &prefix) {
  const auto &log = w.LogLines();
  // rfind with position 0 can only match at the start, so it serves as a starts-with test;
  // searching from the back picks the most recent block.
  auto it = std::find_if(log.rbegin(), log.rend(), [&](const std::string &l) { return l.rfind(prefix, 0) == 0; });
  // it.base() points one past the matched line, so std::prev brings it back onto the match itself.
  // When nothing matches, the range is end to end and the result is empty. For example, the log
  // {"a", "Stream #0: Audio", "x", "Stream #0: Video", "y"} with prefix "Stream #0" gives {"Stream
  // #0: Video", "y"}.
  return std::vector<std::string>(it == log.rend() ? log.end() : std::prev(it.base()), log.end());
}

} // namespace

TEST_F(AppTest, StartsWithNothingOpened) {
  window->show();
  EXPECT_EQ(window->windowTitle().toStdString(), "Vantacel ver 1.000 ");
  EXPECT_EQ(window->size(), QSize(794, 536));
  EXPECT_EQ(window->LogLines().front(), kMakerWebAddress);
  // The design's sizes, then the ones that keep the video's shape.
  EXPECT_EQ(window->cboFrameSize->count(), 34);
  EXPECT_EQ(window->cboFrameSize->currentText(), "Auto - Original");
  // Items 0 to 28 are the fixed sizes and 29 to 32 the keep-shape widths; item 33, the last of 34,
  // is half size.
  EXPECT_EQ(window->cboFrameSize->itemText(28), "1920x1080 - hd1080");
  EXPECT_EQ(window->cboFrameSize->itemText(29), "Width 320 (keep shape)");
  EXPECT_EQ(window->cboFrameSize->itemText(32), "Width 800 (keep shape)");
  EXPECT_EQ(window->cboFrameSize->itemText(33), "Half size");
  EXPECT_EQ(window->lblQuality->text(), "Quality:");
  EXPECT_EQ(window->cboQuality->currentText(), "Standard");
  EXPECT_EQ(window->cboQuality->count(), 4);
  EXPECT_EQ(window->lblFrameRate->text(), "Frame rate:");
  EXPECT_EQ(window->cboFrameRate->currentText(), "Original");
  EXPECT_EQ(window->cboFrameRate->itemText(5), "10 fps");
  EXPECT_EQ(window->cboLogLevel->currentText(), "Info");
  EXPECT_FALSE(window->mmoLog->isVisible());
  EXPECT_FALSE(window->cboLogLevel->isVisible());
  // Streaming the caption names the failing button in the test output.
  for (QPushButton *b : BrowsingButtons(*window)) EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
  for (QPushButton *b : {window->btnOpen, window->btnWebSite, window->btnAbout, window->btnExit, window->btn_output,
                         window->btn_open})
    EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
  EXPECT_EQ(window->imgbtnreddit->toolTip(), "Reddit");
  EXPECT_EQ(window->btnWebSite->toolTip().toStdString(), kMakerWebAddress);
  EXPECT_FALSE(window->TrackBar1->isEnabled());
  // With no file, the slider keeps its design maximum of 10.
  EXPECT_EQ(window->TrackBar1->maximum(), 10);
  EXPECT_EQ(window->lblPTS->text(), "00:00:00.000");
  // An empty picture area is filled with the same sky blue that later frames the fitted picture.
  EXPECT_EQ(window->Image1->Canvas().pixelColor(5, 5), QColor(0xA6, 0xCA, 0xF0));
  EXPECT_TRUE(window->chkOptimze->isChecked());
  EXPECT_FALSE(window->chkOptmizecolormap->isChecked());
  EXPECT_TRUE(window->chkPreview->isChecked());
}

TEST_F(AppTest, OpensAVideoAndDescribesIt) {
  Open(kVideoAudioMp4);
  const auto log = LogFrom(*window, "***FFDecoder.FileInfoText");
  // The block is the heading, one entry holding the multi-line name and format text joined by
  // "\r\n", and twelve summary lines.
  ASSERT_EQ(log.size(), 14u);
  EXPECT_EQ(log[1].rfind("File Name: " + MediaPath(kVideoAudioMp4) + "\r\nFormat Name: mov,mp4", 0), 0u);
  EXPECT_NE(log[1].back(), '\n'); // trimmed
  const std::vector<std::string> summary(log.begin() + 2, log.end());
  EXPECT_EQ(summary, (std::vector<std::string>{"", "File Size: 55355", "File Duration: 00:00:02.021",
                                               "Stream #0: Video", "  Video Length: 00:00:02.000",
                                               "  Video Frame Rate: 25.00", "  Video Bit Rate: 144 kb",
                                               "  Frame size (width X height): 320x240", "Stream #1: Audio",
                                               "  Audio Length: 00:00:02.020", "  Audio Sample Rate: 44100 hz",
                                               "  Audio Bit Rate: 64 kb"}));
  for (QPushButton *b : BrowsingButtons(*window)) EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
  EXPECT_TRUE(window->TrackBar1->isEnabled());
  // 50 frames at 25 fps give the 2.000 s video length logged above.
  EXPECT_EQ(window->FrameCount(), 50);
  EXPECT_EQ(window->TrackBar1->maximum(), 50);
  // For this 50-frame file, both the tick interval and the page step are 5.
  EXPECT_EQ(window->TrackBar1->tickInterval(), 5);
  EXPECT_EQ(window->TrackBar1->pageStep(), 5);
  EXPECT_EQ(window->TrackBar1->value(), 0);
  // Durations are in microseconds: 2021000 is the 00:00:02.021 the log shows.
  EXPECT_EQ(window->Duration(), 2021000);
  EXPECT_EQ(Shown(*window), 0);
  EXPECT_EQ(window->windowTitle().toStdString(), "Vantacel ver 1.000  " + MediaPath(kVideoAudioMp4));
  // The first frame is drawn fitted: the 4:3 picture leaves sky-blue bands
  // left and right of the 768 x 358 box.
  EXPECT_EQ(window->Image1->Canvas().pixelColor(10, 179), QColor(0xA6, 0xCA, 0xF0));
  EXPECT_NE(window->Image1->Canvas().pixelColor(384, 179), QColor(0xA6, 0xCA, 0xF0));
}

TEST_F(AppTest, DescribesFilesWithoutDurationOrVideo) {
  Open(kRawH264);
  // A raw H.264 stream reports no duration, so Duration() is 0 and the slider stays off.
  EXPECT_EQ(LogFrom(*window, "File Duration")[0], "File Duration is not preseted");
  EXPECT_EQ(window->Duration(), 0);
  EXPECT_FALSE(window->TrackBar1->isEnabled());
  EXPECT_EQ(window->TrackBar1->maximum(), 10); // no frame count: the maximum stays
  EXPECT_EQ(Shown(*window), 0);

  Open(kAudioOnly);
  EXPECT_EQ(LogFrom(*window, "Stream #0"),
            (std::vector<std::string>{"Stream #0: Audio", "  Audio Length: 00:00:01.020", "  Audio Sample Rate: 44100 hz",
                                      "  Audio Bit Rate: 64 kb"}));
  EXPECT_FALSE(window->TrackBar1->isEnabled());
  // An audio-only file gives no frame, so the bitmap has zero width.
  EXPECT_EQ(window->FrameBitmap().Width(), 0);

  Open(kStillTga);
  EXPECT_EQ(LogFrom(*window, "File Duration")[0], "File Duration: 00:00:00.040");
  EXPECT_FALSE(window->TrackBar1->isEnabled()); // a picture through "image2"
  EXPECT_EQ(Shown(*window), 0);
}

TEST_F(AppTest, AFailedOpenLogsWhyAndLeavesTheWindowUsable) {
  Open(kH264Mp4);
  window->btnNextFrameClick();
  Open(kGarbageAvi);
  const auto &log = window->LogLines();
  ASSERT_GE(log.size(), 3u);
  // The error line is framed by two blank entries, so it is checked as the last three.
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string>{"", "***File load error: " + MediaPath(kGarbageAvi) + ": Invalid data found when processing input", ""}));
  // The buttons keep their state from the earlier open even though no file is loaded now; the
  // click that follows only logs a decode failure.
  for (QPushButton *b : BrowsingButtons(*window)) EXPECT_TRUE(b->isEnabled()); // as they were
  EXPECT_EQ(window->FrameBitmap().Width(), 0);
  // The failed open resets the time and the time label to zero.
  EXPECT_EQ(window->CurrentTime(), 0);
  EXPECT_EQ(window->lblPTS->text(), "00:00:00.000");
  window->btnNextFrameClick();
  EXPECT_EQ(window->LogLines().back(), "***Decode failed: file not loaded.");
  Open(kH264Mp4); // and it opens the next file
  EXPECT_EQ(Shown(*window), 0);
}

TEST_F(AppTest, SteppingButtonsMoveThroughTheFrames) {
  Open(kH264Mp4);
  for (int n : {1, 2, 3}) {
    window->btnNextFrameClick();
    EXPECT_EQ(Shown(*window), n);
  }
  // Frame 3 at 25 fps starts at 3 x 40 ms = 0.120 s.
  EXPECT_EQ(window->lblPTS->text(), "00:00:00.120");
  window->btnNextKFClick();
  // Key frames come every 10 frames in this file, so the next key frame after frame 3 is 10, and
  // the one before frame 9 is 0.
  EXPECT_EQ(Shown(*window), 10);
  window->btnPreviousFrameClick();
  EXPECT_EQ(Shown(*window), 9);
  window->btnPreviousKFClick();
  EXPECT_EQ(Shown(*window), 0);
  EXPECT_EQ(window->TrackBar1->value(), 0);
  window->btnNextKFClick();
  window->btnNextKFClick();
  EXPECT_EQ(Shown(*window), 20);
  EXPECT_EQ(window->TrackBar1->value(), 20); // 60 frames in 2.4 s: position follows the time
}

TEST_F(AppTest, TheSliderStepsOneFrameOrSeeks) {
  Open(kH264Mp4);
  // This file has 60 frames, so the slider's maximum is 60.
  ASSERT_EQ(window->TrackBar1->maximum(), 60);
  window->TrackBar1->setValue(1); // one step: the next frame, decoded
  EXPECT_EQ(Shown(*window), 1);
  window->TrackBar1->setValue(2);
  EXPECT_EQ(Shown(*window), 2);
  window->TrackBar1->setValue(1); // one step back
  EXPECT_EQ(Shown(*window), 1);
  // Slider value 25 of 60 over 2.4 s is 1.0 s; the seek shows frame 30, so the time becomes 1.2 s
  // while the slider stays at 25.
  window->TrackBar1->setValue(25); // far: seek, then decode up to the time
  EXPECT_EQ(Shown(*window), 30);   // the first seek lands on the key frame after 1 s
  EXPECT_EQ(window->CurrentTime(), 1200000);
  EXPECT_EQ(window->TrackBar1->value(), 25);
  window->TrackBar1->setValue(0);
  EXPECT_EQ(Shown(*window), 0);
  // Stepping moves the slider along; moving it back to where it stood
  // before shows that frame again.
  for (int i = 0; i < 3; i++) window->btnNextFrameClick();
  EXPECT_EQ(window->TrackBar1->value(), 3);
  window->TrackBar1->setValue(0);
  EXPECT_EQ(Shown(*window), 0);
  window->btnNextKFClick();
  window->TrackBar1->setValue(11); // one past the frame on screen: the next one
  EXPECT_EQ(Shown(*window), 11);
}

TEST_F(AppTest, MarksFollowTheFrameOnScreen) {
  Open(kH264Mp4);
  window->TrackBar1->setValue(10);
  // Slider value 10 at 40 ms per frame is 0.4 s, that is 400000 µs.
  ASSERT_EQ(window->CurrentTime(), 400000);
  window->btnTrimStartClick();
  EXPECT_EQ(window->TrimStart(), 400000);
  EXPECT_EQ(window->TrimEnd(), window->Duration()); // the end moved to the file's end
  // The selection is shown in slider units, here frames 10 to 60.
  EXPECT_EQ(window->TrackBar1->SelStart(), 10);
  EXPECT_EQ(window->TrackBar1->SelEnd(), 60);
  window->btnNextKFClick();
  window->btnTrimEndClick();
  // The next key frame after 10 is 20, at 0.8 s.
  EXPECT_EQ(window->TrimEnd(), 800000);
  EXPECT_EQ(window->TrackBar1->SelEnd(), 20);
  window->btnPreviousKFClick();
  window->btnPreviousKFClick();
  window->btnTrimEndClick(); // before the start: the start goes back to 0
  EXPECT_EQ(window->TrimEnd(), 0);
  EXPECT_EQ(window->TrimStart(), 0);
  EXPECT_EQ(window->TrackBar1->SelStart(), 0);
  window->btnTrimStartClick();
  // Reset clears both marks after the start was set again at 0.
  window->btnResetClick();
  EXPECT_EQ(window->TrimStart(), 0);
  EXPECT_EQ(window->TrimEnd(), 0);
  EXPECT_EQ(window->TrackBar1->SelEnd(), 0);
}

TEST_F(AppTest, DroppingAFileOpensItWithoutDescribingIt) {
  const size_t before = window->LogLines().size();
  // Only the first of several dropped files is opened, and the open adds nothing to the log.
  window->DropFiles({MediaPath(kMpeg4Avi), MediaPath(kH264Mp4)});
  EXPECT_EQ(window->SourceFileName(), MediaPath(kMpeg4Avi));
  EXPECT_EQ(window->LogLines().size(), before);
  EXPECT_EQ(Shown(*window), 0);
  EXPECT_TRUE(window->TrackBar1->isEnabled());
  EXPECT_TRUE(window->btnNextFrame->isEnabled());
  window->DropFiles({MediaPath(kGarbageAvi)});
  EXPECT_EQ(window->LogLines().size(), before); // a failed drop ends silently
  EXPECT_EQ(window->FrameBitmap().Width(), 0);
}

TEST_F(AppTest, KeepsItsLayoutAnchoredWhenResized) {
  window->show();
  // This grows the window by 206 x 164 over its 794 x 536 start.
  window->resize(1000, 700);
  // Anchored controls grow by the added width, and those along the bottom move down by the added
  // height.
  EXPECT_EQ(window->TrackBar1->geometry(), QRect(7, 484 + 164, 778 + 206, 44));
  // The picture starts below the row of the quality and frame-rate choices.
  EXPECT_EQ(window->Image1->geometry(), QRect(13, 99, 768 + 206, 331 + 164));
  EXPECT_EQ(window->cboQuality->geometry().topLeft(), QPoint(window->cboFrameSize->x(), 72));
  EXPECT_EQ(window->btnSave->geometry(), QRect(13, 457 + 164, 65, 25));
  EXPECT_EQ(window->btnOpen->geometry(), QRect(12, 11, 43, 25));
  // The canvas follows the picture area's new size, 974 x 495.
  EXPECT_EQ(window->Image1->Canvas().size(), QSize(974, 495));
}

TEST_F(AppTest, ShowsThePictureAtActualSizeOnAClick) {
  window->Image1Click(); // nothing shown yet: nothing happens
  EXPECT_TRUE(window->findChildren<QDialog *>().isEmpty());
  Open(kOddMkv);
  window->btnNextFrameClick();
  window->Image1Click();
  const auto dialogs = window->findChildren<QDialog *>();
  ASSERT_EQ(dialogs.size(), 1);
  // The title gives the decoded size and the time of frame 1 (40 ms). The dialog's size matches
  // the frame exactly, odd numbers included.
  EXPECT_EQ(dialogs[0]->windowTitle(), "853x481 @ 00:00:00.040");
  EXPECT_EQ(dialogs[0]->size(), QSize(853, 481));
  EXPECT_TRUE(dialogs[0]->isModal());
  // The dialog is closed so that no modal window outlives the test.
  dialogs[0]->reject();
}

TEST_F(AppTest, AsksBeforeExiting) {
  window->show();
  // exitAnswer stands in for the user's reply to the exit question: false keeps the window open.
  exitAnswer = false;
  window->btnExitClick();
  EXPECT_TRUE(window->isVisible());
  exitAnswer = true;
  window->btnExitClick();
  EXPECT_FALSE(window->isVisible());
}

TEST(FormatTime, WritesHoursMinutesSecondsAndMilliseconds) {
  EXPECT_EQ(TfrmMain::FormatTime(0), "00:00:00.000");
  // The input is microseconds: 3725123456 µs is 1 h 2 min 5.123 s.
  EXPECT_EQ(TfrmMain::FormatTime(3725123456), "01:02:05.123");
  // Sub-millisecond parts are dropped, not rounded, so 999 µs still gives .000.
  EXPECT_EQ(TfrmMain::FormatTime(999), "00:00:00.000");
  // Hours are not wrapped or limited to two digits.
  EXPECT_EQ(TfrmMain::FormatTime(int64_t(123) * 3600 * 1000000), "123:00:00.000");
}

// The captions the dialog shows are the descriptions alone, with no
// pattern list repeated after them; the patterns stay in the filters.
TEST(OpenDialog, ShowsEachFormatGroupByItsCaption) {
  QFileDialog dialog;
  // Qt's own dialog is needed, because only it has the child combo box named fileTypeCombo that is
  // read below.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  TfrmMain::SetUpOpenDialog(dialog);
  const auto *types = dialog.findChild<QComboBox *>("fileTypeCombo");
  ASSERT_NE(types, nullptr);
  std::vector<std::string> captions;
  for (int i = 0; i < types->count(); ++i) captions.push_back(types->itemText(i).toStdString());
  // There are 36 format groups, from the combined group first to all files last.
  ASSERT_EQ(captions.size(), 36u);
  EXPECT_EQ(captions[0], "All Supported Video Formats");
  EXPECT_EQ(captions[2], "AVI files (*.avi)");
  EXPECT_EQ(captions[4], "MPEG files (*.mpg,*.mpeg)");
  EXPECT_EQ(captions[35], "All files (*.*)");
  const QStringList filters = TfrmMain::OpenDialogFilters();
  EXPECT_TRUE(filters[0].startsWith("All Supported Video Formats (*.AVI *.AVM *.ASF "));
  // Each filter is the caption followed by its own pattern list in parentheses.
  EXPECT_EQ(filters[4], "MPEG files (*.mpg,*.mpeg) (*.mpg *.mpeg)");
}

TEST(AboutDialog, TakesTheHostFromTheProductPage) {
  // HostOf drops the scheme and any path, whether the URL uses http or https.
  EXPECT_EQ(TfrmAbout1::HostOf("https://vantacel.example.org/x/y"), "vantacel.example.org");
  EXPECT_EQ(TfrmAbout1::HostOf("http://vantacel.example.org/x/y"), "vantacel.example.org");
  EXPECT_EQ(TfrmAbout1::HostOf("http://vantacel.example.org"), "vantacel.example.org");
  // A scheme with nothing after it gives an empty host.
  EXPECT_EQ(TfrmAbout1::HostOf("http:/"), "");
}
