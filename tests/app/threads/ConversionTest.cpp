// Conversions run from the window as a person runs them: a generated video
// opened, a stretch marked, "Convert to GIF" pressed, the GIF read back from
// the output folder by an independent reader. The encoder's worker reaches
// the window through the Qt event loop, which the tests keep running.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "app/QtDispatcher.h"
#include "engine/FFEncode.h"
#include "output/ConversionStatus.h"
#include "output/GIFConversion.h"
#include "platform/BitmapFile.h"
#include "tests/app/AppTestSupport.h"
#include "tests/gif/GifTestSupport.h"
#include "tools/testmedia/FramePattern.h"

using namespace testmedia;
namespace fs = std::filesystem;

namespace {

// Runs the event loop for a while.
void RunFor(int ms) {
  QElapsedTimer clock;
  clock.start();
  RunUntil([&] { return clock.elapsed() >= ms; });
}

std::vector<int> Range(int first, int count) {
  std::vector<int> v;
  for (int i = 0; i < count; i++) v.push_back(first + i);
  return v;
}

// Watches the preview window: the captions and sizes it shows, and a hook
// that runs when a caption appears.
class TPreviewWatch : public QObject {
public:
  explicit TPreviewWatch(QWidget *preview) : FPreview(preview) { preview->installEventFilter(this); }
  std::vector<std::string> Captions;
  std::vector<QSize> Sizes;
  std::function<void(const std::string &caption)> OnCaption;

protected:
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::WindowTitleChange && !FPreview->windowTitle().isEmpty()) {
      Captions.push_back(FPreview->windowTitle().toStdString());
      Sizes.push_back(FPreview->size());
      if (OnCaption) OnCaption(Captions.back());
    }
    return false;
  }

private:
  QWidget *FPreview;
};

class ConversionTest : public AppTest {
protected:
  void SetUp() override {
    FDispatcher = std::make_unique<TQtDispatcher>();
    AppTest::SetUp();
    window->show(); // applies the settings: the output folder is $HOME/vantacel
  }
  void TearDown() override {
    window.reset();
    FDispatcher.reset();
  }

  // Marks a start and an end frame (-1: no mark), stepping frame by frame
  // from the first, as a person finds a frame exactly.
  void MarkFrames(int start, int end) {
    window->btnResetClick();
    window->TrackBar1->setValue(0);
    int frame = 0;
    const auto stepTo = [&](int target) {
      for (; frame < target; frame++) window->btnNextFrameClick();
      ASSERT_EQ(ReadFrameNumber(window->FrameBitmap()), target);
    };
    if (start >= 0) {
      stepTo(start);
      window->btnTrimStartClick();
    }
    if (end >= 0) {
      stepTo(end);
      window->btnTrimEndClick();
    }
  }
  // Presses "Convert to GIF" and waits until the window is idle again.
  void Convert() {
    window->btnStartClick();
    ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  }
  bool Idle() const { return !window->Converting() && window->btnStart->isEnabled(); }
  std::string OptionText() const { return window->Encoder().Task(0).OutputOptions.at(0).OptionText; }
  std::string Output(const std::string &name) const { return home / ("vantacel/" + name); }
  size_t CountLines(const std::string &prefix) const {
    size_t n = 0;
    for (const std::string &line : window->LogLines()) n += line.rfind(prefix, 0) == 0;
    return n;
  }

  std::unique_ptr<TQtDispatcher> FDispatcher;
};

} // namespace

