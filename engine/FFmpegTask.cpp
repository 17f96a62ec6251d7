/*
 * Runs one conversion task either on the calling thread or on a worker thread, and holds one
 * decoder per input file that borrows that file's format context. Start checks for inputs and
 * outputs, sets the running flags and calls Execute, which runs the conversion, cleans up and
 * produces termination as separately guarded steps. Termination clears the flags, notifies the
 * owning encoder and signals FTerminationDone. The flags and messages are shared across threads
 * under FStateLock. TFFmpegList owns tasks and passes pause, resume and preview switches to each
 * one.
 */
#include "engine/FFmpegTask.h"

#include <exception>

#include "engine/FFEncode.h"
#include "platform/MainThread.h"

TFFmpeg::TFFmpeg(TCustomEncoder &encoder) : FEncoder(encoder) {}

// Teardown stops the run and waits for both the run and the termination before joining threads.
// The decoders are cleared before CleanUp.
TFFmpeg::~TFFmpeg() {
  Control().Stop();
  WaitForRun();
  JoinThreads();
  // The decoders only borrow the inputs' contexts: they go first.
  FDecoders.clear();
  CleanUp();
}

TFFDecoder *TFFmpeg::InputFileDecoder(int fileIndex) const {
  // Any out-of-range index, including a file that has no decoder yet, gives null rather than
  // failing.
  if (fileIndex < 0 || size_t(fileIndex) >= FDecoders.size()) return nullptr;
  return FDecoders[size_t(fileIndex)].get();
}

void TFFmpeg::AttachDecoder(int fileIndex) {
  // The vector grows to reach fileIndex; entries skipped over stay null.
  if (FDecoders.size() <= size_t(fileIndex)) FDecoders.resize(size_t(fileIndex) + 1);
  auto decoder = std::make_unique<TFFDecoder>();
  decoder->SetFormatContext(InputFiles()[size_t(fileIndex)].Context.get());
  FDecoders[size_t(fileIndex)] = std::move(decoder);
}

bool TFFmpeg::Running() const {
  std::lock_guard<std::mutex> lock(FStateLock);
  return FRunning;
}

bool TFFmpeg::Terminated() const {
  std::lock_guard<std::mutex> lock(FStateLock);
  return FTerminated;
}

bool TFFmpeg::HasWorker() const {
  std::lock_guard<std::mutex> lock(FStateLock);
  return FHasWorker;
}

bool TFFmpeg::ExceptionRaised() const {
  std::lock_guard<std::mutex> lock(FStateLock);
  return FExceptionRaised;
}

std::string TFFmpeg::ExceptionMessage() const {
  std::lock_guard<std::mutex> lock(FStateLock);
  return FExceptionMessage;
}

int TFFmpeg::PreviewSwitches() const {
  std::lock_guard<std::mutex> lock(FStateLock);
  return FPreviewSwitches;
}

TCustomFFmpeg::THookUse TFFmpeg::HookUse() const {
  // A hook counts as used if the base task or any output's options use it. Previews count when any
  // switch bit is set.
  THookUse use = TCustomFFmpeg::HookUse();
  for (const TOutputOptions &o : OutputOptions) {
    use.VideoHooks = use.VideoHooks || o.VideoInputHook || o.VideoOutputHook;
    use.FrameHooks = use.FrameHooks || o.FrameInputHook || o.FrameOutputHook;
    use.AudioHook = use.AudioHook || o.AudioHook;
  }
  use.Previews = PreviewSwitches() != 0;
  return use;
}

void TFFmpeg::SetPreviewSwitch(int bit, bool on) {
  std::lock_guard<std::mutex> lock(FStateLock);
  // The bit is set or cleared without touching the others: switches 1 with bit 2 on gives 3.
  FPreviewSwitches = on ? FPreviewSwitches | bit : FPreviewSwitches & ~bit;
}

void TFFmpeg::RecordException(const std::string &message) {
  // The message is logged before the lock is taken, so logging never runs while FStateLock is
  // held.
  LogReport(this, llQuiet, message);
  std::lock_guard<std::mutex> lock(FStateLock);
  FExceptionRaised = true;
  FExceptionMessage = message;
}

