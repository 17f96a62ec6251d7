#pragma once
// The main window: opening and describing a video, browsing its frames,
// marking a start and an end, and the output settings.
#include <QLabel>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AnchorLayout.h"
#include "decoder/FFDecode.h"
#include "platform/Bitmap.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class TGIFImage;
class TPictureBox;
class TTrackBar;
class TfmDirectory;

class TfrmMain : public QWidget {
  Q_OBJECT
public:
  explicit TfrmMain(QWidget *parent = nullptr);
  ~TfrmMain() override;

  // What the window asks the user, replaceable by tests. The defaults show
  // the real dialogs.
  std::function<std::string()> OpenFileDialog;        // empty: cancelled
  std::function<std::string()> ChooseDirectory;       // the directory dialog's result
  std::function<bool()> ConfirmExit;                  // "Do you really want to exit?"
  std::function<void(const std::string &)> ShowWarning;
  std::function<void(const std::string &)> OpenFolder; // in the file browser

  // The output-directory dialog made at program start (owned by the window);
  // without one, the window makes it the first time it is needed.
  void SetDirectoryDialog(TfmDirectory *dialog) { FDirectoryDialog = dialog; }

  // The log, one entry per line added.
  const std::vector<std::string> &LogLines() const { return FLog; }

  // Handlers.
  void FormShow();
  void btnOpenClick();
  // What the Open button does once its dialog has chosen file; for a file
  // named on the command line. Runs guarded, as the handlers do.
  void OpenFile(const std::string &file);
  void DropFiles(const std::vector<std::string> &files);
  void TrackBar1Change();
  void btnNextFrameClick();
  void btnPreviousFrameClick();
  void btnNextKFClick();
  void btnPreviousKFClick();
  void btnTrimStartClick();
  void btnTrimEndClick();
  void btnResetClick();
  void Image1Click();
  void btnExitClick();
  void btn_outputClick();
  void btn_openClick();
  void chkOptimzeClick();
  void chkOptmizecolormapClick();
  void chkPreviewClick();

  // State the tests look at.
  TFFDecoder &Decoder() { return *FFDecoder; }
  const TBitmap &FrameBitmap() const { return FFrameBitmap; }
  const std::string &SourceFileName() const { return FSourceFileName; }
  int64_t Duration() const { return FDuration; }
  int FrameCount() const { return FFrameCount; }
  int64_t CurrentTime() const { return FCurrentTime; }
  int64_t TrimStart() const { return FTrimStart; }
  int64_t TrimEnd() const { return FTrimEnd; }
  bool OptimizeOption() const { return FOptimize; }
  bool OptimizeColorMapOption() const { return FOptimizeColorMap; }
  bool PreviewOption() const { return FPreview; }
  QWidget *PreviewForm() const { return FPreviewForm.get(); }

  // The controls, named as in the design.
  QPushButton *btnOpen, *btnStart, *btnStop, *btnPause, *btnResume, *btnWebSite, *btnAbout, *btnExit;
  QToolButton *imgbtnfc, *imgbtngoogle, *imgbtntw, *imgbtndelicious, *imgbtndigg, *imgbtnstumbleupon, *imgbtnreddit;
  QLabel *lbl1, *lbl2, *lblPTS, *lblStatus;
  QComboBox *cboFrameSize, *cboLogLevel;
  QLineEdit *edDirectory;
  QPushButton *btn_output, *btn_open;
  TPictureBox *Image1;
  QPlainTextEdit *mmoLog;
  QLabel *ImageAnimate;
  QCheckBox *chkOptmizecolormap, *chkOptimze, *chkPreview;
  QPushButton *btnSave, *btnPreviousFrame, *btnNextFrame, *btnPreviousKF, *btnNextKF, *btnTrimStart, *btnTrimEnd,
      *btnReset;
  TTrackBar *TrackBar1;

  // The time text of the window: "hh:mm:ss.mmm".
  static std::string FormatTime(int64_t micro);
  // The open dialog's filters, in Qt's form, and the dialog set up with them.
  static QStringList OpenDialogFilters();
  static void SetUpOpenDialog(QFileDialog &dialog);

protected:
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;

private:
  void FormCreate();
  void CreateControls();
  void Log(const std::string &line);
  bool LoadLibraries();
  void OpenChosenFile(const std::string &file);
  void AfterOpen();
  void ResetView();
  void SetupSlider();
  void ShowNextFrame();
  void ShowCurrentFrame();
  void Step(bool (TFFDecoder::*step)(int));
  void SetOption(QCheckBox *box, const char *key, bool &option);
  // Handlers run guarded: what they throw is logged and shown as a warning.
  std::function<void()> Slot(void (TfrmMain::*handler)());
  void Guard(const std::function<void()> &handler);
  void ReportHandlerError(const std::string &message);
  std::string StoredOutputDirectory(const std::string &def) const;

  std::unique_ptr<TFFDecoder> FFDecoder;
  std::unique_ptr<TFFLogger> FFLogger;
  std::unique_ptr<TGIFImage> FGIF;
  std::unique_ptr<QWidget> FPreviewForm;
  TfmDirectory *FDirectoryDialog = nullptr;
  TAnchorLayout FLayout;
  std::vector<std::string> FLog;
  std::string FSourceFileName;
  TBitmap FFrameBitmap;
  int64_t FDuration = 0;
  int FFrameCount = 0;
  int64_t FCurrentTime = 0;
  int64_t FTrimStart = 0, FTrimEnd = 0;
  int FLastPosition = 0;
  bool FSliderBusy = false;
  bool FOptimize = true, FOptimizeColorMap = false, FPreview = true;
  bool FShown = false;
};