// The option text follows the marks and the chosen size; the GIF holds the
// marked frames at the video's pace, loops forever and is named after the
// video in the output folder, each conversion under the next free name.
TEST_F(ConversionTest, TheMarkedStretchBecomesAGIFInTheOutputFolder) {
  Open(kH264Mp4); // 60 frames, 25 a second
  ASSERT_EQ(window->Duration(), 2400000);
  const struct {
    const char *what;
    int sizeItem, start, end;
    std::string options, file;
    int width, height;
    std::vector<int> frames;
  } cases[] = {
      {"no marks, Auto - Original", 0, -1, -1, " -f rawrgb -c:v rawvideo -pix_fmt bgr24 -ss 0 -t 2.4",
       "h264_(new).gif", kWidth, kHeight, Range(0, 60)},
      {"a start mark only", 5, 40, -1, " -s 160x120 -f rawrgb -c:v rawvideo -pix_fmt bgr24 -ss 1.6 -t 0.8",
       "h264_(new_1).gif", 160, 120, Range(40, 20)},
      {"both marks", 2, 10, 20, " -s 176x144 -f rawrgb -c:v rawvideo -pix_fmt bgr24 -ss 0.4 -t 0.4",
       "h264_(new_2).gif", 176, 144, Range(10, 10)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    MarkFrames(c.start, c.end);
    window->cboFrameSize->setCurrentIndex(c.sizeItem);
    opened.clear();
    Convert();
    EXPECT_EQ(OptionText(), c.options);
    EXPECT_EQ(window->Conversion().OutputFileName(), Output(c.file));
    const TDecodedGIF gif = DecodeGIFFile(Output(c.file));
    EXPECT_EQ(gif.ScreenWidth, c.width);
    EXPECT_EQ(gif.ScreenHeight, c.height);
    EXPECT_EQ(ShownFrameNumbers(gif), c.frames);
    EXPECT_EQ(gif.LoopCount, 0); // forever, on the first frame only
    EXPECT_EQ(gif.LoopBlockFrame, 0);
    EXPECT_EQ(gif.LoopBlocks, 1);
    for (const TDecodedFrame &f : gif.Frames) EXPECT_EQ(f.Delay, 4); // 1/25 s
    EXPECT_TRUE(taskErrors.empty());
    // The end opens the output folder.
    EXPECT_EQ(opened, std::vector<std::string>{home / "vantacel"});
  }
}

// The log shows the conversion's steps in the order they happened, the
// status line the progress, and the preview window each frame at its size
// with its number; afterwards the window is as before, and Save Image saves
// the last converted frame.
TEST_F(ConversionTest, LogPreviewAndStatusFollowTheConversion) {
  Open(kMpeg4Avi);
  MarkFrames(5, 9);
  window->cboFrameSize->setCurrentIndex(6); // 320x240
  TPreviewWatch preview(window->PreviewForm());
  const size_t before = window->LogLines().size();
  window->btnStartClick();
  // The description of the conversion's own input, read before it runs.
  const std::string description = window->Encoder().InputFileDecoder(0, 0)->FileInfoText();
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));

  // The conversion's size, frame rate and quality are named once it can go.
  std::vector<std::string> expected = {
      "", description, "", "***Can do convert.",
      "Size: 320x240 (320x240 - qvga); frame rate: 25 fps (the video's own); quality: Standard", "",
      "FrameOutput write header", "GIF encoding: Standard"};
  for (int n = 1; n <= 4; n++)
    expected.push_back("FrameOutput write frame #" + std::to_string(n) + ", size=230400, key-frame=1");
  expected.push_back("FrameOutput write close");
  const std::string file = Output("mpeg4_(new).gif");
  const std::string written = ByteSizeText(int64_t(fs::file_size(file))) + ", 4 frames, 0.2 s";
  expected.push_back("Wrote " + file + ", " + written);
  EXPECT_EQ(std::vector<std::string>(window->LogLines().begin() + long(before), window->LogLines().end()), expected);
  EXPECT_EQ(description.rfind("File Name: " + MediaPath(kMpeg4Avi), 0), 0u);

  EXPECT_EQ(preview.Captions, (std::vector<std::string>{"#1", "#2", "#3", "#4"}));
  for (const QSize &size : preview.Sizes) EXPECT_EQ(size, QSize(320, 240));
  EXPECT_FALSE(window->PreviewForm()->isVisible()); // hidden at the end
  EXPECT_EQ(window->lblStatus->text().toStdString(), "Wrote mpeg4_(new).gif, " + written);
  EXPECT_EQ(window->lblStatus->toolTip().toStdString(), "Wrote " + file + ", " + written);

  for (QPushButton *b : {window->btnOpen, window->btnStart, window->btnSave, window->btnNextFrame,
                         window->btnTrimStart, window->btnReset})
    EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
  for (QPushButton *b : {window->btnStop, window->btnPause, window->btnResume})
    EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
  EXPECT_TRUE(window->TrackBar1->isEnabled());

  EXPECT_EQ(ReadFrameNumber(window->FrameBitmap()), 8);
  nextSaveName = home / "last.bmp";
  window->btnSaveClick();
  EXPECT_EQ(ReadFrameNumber(LoadBitmapFromBMPFile(nextSaveName)), 8);
}

