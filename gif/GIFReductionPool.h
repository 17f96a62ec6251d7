#pragma once
// Colour reduction of a stream of frames on a few worker threads, with the
// reduced frames handed back strictly in the order they came in.
//
// A conversion's frame handler gives each picture to AppendFrame instead of
// appending it to its GIF; the pool reduces later frames while earlier ones
// wait, and calls the append function, on the thread that called
// AppendFrame or Finish, once for every frame in order. That function does
// what the handler did after reducing: append the frame to the GIF
// (TGIFImage::Add of the reduced picture) and run the optimisation calls.
// The GIF is therefore only ever touched by the caller's thread, and is
// exactly what a run on one thread makes.
//
//   TGIFReductionPool pool(0, ReductionFor(gif),
//                          [&](TIndexedPicture picture) { gif.Add(std::move(picture)); ... });
//   for each frame: pool.AppendFrame(bitmap);   // from the engine's thread, in frame order
//   at the end:     pool.Finish();              // also after Stop: the frames so far
//
// Back-pressure: AppendFrame waits while MaxInFlight frames are handed in
// but not yet appended, so memory holds a few frames, not the video.
//
// With the reduction of ReductionFor, a worker takes up to four waiting
// frames at once and reduces them together (ReduceForGIF of a batch), which
// makes better use of each core; the frames and the GIF are the same.
//
// Failures: when a frame's reduction throws, the frames before it are
// appended and the exception is rethrown by the AppendFrame or Finish call
// that reaches that frame; the frames after it are dropped and every later
// call throws it again. An exception from the append function passes
// through the call that ran it in the same way.
//
// The object is used by one thread at a time (any one, not always the
// same); the workers are its own.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "gif/GIFColorReduction.h"
#include "gif/GIFTypes.h"
#include "platform/Bitmap.h"

class TGIFImage;

// Reduction as the image does it when a picture is appended (ReduceForGIF
// with the image's colour reduction, dither mode and reduction bits, taken
// now), of one picture or of a batch.
class TGIFReduction {
public:
  TGIFReduction(TColorReduction mode, TDitherMode dither, int bits) : FMode(mode), FDither(dither), FBits(bits) {}
  TIndexedPicture operator()(const TBitmap &picture) const { return ReduceForGIF(picture, FMode, FDither, FBits); }
  void operator()(std::span<TReductionJob> jobs) const { ReduceForGIF(jobs, FMode, FDither, FBits); }

private:
  TColorReduction FMode;
  TDitherMode FDither;
  int FBits;
};
class TGIFReductionPool {
public:
  // Runs on the workers, several at once.
  using TReduce = std::function<TIndexedPicture(const TBitmap &picture)>;
  // The same for a batch of frames: fills in each job's result or error.
  using TReduceBatch = std::function<void(std::span<TReductionJob> jobs)>;
  // Runs on the caller's thread, one frame after the other.
  using TAppend = std::function<void(TIndexedPicture picture)>;

  // threads: worker threads, 0 for one per processor core. maxInFlight: 0
  // for a batch per worker, one more batch waiting and the frame being
  // appended.
  TGIFReductionPool(int threads, TReduce reduce, TAppend append, int maxInFlight = 0);
  // Workers take up to `batch` frames at a time.
  TGIFReductionPool(int threads, TReduceBatch reduce, int batch, TAppend append, int maxInFlight = 0);
  // The image's own reduction, four frames at a time.
  TGIFReductionPool(int threads, const TGIFReduction &reduction, TAppend append, int maxInFlight = 0);
  // Drops the frames not appended yet and stops the workers.
  ~TGIFReductionPool();
  TGIFReductionPool(const TGIFReductionPool &) = delete;
  TGIFReductionPool &operator=(const TGIFReductionPool &) = delete;

  // Hands in the next frame, then appends every frame whose turn has come
  // and whose reduction is done.
  void AppendFrame(TBitmap picture);
  // Appends every frame handed in, waiting for their reductions.
  void Finish();
  // Drops the frames not appended yet; the pool takes new frames again.
  void Cancel();

  int Threads() const { return int(FWorkers.size()); }
  int MaxInFlight() const { return FMaxInFlight; }
  int Batch() const { return FBatch; }
  // Frames handed in so far, and appended so far.
  int64_t FramesIn() const { return FNextOrdinal; }
  int64_t FramesAppended() const { return FAppended; }

private:
  struct TSlot {
    TBitmap Picture;
    TIndexedPicture Result;
    std::exception_ptr Error;
    bool Claimed = false, Done = false;
  };

  void Work();
  // Appends the frames at the front that are done; with wait, waits for
  // the front frame until `until` frames or fewer remain in flight.
  void AppendReady(std::unique_lock<std::mutex> &lock, size_t until);
  void Fail(std::exception_ptr error);

  const TReduceBatch FReduce;
  const TAppend FAppend;
  const int FBatch;
  int FMaxInFlight;

  // Guarded by FLock: the frames in flight, front first, and the state the
  // workers read.
  std::mutex FLock;
  std::condition_variable FWorkReady, FFrameDone;
  std::deque<std::unique_ptr<TSlot>> FSlots;
  bool FStopping = false;

  // The caller's own.
  int64_t FNextOrdinal = 0, FAppended = 0;
  std::exception_ptr FFailure;

  std::vector<std::thread> FWorkers;
};

TGIFReduction ReductionFor(const TGIFImage &image);
