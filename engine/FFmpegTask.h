#pragma once
// A task of the encoder component: a transcoding engine with the decoder
// components of its inputs, the options it was given, and the state of its
// run on a worker thread of its own.
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "decoder/FFDecode.h"
#include "engine/FFmpeg.h"
#include "platform/Event.h"

class TCustomEncoder;

class TFFmpeg : public TCustomFFmpeg {
public:
  explicit TFFmpeg(TCustomEncoder &encoder);
  // Stops a run (waiting for it) and frees everything.
  ~TFFmpeg() override;

  TCustomEncoder &Encoder() const { return FEncoder; }
  // The decoder component attached to an opened input (it does not own the
  // input); null when there is none.
  TFFDecoder *InputFileDecoder(int fileIndex) const;
  void AttachDecoder(int fileIndex);

  // The options each input and output was added with.
  std::vector<TInputOptions> InputOptions;
  std::vector<TOutputOptions> OutputOptions;

  // Starts the run: on a worker thread, or here. A task that is running or
  // has ended, or lacks an input or an output, does not run (the latter ends
  // at once with its exception set).
  void Start(bool asynchronous);
  // Ends a task that was never started, on a short-lived thread of its own;
  // with wait, returns when its termination has been produced.
  void TerminateUnstarted(bool wait);
  // With wait, returns when the worker thread has finished its run, running
  // the calls it hands to the main thread meanwhile.
  void WaitForRun();

  bool Running() const;
  bool Terminated() const;
  bool HasWorker() const;
  bool ExceptionRaised() const;
  std::string ExceptionMessage() const;

  // The preview switches (bit 0: preview window, bit 1: preview bitmaps).
  int PreviewSwitches() const;
  void SetPreviewSwitch(int bit, bool on);

  // The hooks its outputs asked for and its preview switches.
  THookUse HookUse() const override;

private:
  // The whole run in the task's thread: transcode, release, termination,
  // each step guarded so that a failure is recorded, never thrown on.
  void Execute();
  void ProduceTermination();
  void RecordException(const std::string &message);
  void JoinThreads();

  TCustomEncoder &FEncoder;
  std::vector<std::unique_ptr<TFFDecoder>> FDecoders;

  mutable std::mutex FStateLock; // guards the fields below
  bool FRunning = false, FTerminated = false, FHasWorker = false;
  bool FExceptionRaised = false;
  std::string FExceptionMessage;
  int FPreviewSwitches = 0;

  std::thread FWorker, FTerminator;
  TEvent FThreadDone{true, true};
  TEvent FTerminationDone{true, true};
};

// The tasks of an encoder, owned.
class TFFmpegList {
public:
  int Add(std::unique_ptr<TFFmpeg> task);
  void Clear() { FTasks.clear(); }
  void Delete(int index);
  TFFmpeg &operator[](int index) const { return *FTasks.at(size_t(index)); }
  int IndexOf(const TFFmpeg &task) const;
  int Count() const { return int(FTasks.size()); }

  void PauseAll();
  void ResumeAll();
  void SetPreviewSwitchAll(int bit, bool on);

private:
  std::vector<std::unique_ptr<TFFmpeg>> FTasks;
};
