/*
 * Implements the encoder component. AddTask and SetOutput create and configure tasks, wiring each
 * task's engine callbacks back into this component's Do* methods. StartTask then runs the tasks.
 * Batch state (counts, next index, flags) is shared by the caller, worker threads and notice
 * threads under FStateLock. DoTerminate reports an ended task, counts it, and either starts the
 * next one or sends the final notice; asynchronous notices go to detached threads that the
 * destructor waits for.
 */
#include "engine/FFEncode.h"

#include <exception>
#include <thread>

#include "media/FFLoad.h"
#include "platform/Exception.h"
#include "platform/Format.h"
#include "platform/MainThread.h"

namespace {

// The identifiers of the two preview kinds, passed to each task's SetPreviewSwitch.
constexpr int kPreviewWindow = TCustomFFmpeg::kPreviewWindow, kPreviewBitmap = TCustomFFmpeg::kPreviewBitmap;

} // namespace

TCustomEncoder::TCustomEncoder() = default;

// Stop(true) waits for running tasks before the list is freed. Notice threads may still be
// delivering through the main thread, which the loop below services while it waits.
TCustomEncoder::~TCustomEncoder() {
  Stop(true);
  FTasks.Clear();
  // Notice threads still on their way hold this component.
  std::unique_lock<std::recursive_mutex> lock(FStateLock);
  // The lock is released around each pump so notice threads can decrement FNoticeThreads.
  while (FNoticeThreads > 0) {
    lock.unlock();
    PumpMainThread(10);
    lock.lock();
  }
}

bool TCustomEncoder::LibrariesLoaded() const { return FFLoader().Loaded(EncoderLibraries); }

bool TCustomEncoder::LoadLibraries(const std::string &folder) {
  FFLoader().SetLibraryPath(folder);
  // Success leaves LastErrorText unchanged; only a failure replaces it with the loader's message.
  if (FFLoader().Load(EncoderLibraries)) return true;
  SetLastErrorText(FFLoader().LastErrorText());
  return false;
}

// The lock is recursive, so this check also works on a thread that already holds FStateLock.
void TCustomEncoder::CheckWorking(const char *operation) const {
  std::lock_guard<std::recursive_mutex> lock(FStateLock);
  if (FWorking) throw Exception(Format("Cannot %s while working.", operation));
}

void TCustomEncoder::ClearTasks() {
  {
    std::lock_guard<std::recursive_mutex> lock(FStateLock);
    // FWorking stays true after a batch ends and is cleared only below, so AddTask, SetOutput,
    // RemoveTask and StartTask keep throwing until ClearTasks runs. This test lets ClearTasks
    // itself go ahead once AllFinished is set.
    if (FWorking && !FAllFinished) throw Exception("Cannot ClearTasks while working.");
  }
  FTasks.Clear();
  SetLastErrorText("");
  std::lock_guard<std::recursive_mutex> lock(FStateLock);
  FEndedCount = 0;
  FToStart = 0;
  FNextIndex = -1;
  FWorking = FPaused = FAllFinished = FAsynchronous = false;
}

