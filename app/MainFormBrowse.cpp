// Opening a video, describing it, and moving through its frames.
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/BitmapImage.h"
#include "platform/GlobalUnit.h"
#include "app/MainForm.h"
#include "app/PictureBox.h"
#include "app/TrackBar.h"
#include "decoder/FileSummary.h"
#include "decoder/SeekToTime.h"
#include "engine/FFEncode.h"
#include "media/FFLoad.h"
#include "output/FrameOutput.h"
#include "platform/Format.h"
#include "platform/Paths.h"

namespace {

// Round half to even, as the window's arithmetic does.
int64_t Round(double v) { return std::llrint(v); }

// The picture at actual size; a click, Enter or Escape closes it.
class TActualSizeView : public QDialog {
public:
  // The title gives the picture's size and the time passed in, e.g. "640x360 @ 00:00:05"; the
  // dialog is fixed to the bitmap's size, so the label fills all of it.
  TActualSizeView(QWidget *owner, const TBitmap &bitmap, const std::string &time)
      : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(QString::fromStdString(Format("%dx%d @ %s", bitmap.Width(), bitmap.Height(), time.c_str())));
    // Image1Click creates each view with new and never keeps the pointer, so the dialog must
    // delete itself once closed.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *picture = new QLabel(this);
    picture->setPixmap(QPixmap::fromImage(BitmapToImage(bitmap)));
    picture->setGeometry(0, 0, bitmap.Width(), bitmap.Height());
    // A button of no size that is both the default and the cancel button.
    auto *close = new QPushButton(this);
    close->setGeometry(0, 0, 0, 0);
    // As the default button, Enter presses it and rejects the dialog; Escape already rejects any
    // QDialog.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(bitmap.Width(), bitmap.Height());
  }

protected:
  // A click anywhere on the picture closes the view.
  void mousePressEvent(QMouseEvent *) override { reject(); }
};

} // namespace

std::string TfrmMain::LoadLibraries() {
  // The encoder's set first (it holds the decoder's), then the decoder's;
  // the frame-output formats once the libraries are there, also when
  // something else loaded them (registering again changes nothing).
  if (!FFEncoder->LibrariesLoaded() && !FFEncoder->LoadLibraries(DefaultLibraryFolder()))
    return FFEncoder->LastErrorText();
  RegisterFrameOutput();
  if (!FFDecoder->LibrariesLoaded() && !FFDecoder->LoadLibraries(DefaultLibraryFolder()))
    return FFDecoder->LastErrorText();
  // An empty string means both sets are loaded; callers only test for emptiness.
  return "";
}

void TfrmMain::btnOpenClick() {
  // The libraries load before the file dialog, so a failure is logged and no dialog appears.
  if (const std::string error = LoadLibraries(); !error.empty()) {
    Log(error);
    return;
  }
  const std::string file = OpenFileDialog();
  if (!file.empty()) OpenChosenFile(file);
}

void TfrmMain::OpenFile(const std::string &file) {
  // Does the same as btnOpenClick for a name given without a dialog, inside Guard.
  Guard([&] {
    if (const std::string error = LoadLibraries(); !error.empty()) {
      Log(error);
      return;
    }
    OpenChosenFile(file);
  });
}

void TfrmMain::OpenChosenFile(const std::string &file) {
  // FSourceFileName is set only after LoadFile succeeds, so after a failed load it still names the
  // earlier file while the view is already empty.
  ResetView();
  if (!FFDecoder->LoadFile(file)) {
    Log("");
    Log("***File load error: " + FFDecoder->LastErrorText());
    Log("");
    return;
  }
  FSourceFileName = file;
  Log("***FFDecoder.FileInfoText");
  std::string info = FFDecoder->FileInfoText();
  // The leading set needs the length-5 constructor: from a plain char pointer the string would end
  // at the NUL. "\0 abc \n" becomes "abc"; text of only blanks gives npos and an empty string.
  const size_t first = info.find_first_not_of(std::string("\0 \t\r\n", 5)), last = info.find_last_not_of(" \t\r\n");
  info = first == std::string::npos ? std::string() : info.substr(first, last - first + 1);
  Log(info);
  Log("");
  for (const std::string &line : FileSummaryLines(*FFDecoder)) Log(line);
  AfterOpen();
}

