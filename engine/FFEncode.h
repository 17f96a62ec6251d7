#pragma once
// The encoder component: a list of transcoding tasks, run on worker threads
// of their own (or one after another in the caller's thread), with progress,
// preview and termination events, pause, resume and stop.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/FFmpegTask.h"
#include "media/FFBaseComponent.h"

// One progress report of a task.
struct TProgressInfo {
  int TaskIndex = 0;
  int FileIndex = 0;         // the input read last; -1 on the task's last report
  int FrameNumber = -1;      // frames output by the first video stream
  int FPS = -1;
  float Quality = -1;
  float BitRate = 0;         // kbit/s
  int64_t CurrentSize = 0;   // bytes written to the first output file
  int64_t CurrentDuration = 0; // microseconds
  int64_t TotalDuration = -1;  // microseconds; -1 when unknown
};
using PProgressInfo = TProgressInfo *;

// A picture of a running task, valid during the event only.
struct TPreviewInfo {
  int TaskIndex = 0;
  const TBitmap *Bitmap = nullptr;
  int FrameNumber = 0;
  int64_t PTS = 0; // microseconds
};

// The end of a task (TaskIndex -1: the end of all tasks).
struct TTerminateInfo {
  int TaskIndex = 0;
  bool Finished = false;        // the loop ran to its end: no stop, no exception
  bool ExceptionRaised = false; // the task failed or could not start
  std::string ExceptionMessage;
};

using TProgressEvent = std::function<void(TObject *sender, PProgressInfo info)>;
using TPreviewBitmapEvent = std::function<void(TObject *sender, const TPreviewInfo &info)>;
using TTerminateEvent = std::function<void(TObject *sender, const TTerminateInfo &info)>;
using TBeforeFindStreamInfoEvent = std::function<void(TObject *sender, AVFormatContext *context)>;
// Hooks: called in the task's thread, never through the main thread
// (THookInfo and TFrameHookInfo: FFmpegRecords.h).
using TVideoHookEvent = std::function<void(TObject *sender, PHookInfo info)>;
using TFrameHookEvent = std::function<void(TObject *sender, PFrameHookInfo info)>;
// Decoded sound, interleaved: size bytes at sample, which the handler may
// change; pts in microseconds.
using TAudioHookEvent = std::function<void(TObject *sender, int taskIndex, int64_t pts, uint8_t *sample, int size,
                                           int sampleRate, int channels, AVSampleFormat sampleFormat)>;

class TCustomEncoder : public TFFBaseComponent {
public:
  TCustomEncoder();
  ~TCustomEncoder() override;
  TCustomEncoder(const TCustomEncoder &) = delete;
  TCustomEncoder &operator=(const TCustomEncoder &) = delete;

  const std::string &LastErrorText() const { return FLastErrorText; }

  bool LibrariesLoaded() const;
  // Loads the media libraries, looking in folder first; on failure the
  // loader's message becomes LastErrorText.
  bool LoadLibraries(const std::string &folder);

  // Frees every task. Raises "Cannot ClearTasks while working." while tasks
  // of a started batch have not all ended.
  void ClearTasks();
  // A task for the file (options may be null: no option text); its index, or
  // a negative code with LastErrorText set. An empty options->FileName takes
  // fileName.
  int AddTask(const std::string &fileName, TInputOptions *options = nullptr);
  // An output for the task; >= 0, or negative with LastErrorText set.
  int SetOutput(int taskIndex, const std::string &fileName, TOutputOptions *options = nullptr);
  void RemoveTask(int taskIndex);
  // count > 0: starts that many tasks on worker threads and returns; each
  // ending task starts the next. count <= 0: runs every task in this thread
  // and returns when all have ended.
  void StartTask(int count);
  void Pause();
  void Resume();
  // Asks every task to stop; with wait, returns when they have (running
  // the calls worker threads hand to the main thread meanwhile).
  void Stop(bool wait);
  // The decoder component of a task's input file; null when there is none.
  TCustomDecoder *InputFileDecoder(int taskIndex, int fileIndex);

  int TaskCount() const;
  TFFmpeg &Task(int index) const;
  bool Working() const;
  bool Paused() const;
  bool AllFinished() const;