int TCustomEncoder::AddTask(const std::string &fileName, TInputOptions *options) {
  CheckWorking("AddTask");
  try {
    auto task = std::make_unique<TFFmpeg>(*this);
    // The raw pointer is captured because the unique_ptr is moved into FTasks at the end; the
    // handler receives the task itself.
    task->OnBeforeFindStreamInfo = [this, raw = task.get()](TCustomFFmpeg &, AVFormatContext *context) {
      if (!OnBeforeFindStreamInfo) return;
      std::lock_guard<std::mutex> lock(FBeforeFindStreamInfoLock);
      CallHandler([&] { OnBeforeFindStreamInfo(raw, context); });
    };
    task->OnPreviewBitmap = [this](TCustomFFmpeg &engine, const TBitmap &bitmap, int frameNumber, int64_t pts) {
      DoPreviewBitmap(static_cast<TFFmpeg &>(engine), bitmap, frameNumber, pts);
    };
    // New tasks take the component's current preview switches; later changes reach them through
    // SetPreview and SetPreviewBitmap.
    task->SetPreviewSwitch(kPreviewWindow, FPreview);
    task->SetPreviewSwitch(kPreviewBitmap, FPreviewBitmap);
    task->SetStrictParsing(FRaiseOnUnknownOption);
    // The position of the input about to be opened; its options are stored at the same position.
    const size_t index = task->InputFiles().size();
    task->InputOptions.resize(index + 1);
    if (options) {
      // The caller's options object is changed in place before it is copied into the task.
      if (options->FileName.empty()) options->FileName = fileName;
      task->InputOptions[index] = *options;
      // Options and presets are parsed before the input opens. Anything these calls throw ends in
      // the catch below as -1 with its message.
      task->ParseOptions(options->OptionText);
      task->ParsePresets(options->PresetText);
    }
    task->SetReadTimeout(ReadTimeout());
    task->SetWriteTimeout(WriteTimeout());
    const int r = task->OpenInputFile(nullptr, fileName);
    // On failure the unique_ptr destroys the new task and the negative code is returned.
    if (r < 0) {
      SetLastErrorText(task->LastErrorText());
      return r;
    }
    task->AttachDecoder(int(index));
    task->OnProgress = [this](TCustomFFmpeg &engine, const TEngineProgress &progress) {
      DoProgress(static_cast<TFFmpeg &>(engine), progress);
    };
    // The value Add returns is the task's index for SetOutput and the other calls.
    return FTasks.Add(std::move(task));
  } catch (const std::exception &e) {
    SetLastErrorText(e.what());
    return -1;
  }
}

int TCustomEncoder::SetOutput(int taskIndex, const std::string &fileName, TOutputOptions *options) {
  CheckWorking("SetOutput");
  // taskIndex has to name an existing task.
  TFFmpeg &task = FTasks[taskIndex];
  task.SetStrictParsing(FRaiseOnUnknownOption);
  const size_t index = task.OutputFiles().size();
  // OutputOptions grows only when needed, so an entry for this output may already exist; it is
  // overwritten below.
  if (task.OutputOptions.size() <= index) task.OutputOptions.resize(index + 1);
  try {
    bool join = false;
    if (options) {
      if (options->FileName.empty()) options->FileName = fileName;
      task.OutputOptions[index] = *options;
      // Hooks are installed before the file opens; an output without options gets default options
      // and no hooks.
      InstallHooks(task, *options);
      task.SetVideoHookBitsPixel(options->VideoHookBitsPixel);
      task.ParseOptions(options->OptionText);
      task.ParsePresets(options->PresetText);
      join = options->Join;
    } else {
      task.OutputOptions[index] = TOutputOptions();
    }
    task.SetReadTimeout(ReadTimeout());
    task.SetWriteTimeout(WriteTimeout());
    int r = task.OpenOutputFile(fileName, join);
    // Inputs are joined only after the output opened, and the join's code replaces the open
    // result.
    if (r >= 0 && join) r = task.JoinInputs();
    if (r < 0) {
      SetLastErrorText(task.LastErrorText());
      // The stored options for this output are reset on failure.
      task.OutputOptions[index] = TOutputOptions();
    }
    return r;
  } catch (const std::exception &e) {
    SetLastErrorText(e.what());
    return -1;
  }
}

void TCustomEncoder::RemoveTask(int taskIndex) {
  CheckWorking("RemoveTask");
  FTasks.Delete(taskIndex);
}

void TCustomEncoder::StartTask(int count) {
  CheckWorking("StartTask");
  {
    std::lock_guard<std::recursive_mutex> lock(FStateLock);
    FEndedCount = 0;
    FNextIndex = 0;
    // FToStart counts the tasks not yet started; in asynchronous mode the rest are started from
    // DoTerminate as earlier tasks end.
    FToStart = FTasks.Count();
    FAllFinished = false;
    FAsynchronous = count > 0;
    FWorking = true;
    FPaused = false;
  }
  // An empty list goes straight to DoTerminate(nullptr), which sends only the final notice.
  if (FTasks.Count() == 0) {
    DoTerminate(nullptr);
    return;
  }
  // Synchronously the loop runs until FToStart reaches 0. Asynchronously it stops after count
  // starts: with 5 tasks and count 2, tasks 0 and 1 start and FToStart is left at 3.
  for (;;) {
    {
      std::lock_guard<std::recursive_mutex> lock(FStateLock);
      if (FToStart <= 0) break;
    }
    StartNextTask();
    if (FAsynchronous && --count <= 0) break;
  }
}