// Only the first file counts. Failures return silently, with nothing logged, and FSourceFileName
// is set even when the load fails.
void TfrmMain::DropFiles(const std::vector<std::string> &files) {
  if (files.empty() || !LoadLibraries().empty()) return;
  FSourceFileName = files.front();
  ResetView();
  if (!FFDecoder->LoadFile(FSourceFileName)) return;
  AfterOpen();
  btnResetClick();
}

// Steps 9 to 13 of opening: the slider, the frame count, the first frame.
void TfrmMain::AfterOpen() {
  TFileStreamInfo file;
  FFDecoder->GetFileStreamInfo(file);
  // A duration of -1 means unknown; the slider is usable only with a known duration, a format
  // other than "image2" and a video stream.
  const bool durationKnown = file.Duration != -1;
  TrackBar1->setEnabled(durationKnown && FFDecoder->FormatName() != "image2" && FFDecoder->VideoStreamCount() > 0);
  if (durationKnown) FDuration = file.Duration;
  if (FFDecoder->VideoStreamCount() > 0) {
    TVideoStreamInfo video;
    FFDecoder->GetVideoStreamInfo(-1, video);
    if (video.FrameRate.den > 0) {
      const double rate = double(video.FrameRate.num) / video.FrameRate.den;
      // The stream's duration comes first, then the file's. E.g. 10,000,000 us at 30000/1001 fps
      // gives 299.7, so 300 frames. With a zero denominator, FFrameCount keeps the 0 from
      // ResetView.
      if (video.DurationUS > 0) FFrameCount = int(Round(double(video.DurationUS) / 1000000 * rate));
      else if (durationKnown) FFrameCount = int(Round(double(file.Duration) / 1000000 * rate));
    }
    ShowNextFrame();
    setWindowTitle(QString::fromStdString("Vantacel ver" + GlobalObject().VersionText() + " " + FSourceFileName));
    btnStart->setEnabled(true);
    btnStart->setFocus();
    for (QPushButton *b : {btnStop, btnPause, btnResume, btnSave, btnPreviousFrame, btnNextFrame, btnPreviousKF,
                           btnNextKF, btnTrimStart, btnTrimEnd, btnReset})
      b->setEnabled(true);
  }
  // Runs also for files without video, after the frame count, so the slider's maximum can become
  // that count.
  SetupSlider();
  RequestEstimate();
}

void TfrmMain::ResetView() {
  FDuration = 0;
  FFrameCount = 0;
  FCurrentTime = 0;
  FFrameBitmap.SetSize(0, 0);
  Image1->FillCanvas(kSkyBlue);
  TrackBar1->setEnabled(false);
  FSliderBusy = true; // the window moves the slider itself
  TrackBar1->setValue(0);
  FSliderBusy = false;
  SetupSlider();
  // SetupSlider above ran with FFrameCount at 0, so the maximum was left as it was; btnResetClick
  // clears the trim marks and asks for a new estimate.
  btnResetClick();
  lblPTS->setText(QString::fromStdString(FormatTime(0)));
}

void TfrmMain::SetupSlider() {
  // With the slider disabled, the value changes below never make TrackBar1Change decode or seek;
  // the earlier state comes back at the end.
  const bool enabled = TrackBar1->isEnabled();
  TrackBar1->setEnabled(false);
  // The relative position carries across a new maximum: 50 of 100, then a maximum of 300, gives
  // 150.
  const double ratio = TrackBar1->maximum() > 0 ? double(TrackBar1->value()) / TrackBar1->maximum() : 0.0;
  if (FFrameCount > 0) TrackBar1->setMaximum(FFrameCount);
  const int max = TrackBar1->maximum();
  // A maximum of 300 gives ticks every 30 and a page step of 15; a maximum of 50 gives ticks every
  // 5 and a page step of 5; a maximum of 5 gives ticks every 1 and a page step of 2.
  TrackBar1->setTickInterval(max > 10 ? max / 10 : 1);
  TrackBar1->setPageStep(max < 10 ? 2 : max < 100 ? 5 : max / 20);
  const int position = int(Round(max * ratio));
  TrackBar1->setValue(position);
  FLastPosition = position;
  TrackBar1->setEnabled(enabled);
  TrackBar1->SetSelStart(0);
  TrackBar1->SetSelEnd(0);
}

void TfrmMain::ShowNextFrame() {
  if (FFDecoder->Decode()) ShowCurrentFrame();
  else Log("***Decode failed: " + FFDecoder->LastErrorText());
}

