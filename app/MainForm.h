#pragma once
// The main window: opening and describing a video, browsing its frames,
// marking a start and an end, the output settings, converting the marked
// stretch into an animated GIF, saving the frame on screen, the web links
// and the About box.
#include <QLabel>
#include <QMargins>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/AnchorLayout.h"
#include "decoder/FFDecode.h"
#include "output/BackgroundEstimate.h"
#include "output/ConversionSettings.h"
#include "output/ConversionStatus.h"
#include "platform/Bitmap.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TFFEncoder;
class TElidedLabel;
class TFrameOutputAdapter;
class TGIFConversion;
class TImageButton;
class TPictureBox;
class TTrackBar;
class TfmDirectory;
class TfrmAbout1;
struct TChoice;
struct TProgressInfo;
struct TTerminateInfo;
enum class TShareSite;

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
  // The exception that ended a conversion, in a box titled with the
  // application's title.
  std::function<void(const std::string &)> ShowTaskError;
  // The save-picture dialog with a proposed name; empty: cancelled.
  std::function<std::string(const std::string &proposed)> SavePictureDialog;
  // An address in the desktop's browser.
  std::function<void(const std::string &)> OpenAddress;

  // The output-directory and About dialogs made at program start (owned by
  // the window); without them, the window makes each the first time it is
  // needed.
  void SetDirectoryDialog(TfmDirectory *dialog) { FDirectoryDialog = dialog; }
  void SetAboutDialog(TfrmAbout1 *dialog) { FAboutDialog = dialog; }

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
  void cboQualityChange();
  void cboFrameRateChange();
  void cboMaxSizeChange();
  void btnStartClick();
  void btnStopClick();
  void btnPauseClick();
  void btnResumeClick();
  void btnSaveClick();
  void btnWebSiteClick();
  void ShareClick(TShareSite site);
  void btnAboutClick();
  // The encoder's events (on the window's thread).
  void FFEncoderProgress(const TProgressInfo &info);
  void FFEncoderTerminate(const TTerminateInfo &info);

  // State the tests look at.
  TFFDecoder &Decoder() { return *FFDecoder; }
  TFFEncoder &Encoder() { return *FFEncoder; }
  TGIFConversion &Conversion() { return *FConversion; }
  // From the start of a conversion until all its tasks have ended.
  bool Converting() const;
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
  // What the window's choices and marks ask of the next conversion.
  TConversionSettings ChosenSettings() const;
  QWidget *PreviewForm() const { return FPreviewForm.get(); }
  // The estimate of the GIF the next conversion writes, made in the
  // background after every change (a change cancels the one running), and
  // the status text of the latest one ("" while it runs).
  TBackgroundEstimate &Estimator() { return *FEstimator; }
  const std::string &EstimateStatus() const { return FEstimateText; }

  // The controls, named as in the design.
  QPushButton *btnOpen, *btnStart, *btnStop, *btnPause, *btnResume, *btnWebSite, *btnAbout, *btnExit;
  TImageButton *imgbtnfc, *imgbtngoogle, *imgbtntw, *imgbtndelicious, *imgbtndigg, *imgbtnstumbleupon, *imgbtnreddit;
  QLabel *lbl1, *lbl2, *lblPTS;
  TElidedLabel *lblStatus;
  QComboBox *cboFrameSize, *cboLogLevel;
  // The conversion's quality and frame-rate cap, in a row below the size.
  QLabel *lblQuality, *lblFrameRate;
  QComboBox *cboQuality, *cboFrameRate;
  // The size limit of the GIF, after them.
  QLabel *lblMaxSize;
  QComboBox *cboMaxSize;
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
  // The save-picture dialog: bitmaps or JPEG, ".bmp" when no extension is given.
  static void SetUpSavePictureDialog(QFileDialog &dialog);
  // Pairs of description and ';'-separated patterns as Qt's filters.
  static QStringList DialogFilters(std::span<const std::pair<const char *, const char *>> pairs);

protected:
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;

