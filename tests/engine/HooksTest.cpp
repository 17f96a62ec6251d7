// Hooks and previews of the encoder component's tasks, on real transcodes
// run in this thread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "engine/FFEncode.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/TranscodeTestSupport.h"

using namespace testmedia;
using ::testing::ElementsAreArray;

namespace {

// Each test drives one encoder whose single task is always index 0, writing into a temporary
// folder; handlers are set on FEncoder before Run, and what they record is checked after Run
// returns.
class HooksTest : public TEngineTest {
protected:
  // The PreviewWindows test installs a factory whose lambda captures its locals by reference, so
  // it is cleared here before those locals are gone and before the next test starts.
  void TearDown() override {
    SetPreviewWindowFactory(nullptr);
    TEngineTest::TearDown();
  }

  // Runs one task from input into the folder's output with options, here.
  void Run(const std::string &input, const std::string &output, TOutputOptions options) {
    // Clearing first keeps the new task at index 0, which StartTask(0) and Task() rely on.
    FEncoder.ClearTasks();
    const int task = FEncoder.AddTask(MediaPath(input));
    ASSERT_GE(task, 0) << FEncoder.LastErrorText();
    ASSERT_GE(FEncoder.SetOutput(task, FDir / output, &options), 0) << FEncoder.LastErrorText();
    // Only calls with a non-negative TaskIndex are kept, so FTermination holds the end of the task
    // itself.
    FEncoder.OnTerminate = [this](TObject *, const TTerminateInfo &info) {
      if (info.TaskIndex >= 0) FTermination = info;
    };
    // The task runs in this thread, so the termination handler has already run when the next line
    // reads FTermination.
    FEncoder.StartTask(0);
    EXPECT_FALSE(FTermination.ExceptionRaised) << FTermination.ExceptionMessage;
  }
  static TOutputOptions Options(const std::string &text) {
    TOutputOptions o;
    o.OptionText = text;
    return o;
  }
  // The sender to filter log reports by, as ReportsAt and Reported take it.
  const TObject *Task() const { return &FEncoder.Task(0); }

