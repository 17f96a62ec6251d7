#include "gif/GIFEncodingPath.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "gif/GIFBuilder.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFQualityEncoder.h"
#include "gif/GIFReductionPool.h"

namespace {

// A frame of the quality path without a delay of its own shows this long.
constexpr int kQualityDefaultDelay = 10;

class TStandardPath final : public TGIFEncodingPath {
public:
  explicit TStandardPath(const TGIFPathSettings &settings) {
    // Up to 236 colours of the picture's own after the 20 static ones.
    FGIF.SetColorReduction(TColorReduction::rmQuantizeWindows);
    FGIF.SetDitherMode(TDitherMode::dmFloydSteinberg);
    FGIF.SetReductionBits(8);
    FGIF.SetOptimizations(settings.OptimizeColorMap, settings.FrameOptions);
    FGIF.Clear();
    FPool = std::make_unique<TGIFReductionPool>(settings.Threads, ReductionFor(FGIF.Image()),
                                                [this](TIndexedPicture picture) { Add(std::move(picture)); });
  }
  void AppendFrame(TBitmap picture, int delay) override {
    FDelays.push_back(delay);
    FPool->AppendFrame(std::move(picture));
  }
  void Finish() override { FPool->Finish(); }
  int FramesAppended() const override { return FGIF.FrameCount(); }
  int64_t BytesSoFar() const override { return FGIF.FileBytesSoFar(); }
  int FramesInFile() const override { return FGIF.FrameCount(); }
  // The window writes a copy of its GIF (TGIFSaveStyle::ssAsCopy).
  void SaveToFile(const std::string &path) override { FGIF.SaveToFile(path, TGIFSaveStyle::ssAsCopy); }
  void SaveToStream(TGIFStream &stream) override { FGIF.SaveToStream(stream, TGIFSaveStyle::ssAsCopy); }
  std::string Name() const override { return GIFPathName(0); }

private:
  void Add(TIndexedPicture picture) {
    TGIFFrame &frame = FGIF.Add(std::move(picture));
    if (FGIF.FrameCount() == 1) frame.AddExtension<TGIFAppExtNSLoop>().SetLoops(0);
    const int delay = FDelays.front();
    FDelays.pop_front();
    if (delay >= 0) frame.EnsureGraphicControlExtension().SetDelay(uint16_t(delay));
  }

  TGIFBuilder FGIF;
  std::deque<int> FDelays; // of the frames handed to the pool, in order
  std::unique_ptr<TGIFReductionPool> FPool;
};

// The quality path's ordered part runs on one worker of a reduction pool,
// in frame order, while the caller's thread goes on (decoding the next
// frames, in a conversion); that worker shares each frame's per-pixel work
// with the encoder's band team (the threads asked for), and, unless one
// thread was asked for, codes each frame on a thread of its own beside the
// next (SetOverlap). The file is the same whatever their number. The
// encoder is touched by that worker until Finish, which ends the last
// frame's coding.
class TQualityPath final : public TGIFEncodingPath {
public:
  explicit TQualityPath(const TGIFPathSettings &settings)
      : FEncoder(settings.Quality, settings.Threads),
        FPool(1, [this](const TBitmap &picture) { return Encode(picture); }, [](TIndexedPicture) {}) {
    // (One thread asked for, as beside other work: no second.)
    FEncoder.SetOverlap(settings.Threads != 1);
  }
  void AppendFrame(TBitmap picture, int delay) override {
    {
      std::lock_guard<std::mutex> lock(FDelaysLock);
      FDelays.push_back(delay < 0 ? kQualityDefaultDelay : delay);
    }
    FPool.AppendFrame(std::move(picture));
  }
  void Finish() override {
    FPool.Finish();
    FEncoder.Flush();
    FBytes = int64_t(FEncoder.HeldBytes());
  }
  int FramesAppended() const override { return int(FPool.FramesAppended()); }
  int64_t BytesSoFar() const override { return FBytes.load(); }
  int FramesInFile() const override { return FEncoder.FramesWritten(); }
  void SaveToFile(const std::string &path) override { FEncoder.SaveToFile(path); }
  void SaveToStream(TGIFStream &stream) override { FEncoder.SaveToStream(stream); }
  std::string Name() const override { return GIFPathName(FEncoder.Settings().Quality); }

private:
  TIndexedPicture Encode(const TBitmap &picture) {
    int delay;
    {
      std::lock_guard<std::mutex> lock(FDelaysLock);
      delay = FDelays.front();
      FDelays.pop_front();
    }
    FEncoder.Append(picture, delay);
    FBytes = int64_t(FEncoder.HeldBytes());
    return {};
  }

  TGIFQualityEncoder FEncoder;
  std::mutex FDelaysLock; // guards FDelays: the caller adds, the worker takes
  std::deque<int> FDelays;
  std::atomic<int64_t> FBytes{0}; // the worker writes, the caller reads
  TGIFReductionPool FPool; // last: its worker stops before the rest goes
};

} // namespace

std::string GIFPathName(int quality) { return quality <= 0 ? "Standard" : "quality " + std::to_string(quality); }

std::unique_ptr<TGIFEncodingPath> MakeGIFEncodingPath(const TGIFPathSettings &settings) {
  if (settings.Quality <= 0) return std::make_unique<TStandardPath>(settings);
  return std::make_unique<TQualityPath>(settings);
}