void TCustomEncoder::StartNextTask() {
  TFFmpeg *task;
  bool asynchronous;
  {
    std::lock_guard<std::recursive_mutex> lock(FStateLock);
    // The index is claimed under the lock, so two tasks ending at once never start the same task.
    if (FToStart <= 0 || FNextIndex >= FTasks.Count()) return;
    FToStart--;
    task = &FTasks[FNextIndex++];
    asynchronous = FAsynchronous;
  }
  // The millisecond interval is multiplied by 1000 in int64_t, so 500 becomes 500000.
  task->SetProgressInterval(int64_t(FProgressInterval) * 1000);
  task->Start(asynchronous);
}

void TCustomEncoder::Pause() {
  std::lock_guard<std::recursive_mutex> lock(FStateLock);
  // Does nothing outside a batch or when already paused; Resume mirrors this.
  if (!FWorking || FPaused) return;
  FTasks.PauseAll();
  FPaused = true;
}

void TCustomEncoder::Resume() {
  std::lock_guard<std::recursive_mutex> lock(FStateLock);
  if (!FWorking || !FPaused) return;
  FTasks.ResumeAll();
  FPaused = false;
}

void TCustomEncoder::Stop(bool wait) {
  bool working;
  {
    std::lock_guard<std::recursive_mutex> lock(FStateLock);
    // Zeroing FToStart first stops ending tasks from starting others while the stop is in
    // progress.
    FToStart = 0;
    working = FWorking;
  }
  if (!working) return;
  for (int i = 0; i < FTasks.Count(); i++) {
    TFFmpeg &task = FTasks[i];
    if (task.Running()) {
      task.Control().Stop();
      if (wait) task.WaitForRun();
    } else if (!task.Terminated()) {
      task.TerminateUnstarted(wait);
    }
  }
  std::lock_guard<std::recursive_mutex> lock(FStateLock);
  // FWorking stays set; only ClearTasks clears it.
  FPaused = false;
}

TCustomDecoder *TCustomEncoder::InputFileDecoder(int taskIndex, int fileIndex) {
  // An out-of-range task index gives null.
  if (taskIndex < 0 || taskIndex >= FTasks.Count()) return nullptr;
  return FTasks[taskIndex].InputFileDecoder(fileIndex);
}

int TCustomEncoder::TaskCount() const { return FTasks.Count(); }
TFFmpeg &TCustomEncoder::Task(int index) const { return FTasks[index]; }

bool TCustomEncoder::Working() const {
  std::lock_guard<std::recursive_mutex> lock(FStateLock);
  return FWorking;
}

bool TCustomEncoder::Paused() const {
  std::lock_guard<std::recursive_mutex> lock(FStateLock);
  return FPaused;
}

bool TCustomEncoder::AllFinished() const {
  std::lock_guard<std::recursive_mutex> lock(FStateLock);
  return FAllFinished;
}

void TCustomEncoder::SetPreview(bool value) {
  // Stored for tasks added later and pushed to every existing task.
  FPreview = value;
  FTasks.SetPreviewSwitchAll(kPreviewWindow, value);
}

void TCustomEncoder::SetPreviewBitmap(bool value) {
  FPreviewBitmap = value;
  FTasks.SetPreviewSwitchAll(kPreviewBitmap, value);
}

int TCustomEncoder::IndexOf(const TFFmpeg &task) const {
  std::lock_guard<std::recursive_mutex> lock(FStateLock);
  return FTasks.IndexOf(task);
}

void TCustomEncoder::CallHandler(const std::function<void()> &handler) {
  if (FTriggerEventInMainThread) CallInMainThread(handler);
  else handler();
}