  bool Preview() const { return FPreview; }
  void SetPreview(bool value);
  bool PreviewBitmap() const { return FPreviewBitmap; }
  void SetPreviewBitmap(bool value);
  // Milliseconds between two progress reports; 100 at least.
  int ProgressInterval() const { return FProgressInterval; }
  void SetProgressInterval(int ms) { FProgressInterval = ms <= 100 ? 100 : ms; }
  // Handlers of OnProgress, OnPreviewBitmap, OnBeforeFindStreamInfo and
  // OnTerminate run on the main thread (the default) or where they arise.
  bool TriggerEventInMainThread() const { return FTriggerEventInMainThread; }
  void SetTriggerEventInMainThread(bool value) { FTriggerEventInMainThread = value; }
  bool RaiseOnUnknownOption() const { return FRaiseOnUnknownOption; }
  void SetRaiseOnUnknownOption(bool value) { FRaiseOnUnknownOption = value; }

  TProgressEvent OnProgress;
  TPreviewBitmapEvent OnPreviewBitmap;
  TTerminateEvent OnTerminate;
  TBeforeFindStreamInfoEvent OnBeforeFindStreamInfo;
  // The hooks an output's options ask for (TOutputOptions) are installed in
  // its task by SetOutput; these are their handlers.
  TVideoHookEvent OnVideoInputHook, OnVideoOutputHook;
  TFrameHookEvent OnFrameInputHook, OnFrameOutputHook;
  TAudioHookEvent OnAudioHook;

protected:
  virtual void DoVideoInputHook(TFFmpeg &task, THookInfo &info);
  virtual void DoVideoOutputHook(TFFmpeg &task, THookInfo &info);
  virtual void DoFrameInputHook(TFFmpeg &task, TFrameHookInfo &info);
  virtual void DoFrameOutputHook(TFFmpeg &task, TFrameHookInfo &info);
  virtual void DoPreviewBitmap(TFFmpeg &task, const TBitmap &bitmap, int frameNumber, int64_t pts);
  virtual void DoProgress(TFFmpeg &task, const TEngineProgress &progress);
  virtual void DoTerminate(TFFmpeg *task);
  virtual void DoAudioHook(TFFmpeg &task, int64_t pts, uint8_t *sample, int size, int sampleRate, int channels,
                           AVSampleFormat sampleFormat);

private:
  friend class TFFmpeg;
  void CheckWorking(const char *operation) const;
  // Starts the task at the next index (worker thread or here).
  void StartNextTask();
  void FinalNotice();
  // Hands a termination notice to its own short-lived thread; with
  // afterLast (the final notice), it waits until every task's notice has
  // been delivered.
  void DeliverTerminate(const TTerminateInfo &info, bool afterLast);
  void CallHandler(const std::function<void()> &handler);
  // Puts into task the hooks that options ask for.
  void InstallHooks(TFFmpeg &task, const TOutputOptions &options);
  void DispatchVideoHook(const TVideoHookEvent &event, TFFmpeg &task, THookInfo &info);
  void DispatchFrameHook(const TFrameHookEvent &event, TFFmpeg &task, TFrameHookInfo &info);
  int IndexOf(const TFFmpeg &task) const;

  void SetLastErrorText(const std::string &text) { FLastErrorText = text; }

  TFFmpegList FTasks;
  std::string FLastErrorText;
  bool FPreview = false, FPreviewBitmap = false;
  int FProgressInterval = 500;
  bool FTriggerEventInMainThread = true;
  bool FRaiseOnUnknownOption = true;

  // The state of a started batch, shared by the main thread, the workers and
  // the notice threads: guarded by FStateLock.
  mutable std::recursive_mutex FStateLock;
  int FEndedCount = 0;
  int FNextIndex = -1;
  int FToStart = 0;
  bool FWorking = false, FPaused = false, FAllFinished = false, FAsynchronous = false;
  int FPendingNotices = 0; // task notices handed to threads, not delivered yet
  std::condition_variable_any FNoticeChanged; // FPendingNotices and FNoticeThreads
  int FNoticeThreads = 0;                     // notice threads still running

  // One lock per event group: the handlers of one kind never overlap.
  std::mutex FProgressLock, FPreviewLock, FBeforeFindStreamInfoLock;
  std::mutex FVideoHookLock, FFrameHookLock, FAudioHookLock;
  std::recursive_mutex FTerminateLock;
};

class TFFEncoder : public TCustomEncoder {};