void TfrmMain::ShowCurrentFrame() {
  const int64_t pts = FFDecoder->CurrentPTS();
  // A frame without a timestamp counts as time 0.
  FCurrentTime = pts == AV_NOPTS_VALUE ? 0 : pts;
  lblPTS->setText(QString::fromStdString(FormatTime(FCurrentTime)));
  if (!FSliderBusy && FDuration > 0) {
    FSliderBusy = true;
    const int max = TrackBar1->maximum();
    // Time maps to a position: 5,000,000 of 10,000,000 with a maximum of 300 gives 150. A
    // timestamp past the duration is held at the maximum.
    TrackBar1->setValue(int(std::min<int64_t>(max, Round(double(int64_t(max) * FCurrentTime) / FDuration))));
    // The slider now stands for the frame on screen: moving it back to where
    // it was before must show that frame again.
    FLastPosition = TrackBar1->value();
    FSliderBusy = false;
  }
  if (FFDecoder->CopyToBitmap(FFrameBitmap)) Image1->DrawFitted(FFrameBitmap);
  else Log("***CopyToBitmap failed: " + FFDecoder->LastErrorText());
}

// Calls the given decoder method with -1 and shows the frame on success.
void TfrmMain::Step(bool (TFFDecoder::*step)(int)) {
  if (((*FFDecoder).*step)(-1)) ShowCurrentFrame();
  else Log("***Decode failed: " + FFDecoder->LastErrorText());
}

void TfrmMain::btnNextFrameClick() { Step(&TFFDecoder::Decode); }
void TfrmMain::btnPreviousFrameClick() { Step(&TFFDecoder::PreviousFrame); }
void TfrmMain::btnNextKFClick() { Step(&TFFDecoder::NextKeyFrame); }
void TfrmMain::btnPreviousKFClick() { Step(&TFFDecoder::PreviousKeyFrame); }

void TfrmMain::TrackBar1Change() {
  const int position = TrackBar1->value(), max = TrackBar1->maximum();
  // The inverse of ShowCurrentFrame's mapping: 150 of 300 over 10,000,000 gives 5,000,000.
  const int64_t target = max > 0 ? Round(double(position) / max * double(FDuration)) : 0;
  // Without video, only the time label follows the slider.
  if (FFDecoder->VideoStreamCount() <= 0) {
    FCurrentTime = target;
    lblPTS->setText(QString::fromStdString(FormatTime(FCurrentTime)));
    return;
  }
  // Skips changes made by the window itself, a disabled slider, and no movement.
  if (FSliderBusy || !TrackBar1->isEnabled() || position == FLastPosition) return;
  FSliderBusy = true;
  // A one-step move decodes forward or steps back, with no seek; any larger jump seeks to the
  // target time.
  if (position == FLastPosition + 1) {
    if (FFDecoder->Decode()) ShowCurrentFrame();
  } else if (position == FLastPosition - 1) {
    if (FFDecoder->PreviousFrame()) ShowCurrentFrame();
  } else if (SeekToTime(*FFDecoder, target)) {
    ShowCurrentFrame();
  }
  // ShowCurrentFrame left the slider alone while FSliderBusy was set, so this is still the
  // position the person chose.
  FLastPosition = TrackBar1->value();
  FSliderBusy = false;
}

void TfrmMain::btnTrimStartClick() {
  FTrimStart = FCurrentTime;
  // After a reset the end is 0, so the first Trim Start past 0 moves the end to the whole
  // duration.
  if (FTrimEnd < FTrimStart) {
    FTrimEnd = FDuration;
    TrackBar1->SetSelEnd(TrackBar1->maximum());
  }
  TrackBar1->SetSelStart(TrackBar1->value());
  RequestEstimate();
}

void TfrmMain::btnTrimEndClick() {
  FTrimEnd = FCurrentTime;
  // An end before the start moves the start back to 0.
  if (FTrimEnd < FTrimStart) {
    FTrimStart = 0;
    TrackBar1->SetSelStart(0);
  }
  TrackBar1->SetSelEnd(TrackBar1->value());
  RequestEstimate();
}

void TfrmMain::btnResetClick() {
  FTrimStart = FTrimEnd = 0;
  TrackBar1->SetSelStart(0);
  TrackBar1->SetSelEnd(0);
  RequestEstimate();
}

void TfrmMain::Image1Click() {
  // With no frame shown, the click does nothing.
  if (FFrameBitmap.Width() == 0 || FFrameBitmap.Height() == 0) return;
  auto *view = new TActualSizeView(this, FFrameBitmap, FormatTime(FCurrentTime));
  // open() returns at once; the view frees itself when closed.
  view->open();
}