void TFFmpeg::Start(bool asynchronous) {
  {
    std::lock_guard<std::mutex> lock(FStateLock);
    // Start does nothing for a task that is running or has already terminated.
    if (FRunning || FTerminated) return;
  }
  const char *missing = OutputFiles().empty() ? "At least one output file must be specified"
                        : InputFiles().empty() ? "At least one input file must be specified"
                                               : nullptr;
  if (missing) {
    // Without files the task terminates without running, and the reason is kept as its exception
    // message.
    RecordException(missing);
    ProduceTermination();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(FStateLock);
    FRunning = true;
    FTerminated = false;
  }
  Control().Reset();
  if (!asynchronous) {
    Execute();
    return;
  }
  JoinThreads(); // a thread left from an earlier start
  // The event is reset before the worker starts, so WaitForRun cannot see a signal left from an
  // earlier run.
  FThreadDone.ResetEvent();
  {
    std::lock_guard<std::mutex> lock(FStateLock);
    FHasWorker = true;
  }
  FWorker = std::thread([this] {
    TComponentThread component;
    Execute();
    FThreadDone.SetEvent();
  });
}

void TFFmpeg::Execute() {
  // Each step is guarded on its own, so an exception in Run still lets CleanUp and
  // ProduceTermination run.
  const auto guarded = [this](const auto &step) {
    try {
      step();
    } catch (const std::exception &e) {
      RecordException(e.what());
    } catch (...) {
      RecordException("Unknown exception");
    }
  };
  guarded([this] { Run(); });
  guarded([this] { CleanUp(); });
  guarded([this] { ProduceTermination(); });
  // Ends a line this thread may have left unfinished in the library log.
  av::util.av_log(nullptr, AV_LOG_QUIET, "%s", "");
}

void TFFmpeg::ProduceTermination() {
  {
    std::lock_guard<std::mutex> lock(FStateLock);
    // The flags change before DoTerminate runs, so the handler already sees the task as neither
    // running nor working.
    FRunning = false;
    FTerminated = true;
    FHasWorker = false;
  }
  FEncoder.DoTerminate(this);
  FTerminationDone.SetEvent();
}

void TFFmpeg::TerminateUnstarted(bool wait) {
  {
    std::lock_guard<std::mutex> lock(FStateLock);
    // Only a task that was never started and has not terminated gets a termination of its own, run
    // on a separate thread.
    if (FRunning || FTerminated) return;
  }
  JoinThreads();
  FTerminationDone.ResetEvent();
  FTerminator = std::thread([this] {
    TComponentThread component;
    ProduceTermination();
  });
  if (wait) FTerminationDone.WaitFor();
}

void TFFmpeg::WaitForRun() {
  // The worker may be waiting for the main thread to run a handler.
  while (!FThreadDone.WaitFor(IsMainThread() ? 0 : 20)) PumpMainThread(20);
  while (!FTerminationDone.WaitFor(IsMainThread() ? 0 : 20)) PumpMainThread(20);
}

void TFFmpeg::JoinThreads() {
  // A thread is never joined from itself, since joining one's own thread throws.
  if (FWorker.joinable() && FWorker.get_id() != std::this_thread::get_id()) FWorker.join();
  if (FTerminator.joinable() && FTerminator.get_id() != std::this_thread::get_id()) FTerminator.join();
}

int TFFmpegList::Add(std::unique_ptr<TFFmpeg> task) {
  FTasks.push_back(std::move(task));
  return int(FTasks.size()) - 1;
}

// Erasing destroys the task, and its destructor stops the run and waits for it.
void TFFmpegList::Delete(int index) { FTasks.erase(FTasks.begin() + index); }

int TFFmpegList::IndexOf(const TFFmpeg &task) const {
  for (size_t i = 0; i < FTasks.size(); i++)
    if (FTasks[i].get() == &task) return int(i);
  return -1;
}

void TFFmpegList::PauseAll() {
  // Only tasks with a worker thread are paused, but every task is resumed.
  for (auto &task : FTasks)
    if (task->HasWorker()) task->Control().Pause();
}

void TFFmpegList::ResumeAll() {
  for (auto &task : FTasks) task->Control().Resume();
}

void TFFmpegList::SetPreviewSwitchAll(int bit, bool on) {
  for (auto &task : FTasks) task->SetPreviewSwitch(bit, on);
}
