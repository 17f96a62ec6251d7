// The encoder component: tasks on worker threads of their own, events
// handed to the main thread, pause, resume and stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "engine/FFEncode.h"
#include "platform/Exception.h"
#include "platform/MainThread.h"
#include "tests/engine/TranscodeTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/testmedia/TestMedia.h"

using namespace testmedia;

namespace {

// A conversion slow enough to be paused and stopped on its way.
constexpr const char *kSlowOptions = "-c:v mpeg4 -q:v 2 -r 250 -s 1280x960";

// One record per OnTerminate call. The tests treat a record with TaskIndex -1 as the notice that
// closes the whole batch, and Thread as the id of the thread the notice is credited to.
struct TNotice {
  int TaskIndex;
  bool Finished, ExceptionRaised;
  std::string Message;
  unsigned Thread;
};

class TEncoderTest : public ::testing::Test {
protected:
  // Loads the media libraries before any task is added and installs the default handler that
  // records every notice. Tests that need another handler replace OnTerminate after this runs.
  void SetUp() override {
    LoadMediaLibraries();
    FEncoder.OnTerminate = [this](TObject *, const TTerminateInfo &info) {
      FNotices.push_back({info.TaskIndex, info.Finished, info.ExceptionRaised, info.ExceptionMessage,
                          CurrentThreadId()});
    };
  }

  // A task converting input with output options into a file of the folder.
  int AddTask(const std::string &input, const std::string &output, const std::string &options) {
    // A negative index from the encoder goes back unchanged, so the caller's ASSERT_GE stops the
    // test before an output is set on a task that does not exist.
    const int task = FEncoder.AddTask(MediaPath(input));
    if (task < 0) return task;
    TOutputOptions o;
    o.OptionText = options;
    // Any negative result of SetOutput becomes -1. On success the task index is returned, so
    // callers can check both steps with one ASSERT_GE.
    return FEncoder.SetOutput(task, FDir / output, &o) < 0 ? -1 : task;
  }

  // Runs the main thread's queue until the final notice or the time limit.
  bool PumpUntilAllEnded(int seconds = 60) {
    // The deadline is fixed once. Each pass runs the dispatcher's queue, where events bound for
    // the main thread are delivered, so FNotices only grows inside this loop.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      FDispatcher.CheckSynchronize(20);
      // Only the newest notice is looked at, because the batch's -1 notice is expected to arrive
      // after every task's own notice.
      if (!FNotices.empty() && FNotices.back().TaskIndex == -1) return true;
    }
    return false;
  }
  // Starts one slow task and returns once it has reported progress; the
  // reports go on being counted.
  void StartSlowTaskUntilProgress(std::atomic<int> &reports, const char *second = nullptr) {
    // 100 is the lowest interval the encoder keeps (a request for 50 reads back as 100), so the
    // first report comes as early as the encoder allows.
    FEncoder.SetProgressInterval(100);
    // The handler counts by reference into the caller's atomic. The caller must keep it alive
    // until the run has ended, which each caller does by stopping and pumping in the same scope.
    FEncoder.OnProgress = [&reports](TObject *, PProgressInfo) { reports++; };
    ASSERT_GE(AddTask(kH264Vga, "slow.avi", kSlowOptions), 0);
    if (second) {
      ASSERT_GE(AddTask(kMpeg4Avi, second, "-c:v mpeg4"), 0);
    }
    // With one task at a time, an optional second task stays waiting behind the slow one while the
    // test works on the first.
    FEncoder.StartTask(1);
    ASSERT_TRUE(PumpUntil([&] { return reports > 0; }));
  }
  // Pumps until condition holds (checked on this thread).
  bool PumpUntil(const std::function<bool()> &condition, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      FDispatcher.CheckSynchronize(10);
    }
    return true;
  }

  TQueueDispatcher FDispatcher;
  TTempFolder FDir;
  std::vector<TNotice> FNotices; // written on the main thread only; outlives the encoder
  // Members are destroyed in reverse order, so the encoder goes first while the dispatcher, the
  // output folder and the notice list still exist.
  TFFEncoder FEncoder;
};

} // namespace

