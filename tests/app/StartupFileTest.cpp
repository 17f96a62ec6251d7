// A file named on the command line ("Open with" in a file manager) opens as
// the Open button opens the file its dialog chose.
#include <QPushButton>
#include <functional>

#include "tests/app/AppTestSupport.h"
#include "tools/testmedia/FramePattern.h"

using namespace testmedia;

namespace {

// What a user sees of a window after it opened a file (or tried to).
struct TOpened {
  std::vector<std::string> Log;
  std::string Title;
  int Frame, FrameCount;
  bool ConvertEnabled, SliderEnabled;
};

} // namespace

TEST_F(AppTest, AFileNamedAtStartUpOpensAsTheOpenButtonOpensIt) {
  // One window at a time: the window owns the process's one logger.
  window.reset();
  const auto opened = [this](const std::function<void(TfrmMain &)> &open) {
    TfrmMain w;
    w.ShowWarning = [this](const std::string &text) { warnings.push_back(text); };
    w.show();
    open(w);
    return TOpened{w.LogLines(),           w.windowTitle().toStdString(), ReadFrameNumber(w.FrameBitmap()),
                   w.FrameCount(),         w.btnStart->isEnabled(),       w.TrackBar1->isEnabled()};
  };
  struct Case {
    std::string Name;
    std::string LogLine; // a line the log must hold
    int Frame;           // the frame shown, -1 for none
  };
  const Case cases[] = {
      {kH264Mp4, "***FFDecoder.FileInfoText", 0},
      {kAudioOnly, "Stream #0: Audio", -1},
      {kGarbageAvi, "***File load error: " + MediaPath(kGarbageAvi) + ": Invalid data found when processing input", -1},
      {"none.avi", "***File load error: " + MediaPath("none.avi") + ": No such file or directory", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = MediaPath(c.Name);
    const TOpened byButton = opened([&](TfrmMain &w) {
      w.OpenFileDialog = [&] { return file; };
      w.btnOpenClick();
    });
    const TOpened atStart = opened([&](TfrmMain &w) { w.OpenFile(file); });

    EXPECT_NE(std::find(atStart.Log.begin(), atStart.Log.end(), c.LogLine), atStart.Log.end());
    EXPECT_EQ(atStart.Log, byButton.Log);
    EXPECT_EQ(atStart.Frame, c.Frame);
    EXPECT_EQ(byButton.Frame, c.Frame);
    EXPECT_EQ(atStart.Title, byButton.Title);
    EXPECT_EQ(atStart.FrameCount, byButton.FrameCount);
    EXPECT_EQ(atStart.ConvertEnabled, c.Frame >= 0);
    EXPECT_EQ(atStart.SliderEnabled, byButton.SliderEnabled);
  }
  EXPECT_TRUE(warnings.empty()) << warnings.front();
}
