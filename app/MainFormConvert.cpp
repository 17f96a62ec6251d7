// Converting the marked stretch into an animated GIF: the Convert button,
// Stop, Pause and Resume, the conversion's frames in the preview window,
// progress and the end of the conversion.
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

#include <filesystem>

#include "app/BitmapImage.h"
#include "app/ElidedLabel.h"
#include "app/MainForm.h"
#include "app/PictureBox.h"
#include "app/PreviewPlacement.h"
#include "app/TrackBar.h"
#include "engine/FFEncode.h"
#include "output/ConversionChoices.h"
#include "output/ConversionOptions.h"
#include "output/ConversionStatus.h"
#include "output/GIFConversion.h"
#include "output/SizeLimit.h"
#include "platform/Exception.h"
#include "platform/Format.h"
#include "platform/MainThread.h"

void TfrmMain::CreateConversion() {
  FOA = std::make_unique<TFrameOutputAdapter>();
  FConversion = std::make_unique<TGIFConversion>(*FOA);
  FConversion->Optimize = FOptimize;
  FConversion->OptimizeColorMap = FOptimizeColorMap;
  FConversion->OnLog = [this](const std::string &line) { LogInWindowThread(line); };
  FConversion->OnFrame = [this](const TBitmap &, int frameNumber) {
    InWindowThread([&] { ConvertedFrame(frameNumber); });
  };
  FConversion->OnWarning = [this](const std::string &message) { InWindowThread([&] { ShowWarning(message); }); };
  FFEncoder = std::make_unique<TFFEncoder>();
  // Its result is handed to the window's thread; only the latest request's
  // counts there.
  FEstimator = std::make_unique<TBackgroundEstimate>([this](const TEstimateResult &result) {
    PostToMainThread([this, result] { Guard([&] { EstimateDone(result); }); });
  });
  FFEncoder->OnProgress = [this](TObject *, PProgressInfo info) { Guard([&] { FFEncoderProgress(*info); }); };
  FFEncoder->OnTerminate = [this](TObject *, const TTerminateInfo &info) {
    Guard([&] { FFEncoderTerminate(info); });
  };
}

void TfrmMain::InWindowThread(const std::function<void()> &update) {
  CallInMainThread([&] { Guard(update); });
}

void TfrmMain::LogInWindowThread(const std::string &line) {
  if (!PostToMainThread([this, line] { Guard([&] { Log(line); }); })) Log(line);
}

bool TfrmMain::Converting() const { return FFEncoder && FFEncoder->Working() && !FFEncoder->AllFinished(); }

void TfrmMain::StartConversion(const TSizeChoice &choice, int pass) {
  FFEncoder->ClearTasks();
  TInputOptions input;
  const int task = FFEncoder->AddTask(FSourceFileName, &input);
  if (task < 0) {
    Log("");
    Log("***File open error: " + FFEncoder->LastErrorText());
    Log("");
    return;
  }
  Log("");
  Log(FFEncoder->InputFileDecoder(task, 0)->FileInfoText());

  const TConversionSettings &settings = choice.Settings;
  const TSourceVideo video = SourceVideoOf(*FFEncoder->InputFileDecoder(task, 0));
  TOutputOptions output;
  std::string summary;
  try {
    output.OptionText = ConversionOptionText(settings, video);
    summary = ConversionSummary(settings, video);
  } catch (const Exception &e) {
    // A size the video cannot give: nothing starts, and the person is told
    // why (the log is not on screen).
    FFEncoder->RemoveTask(task);
    Log("");
    Log(std::string("***Cannot do convert, error: ") + e.what());
    Log("");
    ShowWarning(e.what());
    return;
  }
  if (FFEncoder->SetOutput(task, FOA->Identity(), &output) < 0) {
    FFEncoder->RemoveTask(task);
    Log("");
    Log("***Cannot do convert, error: " + FFEncoder->LastErrorText());
    Log("");
    return;
  }
  Log("");
  Log("***Can do convert.");
  Log(summary);
  if (pass > 0) Log(choice.Reason);
  Log("");

  // The conversion has the machine to itself; the estimate comes again
  // after it.
  FEstimator->Cancel();
  FRunningChoice = choice;
  FRunningPass = pass;
  FStopAsked = false;

  SetConvertingControls(true);
  btnStop->setFocus();
  FTaskFailed = false;
  lblStatus->SetText("");
  // Placed anew for the first frame: the main window may have moved.
  FPreviewPlacedFor = QSize();
  FPreviewForm->setVisible(chkPreview->isChecked());
  if (auto *image = FPreviewForm->findChild<QLabel *>("Image")) image->clear();
  FPreviewForm->setWindowTitle("");

  FConversion->Quality = settings.Quality;
  FConversion->SetStretchLength(StretchLength(settings, video));
  FConversion->EstimatedBytes = choice.Estimate.Bytes;
  FConversion->SetSourceFileName(FSourceFileName);
  FFEncoder->SetPreviewBitmap(false);
  FFEncoder->StartTask(1);
}