TEST_F(TEncoderTest, AsynchronousTasksRunOneAfterAnotherOnThreadsOfTheirOwn) {
  std::map<int, std::set<unsigned>> progressThreads;
  std::mutex lock;
  // With events no longer sent to the main thread, OnProgress runs on the threads that raise it,
  // so the map is shared between threads and needs the mutex.
  FEncoder.SetTriggerEventInMainThread(false);
  FEncoder.OnProgress = [&](TObject *, PProgressInfo info) {
    std::lock_guard<std::mutex> guard(lock);
    progressThreads[info->TaskIndex].insert(CurrentThreadId());
  };
  // Notices are still recorded on the main thread: hand them over.
  FEncoder.OnTerminate = [this](TObject *, const TTerminateInfo &info) {
    const unsigned thread = CurrentThreadId();
    // The thread id is taken before posting, so the recorded Thread is the raising thread and not
    // the main one. info is captured by value because the posted job runs after this handler has
    // returned.
    FDispatcher.Post([this, info, thread] {
      FNotices.push_back({info.TaskIndex, info.Finished, info.ExceptionRaised, info.ExceptionMessage, thread});
    });
  };
  // Three tasks from the same input. Each output is expected to read back with 50 frames at the
  // end.
  for (const char *name : {"a.avi", "b.avi", "c.avi"}) ASSERT_GE(AddTask(kMpeg4Avi, name, "-c:v mpeg4"), 0);
  FEncoder.StartTask(1);
  // StartTask(1) returns while the tasks still run, so the batch already counts as working here.
  EXPECT_TRUE(FEncoder.Working());
  ASSERT_TRUE(PumpUntilAllEnded());
  // Three task notices plus the closing one. They arrive in task order because the tasks ran one
  // after another.
  ASSERT_EQ(FNotices.size(), 4u);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(FNotices[size_t(i)].TaskIndex, i);
    EXPECT_TRUE(FNotices[size_t(i)].Finished);
    EXPECT_FALSE(FNotices[size_t(i)].ExceptionRaised);
  }
  EXPECT_EQ(FNotices[3].TaskIndex, -1);
  EXPECT_TRUE(FEncoder.AllFinished());
  // Each task reported from its own worker thread, none from this one.
  std::set<unsigned> workers;
  for (const auto &[task, threads] : progressThreads) {
    ASSERT_EQ(threads.size(), 1u) << "task " << task;
    EXPECT_NE(*threads.begin(), CurrentThreadId());
    workers.insert(*threads.begin());
  }
  // Three distinct ids: the three tasks did not share one worker thread.
  EXPECT_EQ(workers.size(), 3u);
  for (const char *name : {"a.avi", "b.avi", "c.avi"}) EXPECT_EQ(ReadBack(FDir / name).Numbers.size(), 50u);
}

// Tasks that end at the same time hand their notices to threads of their
// own; the final notice still comes after every one of them.
TEST_F(TEncoderTest, TheFinalNoticeComesLastWhenTasksEndTogether) {
  // Tasks finishing together race to hand over their notices, so the check is repeated in five
  // rounds to give a misordering more chances to show.
  for (int round = 0; round < 5; round++) {
    SCOPED_TRACE(round);
    FNotices.clear();
    // A finished batch counts as working until it is cleared, and AddTask would throw without
    // this. In the first round there is nothing to clear.
    FEncoder.ClearTasks();
    // Three frames each keep the tasks short enough to end at about the same moment when all three
    // start at once.
    for (const char *name : {"a.avi", "b.avi", "c.avi"}) ASSERT_GE(AddTask(kMpeg4Avi, name, "-c:v mpeg4 -vframes 3"), 0);
    FEncoder.StartTask(3);
    ASSERT_TRUE(PumpUntilAllEnded());
    ASSERT_EQ(FNotices.size(), 4u);
    // Only the closing notice's place is checked. The order among the task notices is left open,
    // since the tasks end together.
    EXPECT_EQ(FNotices.back().TaskIndex, -1);
  }
}

TEST_F(TEncoderTest, SynchronousTasksHaveRunWithAllTheirEventsBeforeStartReturns) {
  int progress = 0;
  FEncoder.OnProgress = [&](TObject *, PProgressInfo) { progress++; };
  ASSERT_GE(AddTask(kMpeg4Avi, "a.avi", "-c:v mpeg4"), 0);
  ASSERT_GE(AddTask(kH264Mp4, "b.avi", "-c:v mpeg4"), 0);
  // With 0 the tasks run on this thread, and StartTask returns only after both tasks and their
  // events are done, so no pumping is needed.
  FEncoder.StartTask(0);
  ASSERT_EQ(FNotices.size(), 3u);
  EXPECT_EQ(FNotices[0].TaskIndex, 0);
  EXPECT_EQ(FNotices[1].TaskIndex, 1);
  EXPECT_EQ(FNotices[2].TaskIndex, -1);
  // Every notice, the closing one included, was raised on this thread.
  for (const TNotice &n : FNotices) EXPECT_EQ(n.Thread, CurrentThreadId());
  EXPECT_GE(progress, 2); // at least each task's last report
  // A run closes its inputs: their decoders describe no file any more (and
  // read no freed context).
  for (int task : {0, 1}) {
    EXPECT_EQ(FEncoder.InputFileDecoder(task, 0)->StreamCount(), -1);
    EXPECT_EQ(FEncoder.InputFileDecoder(task, 0)->FileInfoText(), "");
  }
}

