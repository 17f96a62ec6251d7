/*
 * Builds the main window. Every control is created at fixed design coordinates in an anchor
 * layout. Each signal is wired through a guarded slot that logs and warns when a handler throws.
 * Replaceable dialog callbacks are installed before the decoder, logger and conversion are
 * created. A resize applies the anchors again and redraws the current frame fitted to the picture
 * box. Closing asks for confirmation and, while converting, stops the conversion first.
 * Destruction resets the estimator and encoder, then pumps the main thread.
 */
#include "app/MainForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include "app/BitmapImage.h"
#include "app/DirectoryDialog.h"
#include "app/ElidedLabel.h"
#include "app/HandlerGuard.h"
#include "app/ImageButton.h"
#include "app/PictureBox.h"
#include "app/ShareLinks.h"
#include "app/TrackBar.h"
#include "engine/FFEncode.h"
#include "media/MyUtils.h"
#include "output/ConversionChoices.h"
#include "output/SizeLimit.h"
#include "output/ConversionOptions.h"
#include "output/GIFConversion.h"
#include "platform/GlobalUnit.h"
#include "platform/MainThread.h"

namespace {

// The design's client size; anchored widgets move and stretch by the difference between it and the
// actual size.
constexpr QSize kClientSize(794, 536);
using A = TAnchorLayout;

// Description and patterns of the open dialog, in order.
const std::pair<const char *, const char *> kOpenFilter[] = {
    {"All Supported Video Formats", "*.AVI;*.AVM;*.ASF;*.WMV;*.AVS;*.FLV;*.MKV;*.MOV;*.3GP;*.3G2;*.M4V;*.MP4;*.MPG;*.MPEG;*.DAT;*.OGM;*.VOB;*.RM;*.RMVB;*.TS;*.TP;*.IFO;*.NSV;*.SWF;"},
    {"All Supported Audio Formats", "*.MP3;*.AAC;*.WAV;*.WMA;*.OGG;*.CDA;*.FLAC;*.M4A;*.MID;*.MKA;*.MP2;*.MPA;*.MPC;*.APE;*.OFR;*.OGG;*.RA;*.WV;*.TTA;*.AC3;*.DTS;"},
    {"AVI files (*.avi)", "*.avi"},
    {"MPEG4 files (*.mp4)", "*.mp4"},
    {"MPEG files (*.mpg,*.mpeg)", "*.mpg;*.mpeg"},
    {"3GP files (*.3gp,*.3g2)", "*.3gp;*.3g2"},
    {"Itunes Video files (*.m4v)", "*.m4v"},
    {"Windows Media files (*.wmv,*.asf)", "*.wmv;*.asf"},
    {"Real Media files (*.rm,*.rmvb)", "*.rm;*.rmvb"},
    {"Video CD files (*.dat)", "*.dat"},
    {"Quick Time files (*.mov)", "*.mov"},
    {"Flash Video files (*.flv)", "*.flv"},
    {"Matroska Video files (*.mkv)", "*.mkv"},
    {"MJPEG Video files (*.mjpg,*.mjpeg)", "*.mjpg;*.mjpeg"},
    {"Animated GIF files (*.gif)", "*.gif"},
    {"H.264/MPEG4 AVC Video files (*.mts,*.m2ts)", "*.mts;*.m2ts"},
    {"DVD video object files (*.vob)", "*.vob"},
    {"MPEG-1 Video files (*.mpv)", "*.mpv"},
    {"Video Transport Stream files (*.ts)", "*.ts"},
    {"TP Video files (*.tp)", "*.tp"},
    {"Maceomeida Flash files (*.swf)", "*.swf"},
    {"MP3 Audio files (*.mp3)", "*.mp3"},
    {"Advanced Audio Coding files (*.aac)", "*.aac"},
    {"Monkey's Audio files (*.ape)", "*.ape"},
    {"Ogg Vorbis Audio files (*.ogg)", "*.ogg"},
    {"Windows Media Audio files (*.wma)", "*.wma"},
    {"MusePack Audio files (*.mpc)", "*.mpc"},
    {"MPEG Audio files (*.mpa)", "*.mpa"},
    {"MPEG-4 Audio files (*.m4a)", "*.m4a"},
    {"Matroska Audio files (*.mka)", "*.mka"},
    {"DTS Audio files (*.dts)", "*.dts"},
    {"Audio Codec 3 files (*.ac3)", "*.ac3"},
    {"Speex Audio files (*.spx)", "*.spx"},
    {"Real Audio files (*.ra,*.ram)", "*.ra;*.ram"},
    {"MPEG Layer II Compressed Audio files (*.mp2)", "*.mp2"},
    {"All files (*.*)", "*.*"},
};

// Creates a push button with its caption, enabled state, optional bold font and optional navy
// text. StrongFocus lets it take focus both by tab and by click.
QPushButton *Button(QWidget *parent, const char *caption, bool enabled, bool bold = false, bool navy = false) {
  auto *b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setEnabled(enabled);
  QFont f = b->font();
  f.setBold(bold);
  b->setFont(f);
  if (navy) {
    QPalette p = b->palette();
    p.setColor(QPalette::ButtonText, QColor(0, 0, 128));
    b->setPalette(p);
  }
  b->setFocusPolicy(Qt::StrongFocus);
  return b;
}

} // namespace

