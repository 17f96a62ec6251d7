#pragma once
// The conversion of a stretch of video into an animated GIF, as the window
// and the command line both run it: the frame-output adapter's handlers
// clear the GIF at the header, append every frame (reduced to 256 colours on
// a few worker threads, with its delay, optimised as the options say) and
// write the GIF at the close. The quality chooses the encoding path: 0
// (kStandardQuality) the Standard path with the optimisations, 1 to 100 the
// quality path.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gif/GIFEncodingPath.h"
#include "output/FrameOutput.h"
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
  // The optimisations of the next conversion (read when its header comes).
  std::atomic<bool> Optimize{true};
  std::atomic<bool> OptimizeColorMap{false};
  // The encoding path of the next conversion (read when its header comes).
  std::atomic<int> Quality{0};
  // Colour reduction threads (0: one per core); the GIF is the same for any.
  void SetReductionThreads(int threads) { FReductionThreads = threads; }

  // Called on the thread that runs the task, in the order of the events.
  std::function<void(const std::string &line)> OnLog;
  // After a frame was copied into the frame bitmap, before it joins the GIF.
  std::function<void(const TBitmap &frame, int frameNumber)> OnFrame;
  // An output folder that could not be created (the fallback is used).
  std::function<void(const std::string &message)> OnWarning;

  // The last converted frame, copied under its lock (it may be read while
  // the handlers write it).
  TBitmap FrameBitmap() const;
  // The file the last close wrote; empty before.
  std::string OutputFileName() const;
  // Frames appended to the GIF so far.
  int FrameCount() const { return FFrames.load(); }

private:
  void WriteHeader();
  void WriteFrame(const TOutputFrameInfo &info);
  void WriteClose();
  void Log(const std::string &line) const;
  // The frame's delay: its end time on the output's clock in hundredths,
  // less what the frames before it were given; 2 at least, since viewers
  // stretch shorter delays.
  int NextDelay(const TOutputFrameInfo &info);

  TFrameOutputAdapter &FAdapter;
  std::string FSourceFileName, FOutputFolder, FOutputFile;
  bool FSaveToMemory = false;
  std::vector<uint8_t> FSavedBytes;
  std::unique_ptr<TGIFEncodingPath> FPath; // one per conversion, made at its header
  int FReductionThreads = 0;
  mutable std::mutex FFrameLock; // guards FFrameBitmap and FOutputFileName
  TBitmap FFrameBitmap;
  std::string FOutputFileName;
  std::atomic<int> FFrames{0};
  int64_t FFirstPts = AV_NOPTS_VALUE;
  int64_t FDelaysGiven = 0; // hundredths
};