TEST_F(TEncoderTest, ATaskWithoutOutputEndsWithItsReason) {
  // The first task of an empty encoder gets index 0. No output is ever set for it.
  ASSERT_EQ(FEncoder.AddTask(MediaPath(kMpeg4Avi)), 0);
  FEncoder.StartTask(1);
  // The missing output does not throw from StartTask. It comes back as the task's notice, marked
  // as an exception and not finished.
  ASSERT_TRUE(PumpUntilAllEnded());
  ASSERT_EQ(FNotices.size(), 2u);
  EXPECT_TRUE(FNotices[0].ExceptionRaised);
  EXPECT_FALSE(FNotices[0].Finished);
  EXPECT_EQ(FNotices[0].Message, "At least one output file must be specified");
  EXPECT_EQ(FNotices[1].TaskIndex, -1);
}

TEST_F(TEncoderTest, GuardsAndSettings) {
  // Failures of adding a task or an output are results, not exceptions.
  EXPECT_LT(FEncoder.AddTask(MediaPath("none.avi")), 0);
  // The error text is the path followed by the system's reason for the failed open.
  EXPECT_EQ(FEncoder.LastErrorText(), MediaPath("none.avi") + ": No such file or directory");
  const int task = FEncoder.AddTask(MediaPath(kMpeg4Avi));
  ASSERT_EQ(task, 0);
  TOutputOptions bad;
  bad.OptionText = "-pix_fmt nothing";
  EXPECT_LT(FEncoder.SetOutput(task, FDir / "x.avi", &bad), 0);
  EXPECT_EQ(FEncoder.LastErrorText(), "Unknown pixel format requested: nothing.");

  FEncoder.SetProgressInterval(50);
  // The encoder raised the requested 50 to its lowest interval of 100, while 700 below is kept as
  // given.
  EXPECT_EQ(FEncoder.ProgressInterval(), 100);
  FEncoder.SetProgressInterval(700);
  EXPECT_EQ(FEncoder.ProgressInterval(), 700);

  ASSERT_GE(FEncoder.SetOutput(task, FDir / "x.avi"), 0);
  // Run synchronously, so the batch has already finished when the guarded calls below are tried.
  FEncoder.StartTask(0);
  // A finished batch still counts as working until it is cleared.
  const std::pair<const char *, std::function<void()>> guarded[] = {
      {"Cannot AddTask while working.", [&] { FEncoder.AddTask(MediaPath(kMpeg4Avi)); }},
      {"Cannot SetOutput while working.", [&] { FEncoder.SetOutput(0, FDir / "y.avi"); }},
      {"Cannot RemoveTask while working.", [&] { FEncoder.RemoveTask(0); }},
      {"Cannot StartTask while working.", [&] { FEncoder.StartTask(1); }},
  };
  // Each call must throw an Exception with exactly this text. A call that returns normally is
  // recorded as a failure and the loop goes on to the next one.
  for (const auto &[message, call] : guarded) {
    try {
      call();
      ADD_FAILURE() << "no exception: " << message;
    } catch (const Exception &e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
  // Clearing the finished batch ends the working state and leaves no tasks.
  FEncoder.ClearTasks();
  EXPECT_FALSE(FEncoder.Working());
  EXPECT_EQ(FEncoder.TaskCount(), 0);
}

TEST_F(TEncoderTest, ClearingIsRefusedWhileTasksRun) {
  ASSERT_GE(AddTask(kH264Vga, "slow.avi", kSlowOptions), 0);
  FEncoder.StartTask(1);
  FEncoder.Pause(); // keeps the task from ending under the test
  try {
    FEncoder.ClearTasks();
    ADD_FAILURE() << "ClearTasks went through";
  } catch (const Exception &e) {
    EXPECT_STREQ(e.what(), "Cannot ClearTasks while working.");
  }
  // The paused task is stopped and pumped to its closing notice so it ends before the fixture
  // tears down the encoder.
  FEncoder.Stop(true);
  ASSERT_TRUE(PumpUntilAllEnded());
}

TEST_F(TEncoderTest, PauseHoldsProgressAndResumeGoesOn) {
  std::atomic<int> reports{0};
  StartSlowTaskUntilProgress(reports);
  FEncoder.Pause();
  EXPECT_TRUE(FEncoder.Paused());
  // Whatever was on its way is delivered; then nothing comes.
  PumpUntil([] { return false; }, 0);
  // A report already sent may still be on its way to the queue. The sleep lets it arrive, and the
  // zero-wait pass delivers it before the baseline is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  FDispatcher.CheckSynchronize(0);
  const int held = reports;
  // 800 ms of pumping spans eight intervals of 100 ms, so a task still running while paused would
  // almost surely raise the count.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
  while (std::chrono::steady_clock::now() < end) FDispatcher.CheckSynchronize(20);
  EXPECT_EQ(reports, held) << "progress while paused";
  // No notice yet: the paused task has not ended.
  EXPECT_TRUE(FNotices.empty());
  FEncoder.Resume();
  EXPECT_FALSE(FEncoder.Paused());
  EXPECT_TRUE(PumpUntil([&] { return reports > held; }));
  FEncoder.Stop(true);
  ASSERT_TRUE(PumpUntilAllEnded());
  // The slow task's notice plus the closing one. A stop is not reported as an exception.
  ASSERT_EQ(FNotices.size(), 2u);
  EXPECT_FALSE(FNotices[0].ExceptionRaised) << FNotices[0].Message;
}

TEST_F(TEncoderTest, StopWhilePausedFinishesTheOutput) {
  std::atomic<int> reports{0};
  StartSlowTaskUntilProgress(reports);
  FEncoder.Pause();
  FEncoder.Stop(true);
  ASSERT_TRUE(PumpUntilAllEnded());
  ASSERT_EQ(FNotices.size(), 2u);
  // A stopped task is not Finished, yet its output is closed properly and reads back with some
  // frames but fewer than 1000.
  EXPECT_FALSE(FNotices[0].Finished);
  EXPECT_FALSE(FNotices[0].ExceptionRaised) << FNotices[0].Message;
  const TReadBack r = ReadBack(FDir / "slow.avi");
  ASSERT_TRUE(r.Opened);
  EXPECT_GT(r.Numbers.size(), 0u);
  EXPECT_LT(r.Numbers.size(), 1000u);
}

TEST_F(TEncoderTest, StopBeforeTheSecondTaskStartedEndsItUnfinished) {
  std::atomic<int> reports{0};
  StartSlowTaskUntilProgress(reports, "second.avi");
  // The stop comes while task 0 runs and task 1 is still waiting for its turn.
  FEncoder.Stop(true);
  ASSERT_TRUE(PumpUntilAllEnded());
  ASSERT_EQ(FNotices.size(), 3u);
  // Notices are keyed by task so the checks do not depend on the order of the two task notices.
  // Only the closing notice's place is checked, and it must be last.
  std::map<int, TNotice> byTask;
  for (const TNotice &n : FNotices) byTask.emplace(n.TaskIndex, n);
  EXPECT_FALSE(byTask.at(0).Finished);
  EXPECT_FALSE(byTask.at(1).Finished);
  // The task that never started ends neither finished nor failed, and never creates its output
  // file.
  EXPECT_FALSE(byTask.at(1).ExceptionRaised);
  EXPECT_EQ(FNotices.back().TaskIndex, -1);
  EXPECT_FALSE(ReadBack(FDir / "second.avi").Opened);
}

TEST_F(TEncoderTest, AFailingTaskReportsItsExceptionAndTheOthersGoOn) {
  ASSERT_GE(AddTask(kMpeg4Avi, "h263.avi", "-c:v h263"), 0); // no 320x240 in H.263
  ASSERT_GE(AddTask(kMpeg4Avi, "good.avi", "-c:v mpeg4"), 0);
  // One at a time: task 0 fails while opening its encoder, and task 1 still runs and writes all 50
  // frames.
  FEncoder.StartTask(1);
  ASSERT_TRUE(PumpUntilAllEnded());
  ASSERT_EQ(FNotices.size(), 3u);
  EXPECT_TRUE(FNotices[0].ExceptionRaised);
  EXPECT_EQ(FNotices[0].Message,
            "Error while opening encoder for output stream #0:0 (video) - maybe incorrect parameters such as bit_rate, "
            "rate, width or height. Please check error log message(reported by FFLogger) to find out more detail "
            "information. (h263: The specified picture size of 320x240 is not valid for the H.263 codec; Valid sizes "
            "are 128x96, 176x144, 352x288, 704x576, and 1408x1152. Try H.263+)");
  EXPECT_TRUE(FNotices[1].Finished);
  EXPECT_EQ(ReadBack(FDir / "good.avi").Numbers.size(), 50u);
}

// Tasks that fail at the same time on their own threads each report the
// libraries' reason for their own failure, and no other.
TEST_F(TEncoderTest, TasksFailingTogetherEachGiveTheirOwnReason) {
  struct TCase {
    const char *Output, *Options, *Reason;
  };
  // Each output fails for a different reason of the libraries'. The reasons are distinct texts, so
  // each message can be matched to exactly one case.
  const TCase cases[] = {
      {"h263.avi", "-c:v h263", "(h263: The specified picture size of 320x240 is not valid for the H.263 codec; "},
      {"pictures.mp3", "-c:v copy -f mp3", "(mp3: No audio stream present)"},
      {"bad.nut", "-c:v rawvideo -vf nosuchfilter", "(No such filter: 'nosuchfilter')"},
  };
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    FNotices.clear();
    FEncoder.ClearTasks();
    // Tasks are added in case order, so case k becomes task k.
    for (const TCase &c : cases) ASSERT_GE(AddTask(kMpeg4Avi, c.Output, c.Options), 0);
    FEncoder.StartTask(3);
    ASSERT_TRUE(PumpUntilAllEnded());
    ASSERT_EQ(FNotices.size(), 4u);
    for (const TNotice &n : FNotices) {
      if (n.TaskIndex < 0) continue;
      SCOPED_TRACE(n.TaskIndex);
      ASSERT_TRUE(n.ExceptionRaised);
      // A message must contain its own case's reason and none of the others. The expected value is
      // true only when k equals the notice's task index.
      for (size_t k = 0; k < std::size(cases); k++)
        EXPECT_EQ(n.Message.find(cases[k].Reason) != std::string::npos, int(k) == n.TaskIndex) << n.Message;
    }
  }
}

// What a task's outputs ask to see decoded cannot come from a stream copy.
TEST_F(TEncoderTest, CopiesAreRefusedWhereTheTaskWantsDecodedFrames) {
  // Ask sets the hook flags on the output options. Preview is an encoder-wide setting applied
  // before the task is added.
  struct Case {
    std::function<void(TOutputOptions &)> Ask;
    bool Preview;
    std::string Options, Message;
  };
  // The third case asks for nothing on the output. Only the encoder's preview brings the PostHooks
  // refusal.
  const Case cases[] = {
      {[](TOutputOptions &o) { o.VideoInputHook = true; }, false, "-c:v copy -an",
       "-vcodec copy and VideoHook are incompatible (frames are not decoded)"},
      {[](TOutputOptions &o) { o.FrameOutputHook = true; }, false, "-c:v copy -an",
       "-vcodec copy and FrameHook are incompatible (frames are not decoded)"},
      {[](TOutputOptions &) {}, true, "-c:v copy -an",
       "-vcodec copy and PostHooks are incompatible (frames are not decoded)"},
      {[](TOutputOptions &o) { o.AudioHook = true; }, false, "-c:v mpeg4 -c:a copy",
       "-acodec copy and AudioHook are incompatible (frames are not decoded)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Message);
    FEncoder.ClearTasks();
    FNotices.clear();
    // Set in every case, false included, so no case depends on the setting left by the case
    // before.
    FEncoder.SetPreview(c.Preview);
    const int task = FEncoder.AddTask(MediaPath(kVideoAudioMp4));
    ASSERT_GE(task, 0) << FEncoder.LastErrorText();
    TOutputOptions o;
    o.OptionText = c.Options;
    c.Ask(o);
    ASSERT_GE(FEncoder.SetOutput(task, FDir / "copy.mkv", &o), 0) << FEncoder.LastErrorText();
    // Synchronous, so both notices are present when this returns.
    FEncoder.StartTask(0);
    ASSERT_EQ(FNotices.size(), 2u);
    EXPECT_TRUE(FNotices[0].ExceptionRaised);
    EXPECT_EQ(FNotices[0].Message, c.Message);
    // The refusal comes before the output file is created.
    EXPECT_FALSE(std::filesystem::exists(FDir / "copy.mkv"));
  }
  // Without them the same copy runs.
  FEncoder.ClearTasks();
  FNotices.clear();
  FEncoder.SetPreview(false);
  // The same stream copy, with no hooks asked and preview off, runs to the end.
  ASSERT_GE(AddTask(kVideoAudioMp4, "copy.mkv", "-c copy"), 0);
  FEncoder.StartTask(0);
  ASSERT_EQ(FNotices.size(), 2u);
  EXPECT_TRUE(FNotices[0].Finished) << FNotices[0].Message;
}