private:
  void FormCreate();
  void CreateControls();
  void CreateConversion();
  void Log(const std::string &line);
  // The conversion's handlers run on the task's thread; what they show goes
  // to the window's thread through these two, in the order of the events:
  // a call that runs there (directly when already there) and is waited for,
  // and a log line that is handed over without waiting.
  void InWindowThread(const std::function<void()> &update);
  void LogInWindowThread(const std::string &line);
  // A converted frame arrived (on the window's thread).
  void ConvertedFrame(int frameNumber);
  // Sizes and places the preview window for frames of that size.
  void PlacePreview(QSize frame);
  // What the window manager puts around the preview window (none known
  // while it is hidden).
  QMargins PreviewFrameMargins() const;
  // The status line at the end: what the conversion wrote, its name
  // shortened to leave the figures in sight.
  void ShowWritten(const TWrittenGIF &gif);
  // Stop with waiting; the buttons cannot start anything meanwhile.
  void StopConversion();
  void SetConvertingControls(bool converting);
  // Starts a conversion with the choice's settings; pass is 1 or 2 for the
  // conversions of a size limit, 0 without one.
  void StartConversion(const TSizeChoice &choice, int pass);
  // At the end of a conversion: the file's size next to its estimate, and a
  // file over the size limit removed (and converted again one step smaller
  // after the first pass).
  void ConversionEnded();
  // After the larger second conversion of a limit: the larger file takes
  // the first's place if it fits, else it goes.
  void LargerConversionEnded(const TWrittenGIF &larger);
  // Asks for the estimate of what the window's video, marks and choices
  // would give (nothing while converting).
  void RequestEstimate();
  void EstimateDone(const TEstimateResult &result);
  // Loads the media libraries: "" when they are there, else why not.
  std::string LoadLibraries();
  void OpenChosenFile(const std::string &file);
  void AfterOpen();
  void ResetView();
  void SetupSlider();
  void ShowNextFrame();
  void ShowCurrentFrame();
  void Step(bool (TFFDecoder::*step)(int));
  void SetOption(QCheckBox *box, const char *key, bool &option);
  // The value of the chosen item of a list of choices, stored under key.
  void StoreChoice(QComboBox *box, const std::vector<TChoice> &choices, const char *key);
  // Handlers run guarded: what they throw is logged and shown as a warning.
  std::function<void()> Slot(void (TfrmMain::*handler)());
  void Guard(const std::function<void()> &handler);
  void ReportHandlerError(const std::string &message);
  std::string StoredOutputDirectory(const std::string &def) const;

  std::unique_ptr<TFFDecoder> FFDecoder;
  std::unique_ptr<TFFLogger> FFLogger;
  // The conversion: the adapter's frames go to the GIF conversion; the
  // encoder, whose tasks write to the adapter, goes first.
  std::unique_ptr<TFrameOutputAdapter> FOA;
  std::unique_ptr<TGIFConversion> FConversion;
  std::unique_ptr<TFFEncoder> FFEncoder;
  std::unique_ptr<QWidget> FPreviewForm;
  TfmDirectory *FDirectoryDialog = nullptr;
  TfrmAbout1 *FAboutDialog = nullptr;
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
  bool FSliderWasEnabled = false; // before the conversion
  bool FStopping = false;         // inside StopConversion
  bool FClosing = false;          // the window closes once the conversion stopped
  bool FDestroying = false;
  bool FTaskFailed = false;     // a task of the conversion under way raised an exception
  QSize FPreviewPlacedFor;      // the frame size the preview window was last placed for
  QMargins FPreviewPlacedFrame; // and the window manager's frame around it then
  // The estimate: its worker, the latest result once it came, its status
  // text; a Convert waiting for the settings of a size limit; the
  // conversion running (its settings, estimate and pass).
  std::unique_ptr<TBackgroundEstimate> FEstimator;
  std::unique_ptr<TEstimateResult> FEstimate;
  std::string FEstimateText;
  bool FConvertWhenChosen = false;
  TSizeChoice FRunningChoice;
  int FRunningPass = 0;
  bool FStopAsked = false; // Stop (or closing) during the conversion under way
  // The first file of a limit, while a larger second conversion runs.
  std::optional<TWrittenGIF> FLargerThan;
};