TfrmMain::TfrmMain(QWidget *parent) : QWidget(parent), FLayout(kClientSize) {
  // The design's captions were measured in an 8-point sans serif with the
  // metrics of MS Sans Serif / Arial; Liberation Sans has those metrics.
  QFont f("Liberation Sans");
  f.setPointSize(8);
  setFont(f);
  // CreateControls must come before FormCreate, which sets tooltips on the buttons and writes to
  // the log control that CreateControls makes.
  CreateControls();
  FormCreate();
  resize(kClientSize);
  setMinimumSize(650, 424); // a 658 x 458 window less its frame
  // Centred on the primary screen's available area; with no screen, the window keeps its position.
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

TfrmMain::~TfrmMain() {
  // A conversion still running is stopped while everything it reports to is
  // alive; its last notices and log lines are delivered before the window
  // goes, and show nothing.
  FDestroying = true;
  FEstimator.reset();
  FFEncoder.reset();
  PumpMainThread(0);
}

void TfrmMain::CreateControls() {
  // Each control's design rectangle goes to the anchor layout, which also places the control at
  // once.
  auto add = [&](QWidget *w, int l, int t, int width, int height, int anchors) {
    FLayout.Add(w, QRect(l, t, width, height), anchors);
  };
  // Most controls keep to the top-left corner; those along the bottom follow the bottom edge with
  // their left side fixed.
  const int lt = A::akLeft | A::akTop, lb = A::akLeft | A::akBottom;
  add(btnOpen = Button(this, "Open", true), 12, 11, 43, 25, lt);
  add(btnStart = Button(this, "Convert to GIF", false, true), 55, 11, 91, 25, lt);
  add(btnStop = Button(this, "Stop", false), 146, 11, 75, 25, lt);
  add(btnPause = Button(this, "Pause", false), 221, 11, 75, 25, lt);
  add(btnResume = Button(this, "Resume", false), 296, 11, 75, 25, lt);
  add(btnWebSite = Button(this, "Web Site", true, true, true), 371, 11, 65, 25, lt);
  add(btnAbout = Button(this, "About", true, false, true), 436, 11, 65, 25, lt);
  add(btnExit = Button(this, "Exit", true), 501, 11, 43, 25, lt);
  // Pointers to the share-button members, filled by index in the order that ShareButtons() lists
  // its entries.
  TImageButton **shareButtons[] = {&imgbtnfc,   &imgbtngoogle,      &imgbtntw,    &imgbtndelicious,
                                   &imgbtndigg, &imgbtnstumbleupon, &imgbtnreddit};
  for (size_t i = 0; i < ShareButtons().size(); ++i) {
    const TShareButtonInfo &info = ShareButtons()[i];
    auto *button = new TImageButton(this, info.Hint, QColor::fromRgb(info.Colour), info.Letter);
    *shareButtons[i] = button;
    // The buttons sit 33 pixels apart from x = 553; the fourth (i = 3) is at 652.
    add(button, 553 + 33 * int(i), 6, 32, 32, lt);
    // The site is captured by value, so each button keeps its own site.
    connect(button, &QAbstractButton::clicked, this, GuardedSlot([this, site = info.Site] { ShareClick(site); },
                                                                 [this](const std::string &m) { ReportHandlerError(m); }));
  }

  // Labels size themselves to their captions.
  lbl1 = new QLabel("GIF Size:", this);
  add(lbl1, 11, 49, lbl1->sizeHint().width(), 14, lt);
  cboFrameSize = new QComboBox(this);
  for (const std::string &size : SizeListItems()) cboFrameSize->addItem(QString::fromStdString(size));
  cboFrameSize->setMaxVisibleItems(16);
  add(cboFrameSize, 56, 45, 161, 21, lt);
  lbl2 = new QLabel("Output file:", this);
  add(lbl2, 229, 49, lbl2->sizeHint().width(), 14, lt);
  edDirectory = new QLineEdit(this);
  // Disabled, so the path shown cannot be edited here.
  edDirectory->setEnabled(false);
  add(edDirectory, 284, 45, 315, 21, lt);
  add(btn_output = Button(this, "...", true), 605, 43, 43, 25, lt);
  add(btn_open = Button(this, "Open", true), 650, 43, 43, 25, lt);

  // A row of the conversion's other choices below the size; the picture
  // starts below it.
  const auto choiceBox = [&](QLabel *&label, const char *caption, int left, QComboBox *&box, int boxLeft, int width,
                             const std::vector<TChoice> &choices) {
    label = new QLabel(caption, this);
    add(label, left, 76, label->sizeHint().width(), 14, lt);
    box = new QComboBox(this);
    for (const TChoice &choice : choices) box->addItem(QString::fromStdString(choice.Caption));
    // The box starts at boxLeft or 4 pixels after the label's caption, whichever is further right.
    // For example, a label at 158 with a 52-wide caption and boxLeft 0 puts the box at 214.
    add(box, std::max(boxLeft, left + label->sizeHint().width() + 4), 72, width, 21, lt);
  };
  // Quality under the size list, the frame rate after it.
  choiceBox(lblQuality, "Quality:", 11, cboQuality, 56, 90, QualityChoices());
  choiceBox(lblFrameRate, "Frame rate:", 158, cboFrameRate, 0, 80, FrameRateChoices());
  choiceBox(lblMaxSize, "Max size:", 318, cboMaxSize, 0, 70, MaxSizeChoices());
  Image1 = new TPictureBox(this);
  // The picture box is the only control anchored on all four sides, so it stretches both across
  // and down as the window grows.
  add(Image1, 13, 99, 768, 331, A::akLeft | A::akTop | A::akRight | A::akBottom);
  mmoLog = new QPlainTextEdit(this);
  mmoLog->setReadOnly(true);
  mmoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The log and its level list start hidden; lines are still appended to the log while it is
  // hidden.
  mmoLog->hide();
  add(mmoLog, 296, 84, 217, 137, A::akLeft | A::akTop | A::akBottom);
  cboLogLevel = new QComboBox(this);
  for (const char *level : {"Quiet", "Panic", "Fatal", "Error", "Warning", "Info", "Verbose", "Debug"})
    cboLogLevel->addItem(level);
  // Index 5 is "Info" in the list above.
  cboLogLevel->setCurrentIndex(5);
  cboLogLevel->setToolTip("LogLevel");
  cboLogLevel->hide();
  add(cboLogLevel, 533, 83, 57, 21, lt);
  ImageAnimate = new QLabel(this);
  ImageAnimate->hide();
  add(ImageAnimate, 681, 292, 105, 105, lt);

  lblPTS = new QLabel(this);
  add(lblPTS, 17, 437, 84, 14, lb);
  lblStatus = new TElidedLabel(this);
  add(lblStatus, 103, 436, 250, 14, lb);
  chkOptmizecolormap = new QCheckBox("Optimize Color Map", this);
  add(chkOptmizecolormap, 361, 436, 122, 17, lb);
  chkOptimze = new QCheckBox("Optimize", this);
  // Optimize and Preview start checked and Optimize Color Map unchecked, matching the initial
  // values of FOptimize, FPreview and FOptimizeColorMap.
  chkOptimze->setChecked(true);
  add(chkOptimze, 490, 435, 65, 17, lb);
  chkPreview = new QCheckBox("Preview", this);
  chkPreview->setChecked(true);
  add(chkPreview, 564, 436, 65, 17, lb);

  add(btnSave = Button(this, "Save Image", false), 13, 457, 65, 25, lb);
  add(btnPreviousFrame = Button(this, "Previous Frame", false), 78, 457, 93, 25, lb);
  add(btnNextFrame = Button(this, "Next Frame", false), 171, 457, 73, 25, lb);
  add(btnPreviousKF = Button(this, "Previous K-F", false), 244, 457, 73, 25, lb);
  btnPreviousKF->setToolTip("Previous Key-frame");
  add(btnNextKF = Button(this, "Next K-F", false), 317, 457, 65, 25, lb);
  btnNextKF->setToolTip("Next Key-frame");
  add(btnTrimStart = Button(this, "Trim Start", false), 404, 457, 75, 25, lb);
  add(btnTrimEnd = Button(this, "Trim End", false), 479, 457, 75, 25, lb);
  add(btnReset = Button(this, "Reset", false), 554, 457, 75, 25, lb);
  TrackBar1 = new TTrackBar(this);
  add(TrackBar1, 7, 484, 778, 44, A::akLeft | A::akRight | A::akBottom);

  // Every handler goes through Slot, so an exception is logged and shown instead of reaching Qt.
  connect(btnOpen, &QPushButton::clicked, this, Slot(&TfrmMain::btnOpenClick));
  connect(btnStart, &QPushButton::clicked, this, Slot(&TfrmMain::btnStartClick));
  connect(btnStop, &QPushButton::clicked, this, Slot(&TfrmMain::btnStopClick));
  connect(btnPause, &QPushButton::clicked, this, Slot(&TfrmMain::btnPauseClick));
  connect(btnResume, &QPushButton::clicked, this, Slot(&TfrmMain::btnResumeClick));
  connect(btnWebSite, &QPushButton::clicked, this, Slot(&TfrmMain::btnWebSiteClick));
  connect(btnAbout, &QPushButton::clicked, this, Slot(&TfrmMain::btnAboutClick));
  connect(btnSave, &QPushButton::clicked, this, Slot(&TfrmMain::btnSaveClick));
  connect(btnExit, &QPushButton::clicked, this, Slot(&TfrmMain::btnExitClick));
  connect(btnNextFrame, &QPushButton::clicked, this, Slot(&TfrmMain::btnNextFrameClick));
  connect(btnPreviousFrame, &QPushButton::clicked, this, Slot(&TfrmMain::btnPreviousFrameClick));
  connect(btnNextKF, &QPushButton::clicked, this, Slot(&TfrmMain::btnNextKFClick));
  connect(btnPreviousKF, &QPushButton::clicked, this, Slot(&TfrmMain::btnPreviousKFClick));
  connect(btnTrimStart, &QPushButton::clicked, this, Slot(&TfrmMain::btnTrimStartClick));
  connect(btnTrimEnd, &QPushButton::clicked, this, Slot(&TfrmMain::btnTrimEndClick));
  connect(btnReset, &QPushButton::clicked, this, Slot(&TfrmMain::btnResetClick));
  connect(btn_output, &QPushButton::clicked, this, Slot(&TfrmMain::btn_outputClick));
  connect(btn_open, &QPushButton::clicked, this, Slot(&TfrmMain::btn_openClick));
  connect(chkOptimze, &QCheckBox::clicked, this, Slot(&TfrmMain::chkOptimzeClick));
  connect(chkOptmizecolormap, &QCheckBox::clicked, this, Slot(&TfrmMain::chkOptmizecolormapClick));
  connect(chkPreview, &QCheckBox::clicked, this, Slot(&TfrmMain::chkPreviewClick));
  connect(cboQuality, &QComboBox::currentIndexChanged, this, Slot(&TfrmMain::cboQualityChange));
  connect(cboFrameRate, &QComboBox::currentIndexChanged, this, Slot(&TfrmMain::cboFrameRateChange));
  connect(cboMaxSize, &QComboBox::currentIndexChanged, this, Slot(&TfrmMain::cboMaxSizeChange));
  // A frame-size change only asks for a new estimate; the other lists have handlers of their own.
  connect(cboFrameSize, &QComboBox::currentIndexChanged, this, Slot(&TfrmMain::RequestEstimate));
  connect(TrackBar1, &QSlider::valueChanged, this, Slot(&TfrmMain::TrackBar1Change));
  connect(Image1, &TPictureBox::Clicked, this, Slot(&TfrmMain::Image1Click));
}

void TfrmMain::FormCreate() {
  setAcceptDrops(true);
  CreateGlobalObject();
  // The application name titles the box of ShowTaskError and the directory dialog's messages.
  QApplication::setApplicationName("Vantacel");
  setWindowTitle("Vantacel");
  // The maker's address opens the log, followed by an empty line.
  Log(kMakerWebAddress);
  Log("");
  btnWebSite->setToolTip(kMakerWebAddress);
  Image1->setToolTip("Click to view current picture in actual size");

  FFDecoder = std::make_unique<TFFDecoder>();
  FFLogger = std::make_unique<TFFLogger>();
  OpenFileDialog = [this] {
    QFileDialog dialog(this);
    SetUpOpenDialog(dialog);
    // Only the first selected file is used; value(0) gives an empty string when there is none.
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0).toStdString() : std::string();
  };
  ChooseDirectory = [this] {
    // Made the first time, owned by the window and kept for the next time.
    if (!FDirectoryDialog) FDirectoryDialog = new TfmDirectory(this);
    // exec's return code is ignored: Cancel clears ResultPath, so an empty path means no choice.
    FDirectoryDialog->exec();
    return FDirectoryDialog->ResultPath();
  };
  ConfirmExit = [this] {
    return QMessageBox::question(this, "Warning", "Do you really want to exit?", QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
  };
  ShowWarning = [this](const std::string &text) {
    QMessageBox::warning(this, "Warning", QString::fromStdString(text), QMessageBox::Ok);
  };
  OpenFolder = [](const std::string &path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
  };
  ShowTaskError = [this](const std::string &text) {
    QMessageBox::warning(this, QApplication::applicationName(), QString::fromStdString(text), QMessageBox::Ok);
  };
  SavePictureDialog = [this](const std::string &proposed) {
    QFileDialog dialog(this);
    SetUpSavePictureDialog(dialog);
    dialog.selectFile(QString::fromStdString(proposed));
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0).toStdString() : std::string();
  };
  OpenAddress = [](const std::string &address) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
  };

  // An empty 24-bit bitmap. resizeEvent treats width 0 as no frame and resets the view instead of
  // drawing.
  FFrameBitmap = TBitmap(0, 0, TPixelFormat::pf24bit);
  ResetView();
  CreateConversion();

  // A separate top-level tool window that stays on top. It is owned by the unique_ptr, not by a Qt
  // parent, so it is deleted along with the window's members.
  FPreviewForm = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint);
  FPreviewForm->setWindowTitle("Preview");
  auto *image = new QLabel(FPreviewForm.get());
  image->setObjectName("Image");
  image->setAlignment(Qt::AlignCenter);
  image->setScaledContents(true);
  // The window's size is the window's choice (PlacePreview), not the
  // picture's: a big frame is shown scaled down.
  image->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  // autoFillBackground is needed for the palette's Window colour to be painted behind the label.
  image->setAutoFillBackground(true);
  QPalette p = image->palette();
  p.setColor(QPalette::Window, ToQColor(kSkyBlue));
  image->setPalette(p);
  auto *layout = new QVBoxLayout(FPreviewForm.get());
  // With no margins, the label fills the whole preview window.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(image);
  FTrimStart = FTrimEnd = 0;
}