void TfrmMain::btnStartClick() {
  const TConversionSettings settings = ChosenSettings();
  const bool current = FEstimate && FEstimate->Request == FEstimator->Latest();
  if (settings.MaxBytes > 0) {
    // The settings that fit come from the estimator: the conversion starts
    // when they are there.
    if (current && FEstimate->Error.empty()) return StartConversion(FEstimate->Choice, 1);
    if (current) {
      Log("***" + FEstimate->Error);
      ShowWarning(FEstimate->Error);
      return;
    }
    FConvertWhenChosen = true;
    if (!FEstimator->Busy()) RequestEstimate();
    lblStatus->SetText("Choosing the settings for the size limit...");
    return;
  }
  TSizeChoice choice;
  choice.Settings = settings;
  if (current && FEstimate->Error.empty()) choice.Estimate = FEstimate->Choice.Estimate;
  StartConversion(choice, 0);
}

TConversionSettings TfrmMain::ChosenSettings() const {
  TConversionSettings settings;
  settings.Start = FTrimStart;
  settings.End = FTrimEnd;
  SetSizeFromList(settings, cboFrameSize->currentIndex());
  settings.MaxFrameRate = FrameRateChoices().at(size_t(std::max(0, cboFrameRate->currentIndex()))).Value;
  settings.Quality = QualityChoices().at(size_t(std::max(0, cboQuality->currentIndex()))).Value;
  settings.Optimize = FOptimize;
  settings.OptimizeColorMap = FOptimizeColorMap;
  settings.MaxBytes = int64_t(MaxSizeChoices().at(size_t(std::max(0, cboMaxSize->currentIndex()))).Value) * 1000000;
  return settings;
}

void TfrmMain::SetConvertingControls(bool converting) {
  btnOpen->setEnabled(!converting);
  btnStart->setEnabled(!converting);
  btnStop->setEnabled(converting);
  btnPause->setEnabled(converting);
  btnResume->setEnabled(false);
  for (QPushButton *b : {btnSave, btnPreviousFrame, btnNextFrame, btnPreviousKF, btnNextKF, btnTrimStart, btnTrimEnd,
                         btnReset})
    b->setEnabled(!converting);
  // The slider goes back to what it was: a video it could not move in
  // before stays so.
  if (converting) FSliderWasEnabled = TrackBar1->isEnabled();
  TrackBar1->setEnabled(converting ? false : FSliderWasEnabled);
}

void TfrmMain::ConvertedFrame(int frameNumber) {
  if (FDestroying) return;
  // The window's other commands (redrawing, the actual-size view, Save
  // Image) now work on the last converted frame: a copy of the window's own.
  FFrameBitmap = FConversion->FrameBitmap();
  if (!chkPreview->isChecked()) return;
  const QSize size(FFrameBitmap.Width(), FFrameBitmap.Height());
  // Placed again once the window manager has framed it: its title bar then
  // counts.
  if (FPreviewPlacedFor != size || FPreviewPlacedFrame != PreviewFrameMargins()) PlacePreview(size);
  FPreviewForm->setWindowTitle(QString::fromStdString(Format("#%d", frameNumber)));
  if (auto *image = FPreviewForm->findChild<QLabel *>("Image"))
    image->setPixmap(QPixmap::fromImage(BitmapToImage(FFrameBitmap)));
  FPreviewForm->show();
}