  TTempFolder FDir;
  TFFEncoder FEncoder;
  TTerminateInfo FTermination;
};

// A copy of the hook's info taken during the call, so it can be checked after the run; Picture is
// copied as its plane pointers and line sizes, so the test checks only that they are set and large
// enough.
struct TFrameCall {
  int TaskIndex, FrameNumber, PixFmt, Width, Height;
  int64_t PTS;
  TPicture Picture;
};

TFrameCall Recorded(PFrameHookInfo info) {
  return {info->TaskIndex, info->FrameNumber, info->PixFmt, info->Width, info->Height, info->PTS, *info->Picture};
}

// Sets every byte of every row to 255; the read-back helpers then find no frame number, and the
// tests expect -1 for such a picture.
void Whiten(TBitmap &bitmap) {
  for (int y = 0; y < bitmap.Height(); y++) memset(bitmap.ScanLine(y), 255, size_t(bitmap.RowBytes()));
}

TEST_F(HooksTest, FrameHooksGetThePlanesOfEachSideAndWhatTheyChangeIsEncoded) {
  std::vector<TFrameCall> in, out;
  FEncoder.OnFrameInputHook = [&](TObject *sender, PFrameHookInfo info) {
    EXPECT_EQ(sender, &FEncoder);
    in.push_back(Recorded(info));
  };
  // The output side turns every picture white.
  FEncoder.OnFrameOutputHook = [&](TObject *, PFrameHookInfo info) {
    out.push_back(Recorded(info));
    const TPicture &p = *info->Picture;
    // Luma 235 and chroma 128 give white in limited-range YUV; the chroma planes of 4:2:0 are half
    // size, 80x60 for a 160x120 picture.
    for (int y = 0; y < info->Height; y++) memset(p.Data[0] + y * p.Linesize[0], 235, size_t(info->Width));
    for (int plane = 1; plane <= 2; plane++)
      for (int y = 0; y < info->Height / 2; y++) memset(p.Data[plane] + y * p.Linesize[plane], 128, size_t(info->Width / 2));
  };
  TOutputOptions options = Options("-c:v ffv1 -s 160x120");
  options.FrameInputHook = options.FrameOutputHook = true;
  Run(kMpeg4Avi, "white.mkv", options);

  ASSERT_EQ(in.size(), size_t(kMpeg4Frames));
  ASSERT_EQ(out.size(), size_t(kMpeg4Frames));
  for (int i = 0; i < kMpeg4Frames; i++) {
    const TFrameCall &a = in[size_t(i)], &b = out[size_t(i)];
    EXPECT_EQ(a.TaskIndex, 0);
    // Frame numbers count from 1, and PTS is in microseconds: 1e6 / 25 frames a second = 40000 per
    // picture.
    EXPECT_EQ(a.FrameNumber, i + 1);
    EXPECT_EQ(a.PTS, i * 40000);
    EXPECT_EQ(a.PixFmt, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(a.Width, 320);
    EXPECT_EQ(a.Height, 240);
    EXPECT_GE(a.Picture.Linesize[0], 320);
    EXPECT_GE(a.Picture.Linesize[1], 160);
    EXPECT_GE(a.Picture.Linesize[2], 160);
    EXPECT_TRUE(a.Picture.Data[0] && a.Picture.Data[1] && a.Picture.Data[2]);
    EXPECT_EQ(b.FrameNumber, i + 1);
    EXPECT_EQ(b.PTS, i * 40000);
    EXPECT_EQ(b.PixFmt, AV_PIX_FMT_YUV420P);
    // The output side sees the picture after "-s 160x120", while the input side saw the source's
    // 320x240.
    EXPECT_EQ(b.Width, 160);
    EXPECT_EQ(b.Height, 120);
    EXPECT_GE(b.Picture.Linesize[0], 160);
  }
  const TReadBack white = ReadBack(FDir / "white.mkv");
  EXPECT_EQ(white.Width, 160);
  // Every picture was whitened by the output hook, so no frame number can be read back from any of
  // them.
  EXPECT_THAT(white.Numbers, ElementsAreArray(std::vector<int>(size_t(kMpeg4Frames), -1)));
}

// The same check runs once with only the input hook switched on and once with only the output
// hook.
TEST_F(HooksTest, AVideoHookThatStopsIsCalledOnce) {
  for (const bool input : {true, false}) {
    SCOPED_TRACE(input ? "input" : "output");
    int calls = 0;
    FEncoder.OnVideoInputHook = FEncoder.OnVideoOutputHook = [&](TObject *, PHookInfo info) {
      calls++;
      Whiten(*info->Bitmap);
      // Setting StopHook on the first call must keep the hook from being called for any later
      // picture.
      info->StopHook = true;
    };
    TOutputOptions options = Options("-c:v ffv1");
    options.VideoInputHook = input;
    options.VideoOutputHook = !input;
    Run(kMpeg4Avi, input ? "in.mkv" : "out.mkv", options);
    EXPECT_EQ(calls, 1);
    // The one picture it saw went out as it left it.
    std::vector<int> numbers = Range(0, kMpeg4Frames);
    // Only the first picture was whitened; the others keep their numbers.
    numbers[0] = -1;
    EXPECT_THAT(ReadBack(FDir / (input ? "in.mkv" : "out.mkv")).Numbers, ElementsAreArray(numbers));
  }
}

// What a video hook leaves in its bitmap reaches the picture only when it
// lets Update stand and raises nothing.
TEST_F(HooksTest, WhatAVideoHookDrawsGoesOnUnlessItSaysNoOrFails) {
  struct TCase {
    const char *Name;
    bool Update, Throws, Changed;
  } cases[] = {
      {"draws", true, false, true},
      {"draws, then says no", false, false, false},
      {"draws, then raises", true, true, false},
  };
  for (const bool input : {true, false}) {
    for (const TCase &c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (input ? ", input" : ", output"));
      FReports.clear();
      std::vector<int> numbers;
      FEncoder.OnVideoInputHook = FEncoder.OnVideoOutputHook = [&](TObject *, PHookInfo info) {
        // Update and StopHook start as true and false on every call, whatever the previous call
        // left in them.
        EXPECT_TRUE(info->Update);
        EXPECT_FALSE(info->StopHook);
        EXPECT_EQ(info->Bitmap->Width(), 320);
        EXPECT_EQ(info->Bitmap->PixelFormat(), TPixelFormat::pf24bit);
        numbers.push_back(ReadFrameNumber(*info->Bitmap));
        // The push above makes numbers.size() equal to this picture's frame number, counted from
        // 1.
        EXPECT_EQ(info->FrameNumber, int(numbers.size()));
        EXPECT_EQ(info->PTS, int64_t(numbers.size() - 1) * 40000);
        Whiten(*info->Bitmap);
        info->Update = c.Update;
        // The exception is raised after drawing; the expectations below require the picture to go
        // out unchanged and the hook to keep being called for every picture.
        if (c.Throws) throw std::runtime_error("no ink");
      };
      TOutputOptions options = Options("-c:v ffv1");
      options.VideoInputHook = input;
      options.VideoOutputHook = !input;
      Run(kMpeg4Avi, "drawn.mkv", options);
      // Every picture was seen, as it came.
      EXPECT_THAT(numbers, ElementsAreArray(Range(0, kMpeg4Frames)));
      EXPECT_THAT(ReadBack(FDir / "drawn.mkv").Numbers,
                  ElementsAreArray(c.Changed ? std::vector<int>(size_t(kMpeg4Frames), -1) : Range(0, kMpeg4Frames)));
      const std::vector<std::string> errors = ReportsAt(Task(), llError);
      // One error report per picture, each carrying the exception's message.
      EXPECT_EQ(errors, c.Throws ? std::vector<std::string>(size_t(kMpeg4Frames), "Error occurs VideoHook event: no ink")
                                 : std::vector<std::string>());
      // Removing the file makes sure the next case reads back only what it wrote itself.
      ASSERT_TRUE(std::filesystem::remove(FDir / "drawn.mkv"));
    }
  }
}

TEST_F(HooksTest, VideoHooksGetBitmapsOfTheDepthTheOutputAsksFor) {
  for (const int bits : {8, 15, 16, 32}) {
    SCOPED_TRACE(bits);
    std::vector<int> depths;
    FEncoder.OnVideoOutputHook = [&](TObject *, PHookInfo info) {
      depths.push_back(info->Bitmap->BitsPerPixel());
      // With Update false the bitmap is never written back, so only its depth matters here.
      info->Update = false;
    };
    TOutputOptions options = Options("-c:v ffv1 -frames 3");
    options.VideoOutputHook = true;
    options.VideoHookBitsPixel = bits;
    Run(kMpeg4Avi, "depth" + std::to_string(bits) + ".mkv", options);
    // A 15-bit request gives a bitmap that reports 16 bits per pixel; the other depths come back
    // as asked.
    EXPECT_EQ(depths, std::vector<int>(3, bits == 15 ? 16 : bits));
  }
}

TEST_F(HooksTest, PreviewBitmapsComeAtMostOncePerIntervalFromTheFirstPicture) {
  struct TPreview {
    std::chrono::steady_clock::time_point At;
    int FrameNumber, Shown, Width;
    int64_t PTS;
  };
  std::vector<TPreview> previews;
  // Bitmap previews are switched on before the run; the handler records when each preview arrived.
  FEncoder.SetPreviewBitmap(true);
  FEncoder.OnPreviewBitmap = [&](TObject *, const TPreviewInfo &info) {
    previews.push_back({std::chrono::steady_clock::now(), info.FrameNumber, ReadFrameNumber(*info.Bitmap),
                        info.Bitmap->Width(), info.PTS});
  };
  Run(kMpeg4Avi, "slow.avi", Options(kPreviewedOptions));

  ASSERT_GE(previews.size(), 2u);
  EXPECT_EQ(previews[0].FrameNumber, 1);
  for (size_t i = 0; i < previews.size(); i++) {
    const TPreview &p = previews[i];
    SCOPED_TRACE(p.FrameNumber);
    // The previewed options give a 640-wide output picture.
    EXPECT_EQ(p.Width, 640);
    // 250 pictures a second from 25: each source picture ten times.
    EXPECT_EQ(p.Shown, (p.FrameNumber - 1) / 10);
    // At 250 pictures a second each one lasts 1e6 / 250 = 4000 microseconds.
    EXPECT_EQ(p.PTS, int64_t(p.FrameNumber - 1) * 4000);
    if (i == 0) continue;
    EXPECT_GT(p.FrameNumber, previews[i - 1].FrameNumber);
    // Previews must be spaced more than 100 ms apart by the clock, not just by frame number.
    EXPECT_GT(p.At - previews[i - 1].At, std::chrono::milliseconds(100));
  }
}

// A preview window that the user closes when it has shown closeAfter
// pictures (0: never).
class TFakeWindow : public TPreviewWindow {
public:
  // FShows is the test's own counter, so it still holds the number of shows after the window is
  // destroyed.
  TFakeWindow(int &shows, int closeAfter) : FShows(shows), FCloseAfter(closeAfter) {}
  bool Show(const TBitmap &bitmap, int, int64_t) override {
    EXPECT_EQ(bitmap.Width(), 640);
    // Returning false reports a close; with closeAfter 2 the first call returns true (1 != 2) and
    // the second false, while 0 is never reached from 1 upward.
    return ++FShows != FCloseAfter;
  }

private:
  int &FShows;
  int FCloseAfter;
};

TEST_F(HooksTest, PreviewWindows) {
  struct TCase {
    const char *Name;
    bool Bitmaps, Factory;
    int CloseAfter;
    int Made, Shows; // -1: at least one
    bool SwitchLeftOn;
  } cases[] = {
      {"bitmaps take precedence", true, true, 0, 0, 0, true},
      {"closed by the user", false, true, 2, 1, 2, false},
      {"no window can be made", false, false, 0, 0, 0, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    FReports.clear();
    int made = 0, shows = 0, bitmaps = 0;
    // The factory captures made, shows and c by reference; TearDown clears it after the test.
    SetPreviewWindowFactory(c.Factory ? TPreviewWindowFactory([&] {
      made++;
      return std::make_unique<TFakeWindow>(shows, c.CloseAfter);
    })
                                      : nullptr);
    FEncoder.SetPreview(true);
    FEncoder.SetPreviewBitmap(c.Bitmaps);
    FEncoder.OnPreviewBitmap = [&](TObject *, const TPreviewInfo &) { bitmaps++; };
    Run(kMpeg4Avi, "preview.avi", Options(kPreviewedOptions));
    EXPECT_EQ(made, c.Made);
    EXPECT_EQ(shows, c.Shows);
    // More than one bitmap is required, so a single stray call does not count as bitmap previews.
    EXPECT_EQ(bitmaps > 1, c.Bitmaps) << bitmaps;
    // The window switch stays set only when bitmaps took precedence; a user close or a missing
    // window clears it.
    EXPECT_EQ((FEncoder.Task(0).PreviewSwitches() & TCustomFFmpeg::kPreviewWindow) != 0, c.SwitchLeftOn);
    // The warning is expected exactly when no factory was installed.
    EXPECT_EQ(Reported(Task(), llWarning, "There is no preview window to show the pictures in."), !c.Factory);
    ASSERT_TRUE(std::filesystem::remove(FDir / "preview.avi"));
  }
}

TEST_F(HooksTest, DeinterlacingReachesThePicturesAndKeepsThemWhole) {
  std::map<bool, std::vector<uint32_t>> sums;
  for (const bool deinterlace : {false, true}) {
    std::vector<uint32_t> &list = sums[deinterlace];
    FEncoder.OnFrameOutputHook = [&](TObject *, PFrameHookInfo info) {
      uint32_t sum = 0;
      for (int y = 0; y < info->Height; y++)
        for (int x = 0; x < info->Width; x++) sum = sum * 31 + info->Picture->Data[0][y * info->Picture->Linesize[0] + x];
      list.push_back(sum);
    };
    TOutputOptions options = Options(std::string("-c:v ffv1") + (deinterlace ? " -deinterlace" : ""));
    options.FrameOutputHook = true;
    const std::string name = deinterlace ? "deinterlaced.mkv" : "plain.mkv";
    Run(kMpeg4Avi, name, options);
    // Deinterlacing must not disturb the frame numbers read back.
    EXPECT_THAT(ReadBack(FDir / name).Numbers, ElementsAreArray(Range(0, kMpeg4Frames)));
  }
  // Task() here is the deinterlaced run's task, the last one started.
  EXPECT_FALSE(Reported(Task(), llWarning, "Deinterlacing failed."));
  ASSERT_EQ(sums[true].size(), size_t(kMpeg4Frames));
  ASSERT_EQ(sums[false].size(), size_t(kMpeg4Frames));
  int differing = 0;
  for (int i = 0; i < kMpeg4Frames; i++) differing += sums[true][size_t(i)] != sums[false][size_t(i)];
  // yadif leaves a picture without moving edges as it was.
  EXPECT_GT(differing, kMpeg4Frames / 2);
}

// The audio hook is called directly on the task's AudioHook with a hand-made frame; no transcode
// is started.
TEST_F(HooksTest, TheAudioHookGetsPlanarSoundInterleavedAndWhatItChangesGoesBack) {
  const int task = FEncoder.AddTask(MediaPath(kMpeg4Avi));
  ASSERT_GE(task, 0);
  TOutputOptions options = Options("-c:v ffv1");
  options.AudioHook = true;
  ASSERT_GE(FEncoder.SetOutput(task, FDir / "a.mkv", &options), 0);
  struct TCall {
    int TaskIndex, Size, Rate, Channels, Format;
    int64_t PTS;
    std::vector<int16_t> Samples;
  };
  std::vector<TCall> calls;
  FEncoder.OnAudioHook = [&](TObject *, int taskIndex, int64_t pts, uint8_t *sample, int size, int rate, int channels,
                             AVSampleFormat format) {
    int16_t *values = reinterpret_cast<int16_t *>(sample);
    calls.push_back({taskIndex, size, rate, channels, format, pts, std::vector<int16_t>(values, values + size / 2)});
    // The hook doubles each sample in the buffer it was given; the checks below find the doubled
    // values in the frame's own layout.
    for (int i = 0; i < size / 2; i++) values[i] = int16_t(values[i] * 2);
  };
  for (const AVSampleFormat format : {AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_S16}) {
    SCOPED_TRACE(format);
    ff::FramePtr frame = ff::MakeFrame();
    frame->format = format;
    frame->nb_samples = 3;
    frame->sample_rate = 8000;
    av::util.av_channel_layout_default(&frame->ch_layout, 2);
    ASSERT_GE(av::util.av_frame_get_buffer(frame.get(), 0), 0);
    // Left 1 2 3, right 11 12 13.
    const bool planar = format == AV_SAMPLE_FMT_S16P;
    for (int i = 0; i < 3; i++)
      for (int c = 0; c < 2; c++) {
        // Planar frames keep each channel in its own plane at index i; interleaved ones keep both
        // in plane 0 at 2 * i + c.
        int16_t *at = planar ? reinterpret_cast<int16_t *>(frame->data[c]) + i
                             : reinterpret_cast<int16_t *>(frame->data[0]) + 2 * i + c;
        *at = int16_t(10 * c + i + 1);
      }
    TInputStreamRec ist;
    // The stream's Pts is what the hook receives as its time.
    ist.Pts = 120000;
    calls.clear();
    FEncoder.Task(task).AudioHook(ist, *frame);
    ASSERT_EQ(calls.size(), 1u);
    const TCall &call = calls[0];
    EXPECT_EQ(call.TaskIndex, task);
    EXPECT_EQ(call.PTS, 120000);
    // Size is in bytes: 3 samples × 2 channels × 2 bytes = 12.
    EXPECT_EQ(call.Size, 12);
    EXPECT_EQ(call.Rate, 8000);
    EXPECT_EQ(call.Channels, 2);
    // The hook is told S16 for both the planar and the interleaved input.
    EXPECT_EQ(call.Format, AV_SAMPLE_FMT_S16);
    // The samples arrive interleaved, left then right: 1, 11, 2, 12, 3, 13.
    EXPECT_EQ(call.Samples, (std::vector<int16_t>{1, 11, 2, 12, 3, 13}));
    for (int i = 0; i < 3; i++)
      for (int c = 0; c < 2; c++) {
        const int16_t *at = planar ? reinterpret_cast<int16_t *>(frame->data[c]) + i
                                   : reinterpret_cast<int16_t *>(frame->data[0]) + 2 * i + c;
        EXPECT_EQ(*at, 2 * (10 * c + i + 1));
      }
  }
}

} // namespace