// Copies the engine report into a local TProgressInfo with the task's index; the handler's pointer
// is valid only during the call.
void TCustomEncoder::DoProgress(TFFmpeg &task, const TEngineProgress &progress) {
  if (!OnProgress) return;
  std::lock_guard<std::mutex> lock(FProgressLock);
  TProgressInfo info;
  info.TaskIndex = IndexOf(task);
  info.FileIndex = progress.FileIndex;
  info.FrameNumber = progress.FrameNumber;
  info.FPS = progress.FPS;
  info.Quality = progress.Quality;
  info.BitRate = progress.BitRate;
  info.CurrentSize = progress.CurrentSize;
  info.CurrentDuration = progress.CurrentDuration;
  info.TotalDuration = progress.TotalDuration;
  CallHandler([&] { OnProgress(this, &info); });
}

void TCustomEncoder::DoPreviewBitmap(TFFmpeg &task, const TBitmap &bitmap, int frameNumber, int64_t pts) {
  if (!OnPreviewBitmap) return;
  std::lock_guard<std::mutex> lock(FPreviewLock);
  // Bitmap points at the engine's bitmap, which the handler may use only during the call.
  const TPreviewInfo info{IndexOf(task), &bitmap, frameNumber, pts};
  CallHandler([&] { OnPreviewBitmap(this, info); });
}

void TCustomEncoder::InstallHooks(TFFmpeg &task, const TOutputOptions &options) {
  // Each hook is installed only when the options ask for it; the lambdas go through the virtual
  // Do* methods, so subclasses can intercept.
  if (options.AudioHook)
    task.OnAudioHook = [this](TCustomFFmpeg &engine, int64_t pts, uint8_t *sample, int size, int sampleRate,
                              int channels, AVSampleFormat format) {
      DoAudioHook(static_cast<TFFmpeg &>(engine), pts, sample, size, sampleRate, channels, format);
    };
  if (options.VideoInputHook)
    task.OnVideoInputHook = [this](TCustomFFmpeg &engine, THookInfo &info) {
      DoVideoInputHook(static_cast<TFFmpeg &>(engine), info);
    };
  if (options.VideoOutputHook)
    task.OnVideoOutputHook = [this](TCustomFFmpeg &engine, THookInfo &info) {
      DoVideoOutputHook(static_cast<TFFmpeg &>(engine), info);
    };
  if (options.FrameInputHook)
    task.OnFrameInputHook = [this](TCustomFFmpeg &engine, TFrameHookInfo &info) {
      DoFrameInputHook(static_cast<TFFmpeg &>(engine), info);
    };
  if (options.FrameOutputHook)
    task.OnFrameOutputHook = [this](TCustomFFmpeg &engine, TFrameHookInfo &info) {
      DoFrameOutputHook(static_cast<TFFmpeg &>(engine), info);
    };
}

void TCustomEncoder::DispatchVideoHook(const TVideoHookEvent &event, TFFmpeg &task, THookInfo &info) {
  // One mutex serves input and output video hooks of all tasks, so no two video hooks run at once.
  std::lock_guard<std::mutex> lock(FVideoHookLock);
  // Without a handler nothing drew on the bitmap: the picture stays as it
  // was rather than going through the bitmap's format and back.
  if (!event) {
    info.Update = false;
    return;
  }
  info.TaskIndex = IndexOf(task);
  event(this, &info);
}

void TCustomEncoder::DispatchFrameHook(const TFrameHookEvent &event, TFFmpeg &task, TFrameHookInfo &info) {
  std::lock_guard<std::mutex> lock(FFrameHookLock);
  // Without a handler the info is left as it is, including its TaskIndex.
  if (!event) return;
  info.TaskIndex = IndexOf(task);
  event(this, &info);
}

void TCustomEncoder::DoVideoInputHook(TFFmpeg &task, THookInfo &info) { DispatchVideoHook(OnVideoInputHook, task, info); }
void TCustomEncoder::DoVideoOutputHook(TFFmpeg &task, THookInfo &info) {
  DispatchVideoHook(OnVideoOutputHook, task, info);
}
void TCustomEncoder::DoFrameInputHook(TFFmpeg &task, TFrameHookInfo &info) {
  DispatchFrameHook(OnFrameInputHook, task, info);
}
void TCustomEncoder::DoFrameOutputHook(TFFmpeg &task, TFrameHookInfo &info) {
  DispatchFrameHook(OnFrameOutputHook, task, info);
}