// Each line is kept in FLog, which the tests read, and is also appended to the log control.
void TfrmMain::Log(const std::string &line) {
  FLog.push_back(line);
  mmoLog->appendPlainText(QString::fromStdString(line));
}

// Forwards to the free FormatTime; the :: prefix keeps the call from reaching this member again.
std::string TfrmMain::FormatTime(int64_t micro) { return ::FormatTime(micro); }

QStringList TfrmMain::DialogFilters(std::span<const std::pair<const char *, const char *>> pairs) {
  // Qt takes a filter's patterns from its last parentheses, separated by
  // blanks; the dialog hides them, so each entry reads as its description.
  QStringList filters;
  for (const auto &[description, patterns] : pairs) {
    // For example, "*.3gp;*.3g2" becomes "3GP files (*.3gp,*.3g2) (*.3gp *.3g2)". A trailing ';',
    // as in the long lists, yields no empty pattern because of SkipEmptyParts.
    QStringList list = QString(patterns).split(';', Qt::SkipEmptyParts);
    filters << QString("%1 (%2)").arg(description, list.join(' '));
  }
  return filters;
}

QStringList TfrmMain::OpenDialogFilters() { return DialogFilters(kOpenFilter); }

void TfrmMain::SetUpOpenDialog(QFileDialog &dialog) {
  // ExistingFile lets exactly one existing file be chosen.
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setNameFilters(OpenDialogFilters());
}