// Without the preview the window stays hidden and the GIF gets every frame;
// a video whose slider could not move keeps it so afterwards. The option
// boxes reach the conversion.
TEST_F(ConversionTest, WithoutPreviewTheGIFStillGetsEveryFrame) {
  window->chkPreview->click();
  window->chkOptimze->click();
  window->chkOptmizecolormap->click();
  EXPECT_FALSE(window->Conversion().Optimize);
  EXPECT_TRUE(window->Conversion().OptimizeColorMap);
  Open(kRawH264); // no known duration: no " -t", converted to its end
  ASSERT_FALSE(window->TrackBar1->isEnabled());
  TPreviewWatch preview(window->PreviewForm());
  Convert();
  EXPECT_EQ(OptionText(), " -f rawrgb -c:v rawvideo -pix_fmt bgr24 -ss 0");
  EXPECT_TRUE(preview.Captions.empty());
  EXPECT_FALSE(window->PreviewForm()->isVisible());
  const TDecodedGIF gif = DecodeGIFFile(Output("raw_(new).gif"));
  EXPECT_EQ(ShownFrameNumbers(gif).size(), gif.Frames.size());
  EXPECT_EQ(ShownFrameNumbers(gif), Range(0, int(gif.Frames.size())));
  EXPECT_GE(gif.Frames.size(), 25u);
  EXPECT_FALSE(window->TrackBar1->isEnabled());
}

// A video of 720 lines at the window's default size: the status line shows
// all its figures (frame, speed, the GIF's size so far, time) in its place,
// and at the end what was written; the preview window stays within the
// screen with the frame's shape, showing each frame's number.
TEST_F(ConversionTest, AnHDConversionFitsTheStatusLineAndTheScreen) {
  Open(kH264Hd);
  ASSERT_EQ(window->size(), QSize(794, 536));
  window->Encoder().SetProgressInterval(100);
  TPreviewWatch preview(window->PreviewForm());
  std::vector<QString> statuses; // as shown while frames arrive
  std::vector<QRect> places;     // of the preview window
  preview.OnCaption = [&](const std::string &) {
    statuses.push_back(window->lblStatus->text());
    places.push_back(window->PreviewForm()->frameGeometry());
  };
  Convert();
  ASSERT_TRUE(taskErrors.empty());

  const auto fits = [&](const QString &text) {
    return window->lblStatus->fontMetrics().horizontalAdvance(text) <= window->lblStatus->width();
  };
  const QRegularExpression progress("^Frame \\d+, \\d+ fps, ([0-9.]+) (bytes|KB|MB), \\d+\\.\\d s$");
  bool sized = false;
  for (const QString &status : statuses) {
    if (status.isEmpty()) continue; // before the first report
    SCOPED_TRACE(status.toStdString());
    EXPECT_TRUE(fits(status));
    const QRegularExpressionMatch match = progress.match(status);
    EXPECT_TRUE(match.hasMatch());
    sized = sized || match.captured(1).toDouble() > 0;
  }
  EXPECT_TRUE(sized) << "no report showed the GIF's size";

  const std::string file = Output("h264_1280x720_(new).gif");
  const std::string figures =
      ByteSizeText(int64_t(fs::file_size(file))) + ", " + std::to_string(kH264HdFrames) + " frames, 2.0 s";
  // The name cut at its start if need be, the figures whole; the whole line
  // with the folder as tooltip.
  const QString shown = window->lblStatus->text();
  EXPECT_TRUE(fits(shown));
  EXPECT_TRUE(shown.startsWith("Wrote ")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QString::fromStdString("_(new).gif, " + figures))) << shown.toStdString();
  EXPECT_EQ(window->lblStatus->toolTip().toStdString(), "Wrote " + file + ", " + figures);
  EXPECT_EQ(CountLines("Wrote " + file + ", " + figures), 1u);

  ASSERT_EQ(preview.Captions.size(), size_t(kH264HdFrames));
  EXPECT_EQ(preview.Captions.front(), "#1");
  const QRect screen = window->PreviewForm()->screen()->availableGeometry();
  for (size_t k = 0; k < places.size(); k++) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(screen.contains(places[k])) << places[k].x() << "," << places[k].y() << " " << places[k].width()
                                            << "x" << places[k].height();
    const QSize size = preview.Sizes[k];
    EXPECT_NEAR(double(size.width()) / size.height(), double(kH264HdWidth) / kH264HdHeight, 0.01);
  }
}