void TCustomEncoder::DoAudioHook(TFFmpeg &task, int64_t pts, uint8_t *sample, int size, int sampleRate, int channels,
                                 AVSampleFormat sampleFormat) {
  std::lock_guard<std::mutex> lock(FAudioHookLock);
  // Runs directly in the task's thread under its own mutex, even when TriggerEventInMainThread is
  // set.
  if (OnAudioHook) OnAudioHook(this, IndexOf(task), pts, sample, size, sampleRate, channels, sampleFormat);
}

void TCustomEncoder::DoTerminate(TFFmpeg *task) {
  // FTerminateLock lets only one task at a time report, count itself and start the next task.
  std::lock_guard<std::recursive_mutex> terminateLock(FTerminateLock);
  if (!task) {
    FinalNotice();
    return;
  }
  bool asynchronous, working;
  {
    std::lock_guard<std::recursive_mutex> lock(FStateLock);
    asynchronous = FAsynchronous;
    working = FWorking;
  }
  if (OnTerminate) {
    TTerminateInfo info;
    info.TaskIndex = IndexOf(*task);
    info.ExceptionRaised = task->ExceptionRaised();
    info.ExceptionMessage = task->ExceptionMessage();
    // Finished needs both a normal finish and no exception.
    info.Finished = task->FinishedNormally() && !info.ExceptionRaised;
    // Asynchronous batches, and calls after FWorking was cleared, hand the notice to a thread of
    // its own. A synchronous batch calls the handler right here, without CallHandler.
    if (asynchronous || !working) DeliverTerminate(info, false);
    else OnTerminate(this, info);
  }
  bool finalNotice = false, startNext = false;
  {
    std::lock_guard<std::recursive_mutex> lock(FStateLock);
    FEndedCount++;
    // With nothing left to start, the final notice goes out once the ended count reaches the task
    // count; with 3 tasks, the third call sends it. While tasks remain, an asynchronous batch
    // starts one more for each task that ends.
    if (FToStart <= 0) finalNotice = FEndedCount >= FTasks.Count();
    else startNext = asynchronous;
  }
  if (finalNotice) FinalNotice();
  else if (startNext) StartNextTask();
}

void TCustomEncoder::FinalNotice() {
  bool asynchronous, working;
  {
    std::lock_guard<std::recursive_mutex> lock(FStateLock);
    // Set before the notice, so a handler already sees AllFinished and may call ClearTasks.
    FAllFinished = true;
    asynchronous = FAsynchronous;
    working = FWorking;
  }
  if (!OnTerminate) return;
  TTerminateInfo info;
  // -1 marks the notice for the whole batch.
  info.TaskIndex = -1;
  info.Finished = true;
  if (asynchronous || !working) DeliverTerminate(info, true);
  else OnTerminate(this, info);
}

void TCustomEncoder::DeliverTerminate(const TTerminateInfo &info, bool afterLast) {
  std::lock_guard<std::recursive_mutex> lock(FStateLock);
  // Counts rise under the lock before the thread starts, so a later final notice and the
  // destructor already see this notice as pending.
  if (!afterLast) FPendingNotices++;
  FNoticeThreads++;
  std::thread([this, info, afterLast] {
    TComponentThread component;
    {
      // Several tasks may end at once: the final notice comes after all.
      std::unique_lock<std::recursive_mutex> state(FStateLock);
      // condition_variable_any works with the recursive mutex; the final notice waits here until
      // every task notice has run its handler.
      if (afterLast) FNoticeChanged.wait(state, [this] { return FPendingNotices == 0; });
    }
    try {
      // A throwing handler is logged instead of escaping the detached thread, where the exception
      // would terminate the process.
      CallHandler([&] { OnTerminate(this, info); });
    } catch (const std::exception &e) {
      LogReport(this, llError, e.what());
    }
    std::lock_guard<std::recursive_mutex> state(FStateLock);
    if (!afterLast) FPendingNotices--;
    FNoticeThreads--;
    // Wakes a final notice waiting above; the destructor polls FNoticeThreads instead of waiting
    // here.
    FNoticeChanged.notify_all();
  }).detach();
}