std::function<void()> TfrmMain::Slot(void (TfrmMain::*handler)()) {
  // Binds a member handler to this window and wraps it, so that exceptions go to
  // ReportHandlerError.
  return GuardedSlot([this, handler] { (this->*handler)(); }, [this](const std::string &m) { ReportHandlerError(m); });
}

void TfrmMain::Guard(const std::function<void()> &handler) {
  RunGuarded(handler, [this](const std::string &m) { ReportHandlerError(m); });
}

void TfrmMain::ReportHandlerError(const std::string &message) {
  // Errors are marked with "***" in the log before the warning box shows them.
  Log("***" + message);
  ShowWarning(message);
}

void TfrmMain::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // FormShow runs only on the first show; later shows, such as after minimising, do not repeat it.
  if (!FShown) {
    FShown = true;
    Guard([this] { FormShow(); });
  }
}

void TfrmMain::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // The anchors move the controls first, so SetupSlider and the redraw see the new sizes.
  FLayout.Apply(size());
  Guard([this] {
    SetupSlider();
    // The canvas is filled sky blue first, so the bands around a fitted frame stay blue.
    Image1->FillCanvas(kSkyBlue);
    if (FFrameBitmap.Width() != 0) Image1->DrawFitted(FFrameBitmap);
    else ResetView();
  });
}

void TfrmMain::closeEvent(QCloseEvent *event) {
  // Ignored by default: the close goes ahead only if the guarded code accepts it, so an exception
  // or a No answer keeps the window open.
  event->ignore();
  if (FStopping) return; // the stop under way comes first
  Guard([&] {
    if (!ConfirmExit()) return;
    // A conversion is stopped first; the GIF of its frames so far is
    // written before the window goes.
    if (Converting()) {
      FClosing = true;
      StopConversion();
    }
    event->accept();
  });
}

// Goes through close(), so the confirmation in closeEvent applies to the Exit button too.
void TfrmMain::btnExitClick() { close(); }

void TfrmMain::dragEnterEvent(QDragEnterEvent *event) {
  // No other video while one is converted.
  if (event->mimeData()->hasUrls() && !Converting()) event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent *event) {
  // Non-local URLs are skipped. Converting is checked again because a conversion may have started
  // after the drag entered.
  std::vector<std::string> files;
  for (const QUrl &url : event->mimeData()->urls())
    if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
  Guard([&] {
    if (!Converting()) DropFiles(files);
  });
  // The drop is accepted even when nothing was opened.
  event->acceptProposedAction();
}