QMargins TfrmMain::PreviewFrameMargins() const {
  // Known once the window manager has framed the shown window.
  if (!FPreviewForm->isVisible()) return QMargins();
  const QRect outer = FPreviewForm->frameGeometry(), inner = FPreviewForm->geometry();
  return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                  outer.bottom() - inner.bottom());
}

void TfrmMain::PlacePreview(QSize frame) {
  FPreviewPlacedFor = frame;
  FPreviewPlacedFrame = PreviewFrameMargins();
  const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) {
    FPreviewForm->resize(frame);
    return;
  }
  const TPreviewScreen place{screen->availableGeometry(), frameGeometry(),
                             QRect(Image1->mapToGlobal(QPoint(0, 0)), Image1->size()), FPreviewPlacedFrame};
  FPreviewForm->setGeometry(PreviewGeometry(frame, place));
}

void TfrmMain::StopConversion() {
  btnStop->setEnabled(false);
  FStopAsked = true;
  // The worker may wait for the window's thread: Stop keeps running what it
  // hands over (user input aside) until the worker has ended.
  FStopping = true;
  try {
    FFEncoder->Stop(true);
  } catch (...) {
    FStopping = false;
    throw;
  }
  FStopping = false;
}

void TfrmMain::btnStopClick() {
  if (Converting()) StopConversion();
}

void TfrmMain::btnPauseClick() {
  if (!Converting() || FFEncoder->Paused()) return;
  btnPause->setEnabled(false);
  btnResume->setEnabled(true);
  FFEncoder->Pause();
}

void TfrmMain::btnResumeClick() {
  if (!FFEncoder->Paused()) return;
  btnPause->setEnabled(true);
  btnResume->setEnabled(false);
  FFEncoder->Resume();
}

void TfrmMain::FFEncoderProgress(const TProgressInfo &info) {
  if (FDestroying) return;
  // The engine's output is the frame output, which writes no bytes: the
  // size is the GIF's.
  TConversionStatus status;
  status.Frame = info.FrameNumber;
  status.FPS = info.FPS;
  status.GIFBytes = FConversion->BytesSoFar();
  status.Time = info.CurrentDuration;
  lblStatus->SetText(QString::fromStdString(ConversionStatusText(status)));
}

void TfrmMain::ShowWritten(const TWrittenGIF &gif) {
  // The whole line with the folder is the tooltip. The status line shows
  // the file's name without its folder, cut at its start when the line is
  // short of room ("...0_(new).gif"); with no room for a name, the figures
  // alone, and at the least the size next to its estimate.
  const QFontMetrics metrics = lblStatus->fontMetrics();
  const QString figures = QString::fromStdString(WrittenFiguresText(gif, false));
  const QString name = QString::fromStdString(std::filesystem::path(gif.FileName).filename().string());
  const int room = lblStatus->width() - metrics.horizontalAdvance("Wrote , " + figures);
  const QString elided = metrics.elidedText(name, Qt::ElideLeft, std::max(room, 0));
  QString shown = QString::fromStdString(WrittenFiguresText(gif, true));
  for (const QString &text : {elided.size() > 4 ? "Wrote " + elided + ", " + figures : QString(), "Wrote " + figures, figures})
    if (!text.isEmpty() && lblStatus->Fits(text)) {
      shown = text;
      break;
    }
  lblStatus->SetText(shown, QString::fromStdString(WrittenGIFText(gif)));
}

void TfrmMain::FFEncoderTerminate(const TTerminateInfo &info) {
  if (FDestroying) return;
  FTaskFailed = FTaskFailed || info.ExceptionRaised;
  if (info.TaskIndex < 0) {
    SetConvertingControls(false);
    FPreviewForm->hide();
    const std::optional<TWrittenGIF> written = FConversion->Written();
    if (written && !FTaskFailed) ShowWritten(*written);
    // The output folder opens, unless the window is on its way out.
    if (!FClosing) btn_openClick();
    ConversionEnded();
  }
  if (info.ExceptionRaised) ShowTaskError(info.ExceptionMessage);
}
