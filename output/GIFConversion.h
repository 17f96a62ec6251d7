#pragma once
// The conversion of a stretch of video into an animated GIF, as the window
// and the command line both run it: the frame-output adapter's handlers
// clear the GIF at the header, append every frame the GIF can show (at most
// one per 2/100 s, see GIFFrameTiming.h) with its delay on the encoding path
// the quality chooses: 0 (kStandardQuality) the Standard path (reduced to
// 256 colours on a few worker threads, optimised as the options say), 1 to
// 100 the quality path; and write the GIF at the close.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gif/GIFEncodingPath.h"
#include "output/ConversionStatus.h"
#include "output/FrameOutput.h"
#include "output/GIFFrameTiming.h"
#include "platform/Bitmap.h"

class TGIFConversion {
public:
  // Takes over the adapter's three events for its lifetime.
  explicit TGIFConversion(TFrameOutputAdapter &adapter);
  ~TGIFConversion();
  TGIFConversion(const TGIFConversion &) = delete;
  TGIFConversion &operator=(const TGIFConversion &) = delete;

  // The video being converted: the GIF is named after it, in the stored
  // output folder, unless a folder or a whole file name is given.
  void SetSourceFileName(const std::string &name) { FSourceFileName = name; }
  void SetOutputFolder(const std::string &folder) { FOutputFolder = folder; }
  void SetOutputFile(const std::string &name) { FOutputFile = name; }
  // Instead of writing a file, the close keeps the GIF's bytes (the sample
  // runs of a size estimate); TakeSavedBytes hands them over.
  void SetSaveToMemory(bool value) { FSaveToMemory = value; }
  std::vector<uint8_t> TakeSavedBytes() { return std::move(FSavedBytes); }
  // The first frame kept is appended this many times more, before the
  // next (the sample runs of a size estimate, whose picture shown settles
  // on it as in a long conversion); FrameCount leaves the repeats out.
  void SetSettleRepeats(int repeats) { FSettleRepeats = repeats; }
  // The stretch's length (StretchLength): the GIF lasts no longer (0:
  // unknown).
  void SetStretchLength(int64_t microseconds) { FStretchLength = microseconds; }
  // The optimisations of the next conversion (read when its header comes).
  std::atomic<bool> Optimize{true};
  std::atomic<bool> OptimizeColorMap{false};
  // The encoding path of the next conversion (read when its header comes).
  std::atomic<int> Quality{0};
  // The size estimated before the next conversion (0: none), told with the
  // size written.
  std::atomic<int64_t> EstimatedBytes{0};
  // Colour reduction threads (0: one per core); the GIF is the same for any.
  void SetReductionThreads(int threads) { FReductionThreads = threads; }

  // Called on the thread that runs the task, in the order of the events.
  std::function<void(const std::string &line)> OnLog;
  // After a frame the GIF keeps was copied into the frame bitmap, before it
  // joins the GIF; with the frame's number in the engine's output (from 1).
  std::function<void(const TBitmap &frame, int frameNumber)> OnFrame;
  // An output folder that could not be created (the fallback is used).
  std::function<void(const std::string &message)> OnWarning;

  // The last converted frame, copied under its lock (it may be read while
  // the handlers write it).
  TBitmap FrameBitmap() const;
  // The file the last close wrote; empty before.
  std::string OutputFileName() const;
  // What the close of the conversion under way (since its header) wrote:
  // none before, or when writing failed.
  std::optional<TWrittenGIF> Written() const;
  // Frames appended to the GIF so far.
  int FrameCount() const { return FFrames.load(); }
  // About the size of the GIF of the frames appended so far (any thread).
  int64_t BytesSoFar() const { return FBytesSoFar.load(); }

private:
  void WriteHeader();
  void WriteFrame(const TOutputFrameInfo &info);
  void WriteClose();
  void Log(const std::string &line) const;
  // Gives the frame's time to the timing: whether the GIF keeps it.
  bool KeepFrame(const TOutputFrameInfo &info);
  // Hands the kept frame in the frame bitmap to the encoding path, once its
  // delay is known.
  void AppendHeldFrame(int delay);
  int FramesOfTheStretch() const; // appended, the settling repeats left out

  TFrameOutputAdapter &FAdapter;
  std::string FSourceFileName, FOutputFolder, FOutputFile;
  bool FSaveToMemory = false;
  std::vector<uint8_t> FSavedBytes;
  std::unique_ptr<TGIFEncodingPath> FPath; // one per conversion, made at its header
  int FReductionThreads = 0;
  mutable std::mutex FFrameLock; // guards FFrameBitmap, FOutputFileName and FWritten
  TBitmap FFrameBitmap;
  std::string FOutputFileName;
  std::optional<TWrittenGIF> FWritten;
  std::atomic<int> FFrames{0};
  std::atomic<int64_t> FBytesSoFar{0};
  TGIFFrameTiming FTiming;
  int64_t FFirstPts = AV_NOPTS_VALUE;
  // The frame bitmap holds a kept frame whose delay is not known yet (it
  // is, when the next frame is kept or at the close).
  bool FHeld = false;
  int FKeptNumber = 0; // the frame number of the last kept frame
  int64_t FDelaysGiven = 0; // hundredths, of the frames handed in
  int FSettleRepeats = 0;
  int64_t FStretchLength = 0;
};