// Stop during a conversion still writes the GIF of the frames so far; while
// it runs, the window can be resized and shows the actual-size view.
TEST_F(ConversionTest, StopWritesTheFramesSoFarAndTheWindowStaysUsable) {
  Open(kH264Vga); // 100 frames, upscaled: slow enough to act on
  window->cboFrameSize->setCurrentIndex(27); // 1280x720
  window->btnStartClick();
  ASSERT_TRUE(window->Converting());
  EXPECT_FALSE(window->btnStart->isEnabled());
  EXPECT_TRUE(window->btnStop->isEnabled());
  ASSERT_TRUE(RunUntil([&] { return window->Conversion().FrameCount() >= 3; }));

  window->resize(900, 640);
  EXPECT_EQ(window->Image1->Canvas().size(), QSize(768 + 106, 331 + 104));
  window->Image1Click(); // the last converted frame at actual size
  const auto views = window->findChildren<QDialog *>();
  ASSERT_EQ(views.size(), 1);
  EXPECT_EQ(views[0]->size(), QSize(1280, 720));
  views[0]->reject();

  window->btnStopClick();
  EXPECT_FALSE(window->btnStop->isEnabled());
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  const TDecodedGIF gif = DecodeGIFFile(Output("h264_640x480_(new).gif"));
  const std::vector<int> frames = ShownFrameNumbers(gif);
  EXPECT_GE(frames.size(), 3u);
  EXPECT_LT(frames.size(), size_t(kH264VgaFrames));
  EXPECT_EQ(frames, Range(0, int(frames.size())));
  EXPECT_EQ(gif.LoopCount, 0);
  EXPECT_EQ(CountLines("FrameOutput write close"), 1u);
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_TRUE(taskErrors.empty());
}

// Pause holds the conversion where it is: no frame and no progress while
// paused. Resume goes on to the end.
TEST_F(ConversionTest, PauseHoldsTheConversionAndResumeGoesOn) {
  Open(kMpeg4Avi);
  MarkFrames(0, 20);
  TPreviewWatch preview(window->PreviewForm());
  // Paused while the third frame is shown: the worker waits for the window
  // then, so the pause is in place before it could write another frame.
  preview.OnCaption = [&](const std::string &caption) {
    if (caption == "#3") window->btnPauseClick();
  };
  window->btnStartClick();
  ASSERT_TRUE(RunUntil([&] { return window->Encoder().Paused() && CountLines("FrameOutput write frame") == 3; }));
  EXPECT_FALSE(window->btnPause->isEnabled());
  EXPECT_TRUE(window->btnResume->isEnabled());
  const QString status = window->lblStatus->text();
  const int appended = window->Conversion().FrameCount();
  RunFor(1000);
  EXPECT_EQ(window->Conversion().FrameCount(), appended);
  EXPECT_LE(appended, 3);
  EXPECT_EQ(CountLines("FrameOutput write frame"), 3u);
  EXPECT_EQ(window->lblStatus->text(), status);
  EXPECT_TRUE(window->Converting());

  window->btnResumeClick();
  EXPECT_TRUE(window->btnPause->isEnabled());
  EXPECT_FALSE(window->btnResume->isEnabled());
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  EXPECT_EQ(ShownFrameNumbers(DecodeGIFFile(Output("mpeg4_(new).gif"))), Range(0, 20));
}

// Closing the window during a conversion asks first; "No" lets it go on,
// "Yes" stops it, writes the GIF of the frames so far and closes.
TEST_F(ConversionTest, ClosingDuringAConversionAsksThenStopsCleanly) {
  Open(kH264Vga);
  window->cboFrameSize->setCurrentIndex(27);
  window->btnStartClick();
  ASSERT_TRUE(RunUntil([&] { return window->Conversion().FrameCount() >= 2; }));
  exitAnswer = false;
  window->close();
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->Converting());

  exitAnswer = true;
  window->close();
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->Converting());
  const std::vector<int> frames = ShownFrameNumbers(DecodeGIFFile(Output("h264_640x480_(new).gif")));
  EXPECT_GE(frames.size(), 2u);
  EXPECT_LT(frames.size(), size_t(kH264VgaFrames));
  window.reset(); // delivers what is left on the way out
  EXPECT_TRUE(opened.empty()); // no folder opens on the way out
}

// A video that can no longer be opened: the log says why and the window
// stays as it was.
TEST_F(ConversionTest, AConversionThatCannotStartLogsWhy) {
  const std::string copy = home / "clip.mp4";
  fs::copy_file(MediaPath(kH264Mp4), copy);
  nextFile = copy;
  window->btnOpenClick();
  fs::remove(copy);
  window->btnStartClick();
  const auto &log = window->LogLines();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 3], "");
  EXPECT_EQ(log[log.size() - 2], "***File open error: " + copy + ": No such file or directory");
  EXPECT_EQ(log.back(), "");
  EXPECT_FALSE(window->Converting());
  EXPECT_TRUE(window->btnStart->isEnabled());
  EXPECT_TRUE(window->btnOpen->isEnabled());
  EXPECT_FALSE(window->PreviewForm()->isVisible());
  RunFor(100);
  EXPECT_TRUE(opened.empty());
}

// An output folder that takes no file fails the conversion as it starts,
// before a frame is converted: the warning box shows why, no GIF is
// written, the window is idle again.
// One that cannot be created is replaced by the fallback folder, with a
// warning, and the GIF goes there.
TEST_F(ConversionTest, OutputFolderProblemsReachTheUser) {
  Open(kMpeg4Avi);
  MarkFrames(0, 5);
  TIniFile settings(home / ".config/vantabox/vantacelfree.ini");

  settings.WriteString("settings", "OutPutDir", "/proc");
  Convert();
  ASSERT_EQ(taskErrors.size(), 1u);
  EXPECT_NE(taskErrors[0].find("/proc/mpeg4_(new).gif"), std::string::npos) << taskErrors[0];
  EXPECT_FALSE(fs::exists("/proc/mpeg4_(new).gif"));
  EXPECT_EQ(CountLines("FrameOutput write header"), 1u);
  EXPECT_EQ(CountLines("FrameOutput write frame"), 0u);
  EXPECT_FALSE(window->PreviewForm()->isVisible());
  EXPECT_TRUE(warnings.empty());

  std::ofstream(home / "file") << "x";
  settings.WriteString("settings", "OutPutDir", home / "file/sub");
  Convert();
  EXPECT_EQ(warnings, std::vector<std::string>{"Cannot create output directory:" + (home / "file/sub") +
                                               ".It will create default directory " + (home / "dediruduvarodu") +
                                               "!"});
  EXPECT_EQ(taskErrors.size(), 1u);
  EXPECT_EQ(ShownFrameNumbers(DecodeGIFFile(home / "dediruduvarodu/mpeg4_(new).gif")), Range(0, 5));
  EXPECT_EQ(settings.ReadString("settings", "OutPutDir", ""), home / "dediruduvarodu");
}


// A width that keeps the shape, a frame-rate cap and a quality chosen in the
// window: the option text, the GIF and the log line that names them; a
// width beyond the video is refused with a word and nothing starts.
TEST_F(ConversionTest, TheChosenWidthFrameRateAndQualityGoToTheConversion) {
  Open(kRate60Mp4); // 320x180, 60 frames a second for one second
  window->cboFrameSize->setCurrentText("Width 320 (keep shape)");
  window->cboFrameRate->setCurrentText("10 fps");
  window->cboQuality->setCurrentText("High");
  Convert();
  EXPECT_EQ(OptionText(), " -s 320x180 -f rawrgb -c:v rawvideo -pix_fmt bgr24 -ss 0 -t 1 -r 10 -vf fps=10:round=up:eof_action=pass");
  EXPECT_EQ(CountLines("Size: 320x180 (Width 320 (keep shape)); frame rate: 10 fps (the video's 60 fps); quality: High"),
            1u);
  const TDecodedGIF gif = DecodeGIFFile(Output("rate_60_(new).gif"));
  EXPECT_EQ(gif.ScreenWidth, 320);
  EXPECT_EQ(gif.ScreenHeight, 180);
  EXPECT_EQ(gif.Frames.size(), 10u);
  int total = 0;
  for (const TDecodedFrame &f : gif.Frames) total += f.Delay;
  EXPECT_EQ(total, 100);
  EXPECT_TRUE(warnings.empty());

  window->cboFrameSize->setCurrentText("Width 480 (keep shape)");
  opened.clear();
  window->btnStartClick();
  EXPECT_FALSE(window->Converting());
  EXPECT_TRUE(window->btnStart->isEnabled());
  const std::string refusal = "A width of 480 is larger than the video (320x180 as shown); choose 320 or less";
  EXPECT_EQ(warnings, std::vector<std::string>{refusal});
  EXPECT_EQ(window->LogLines()[window->LogLines().size() - 2], "***Cannot do convert, error: " + refusal);
  EXPECT_EQ(window->Encoder().TaskCount(), 0);
  RunFor(100);
  EXPECT_FALSE(fs::exists(Output("rate_60_(new_1).gif")));
  EXPECT_TRUE(opened.empty());
}
