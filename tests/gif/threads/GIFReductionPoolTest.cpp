// The reduction pool: whatever the number of threads, the GIF is the one a
// single thread makes; failures and stops leave the frames before them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <span>
#include <stdexcept>
#include <thread>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFReductionPool.h"
#include "tests/gif/GifTestSupport.h"

namespace {

// Pictures that differ in size of moving parts and noise, so that the
// reductions take different times and finish out of order.
std::vector<TBitmap> Pictures(int count) {
  std::vector<TBitmap> pictures;
  for (int i = 0; i < count; ++i) {
    TBitmap picture = GradientPicture(48 + (i % 3) * 40, 32, uint32_t(i + 1), (i % 4) * 20);
    picture.FillRect({i * 3, 5, i * 3 + 10, 20}, RGBColor(220, uint8_t(i * 20), 40));
    pictures.push_back(picture);
  }
  return pictures;
}

struct TOptions {
  bool ColorMap, Frames;
};

// A conversion's frame handler after the reduction.
void AppendReduced(TGIFImage &gif, TIndexedPicture picture, TOptions options) {
  gif.Add(std::move(picture));
  if (gif.FrameCount() == 1) gif.Images()[0].AddExtension<TGIFAppExtNSLoop>().SetLoops(0);
  if (options.ColorMap) gif.OptimizeColorMaps();
  if (options.Frames) gif.OptimizeFrames(ooCrop | ooMerge);
}

void Configure(TGIFImage &gif) {
  gif.SetColorReduction(TColorReduction::rmQuantizeWindows);
  gif.SetDitherMode(TDitherMode::dmFloydSteinberg);
  gif.SetReductionBits(8);
}

// The same frames on one thread, without the pool.
std::vector<uint8_t> OneThread(const std::vector<TBitmap> &pictures, size_t count, TOptions options) {
  TGIFImage gif;
  Configure(gif);
  for (size_t i = 0; i < count; ++i) AppendReduced(gif, ReductionFor(gif)(pictures[i]), options);
  return SaveToBytes(gif);
}

TEST(GIFReductionPool, SameGifForAnyNumberOfThreads) {
  const std::vector<TBitmap> pictures = Pictures(14);
  for (TOptions options : {TOptions{false, false}, TOptions{true, false}, TOptions{true, true}}) {
    const std::vector<uint8_t> expected = OneThread(pictures, pictures.size(), options);
    for (int threads : {1, 2, 8}) {
      for (int inFlight : {0, 1, 3}) {
        TGIFImage gif;
        Configure(gif);
        TGIFReductionPool pool(threads, ReductionFor(gif), [&](TIndexedPicture p) {
          AppendReduced(gif, std::move(p), options);
        }, inFlight);
        EXPECT_EQ(pool.Threads(), threads);
        for (const TBitmap &picture : pictures) pool.AppendFrame(picture);
        pool.Finish();
        EXPECT_EQ(pool.FramesAppended(), int64_t(pictures.size()));
        EXPECT_EQ(SaveToBytes(gif), expected) << threads << " threads, " << inFlight << " in flight, colour map "
                                              << options.ColorMap << ", frames " << options.Frames;
      }
    }
  }
}

TEST(GIFReductionPool, NeverHoldsMoreThanItsFramesInFlight) {
  const std::vector<TBitmap> pictures = Pictures(20);
  std::atomic<int> started{0}, appended{0}, most{0};
  TGIFImage gif;
  Configure(gif);
  const TGIFReductionPool::TReduce reduce = ReductionFor(gif);
  TGIFReductionPool pool(4, [&](const TBitmap &picture) {
    const int ahead = ++started - appended;
    int seen = most;
    while (ahead > seen && !most.compare_exchange_weak(seen, ahead)) {}
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return reduce(picture);
  }, [&](TIndexedPicture p) {
    gif.Add(std::move(p));
    ++appended;
  }, 3);
  for (const TBitmap &picture : pictures) pool.AppendFrame(picture);
  pool.Finish();
  EXPECT_EQ(gif.FrameCount(), 20);
  EXPECT_LE(most.load(), 3);
  EXPECT_GE(most.load(), 2); // the workers did run ahead
}

// Reduction that fails for the picture whose top-left pixel is pure blue.
TGIFReductionPool::TReduce FailingOnBlue(const TGIFImage &gif) {
  return [reduce = ReductionFor(gif)](const TBitmap &picture) {
    if (picture.Pixel(0, 0) == RGBColor(0, 0, 255)) throw std::runtime_error("cannot reduce this one");
    return reduce(picture);
  };
}

TEST(GIFReductionPool, AFailedReductionReachesTheCallerAfterTheFramesBeforeIt) {
  std::vector<TBitmap> pictures = Pictures(12);
  pictures[7].SetPixel(0, 0, RGBColor(0, 0, 255));
  for (int threads : {1, 3}) {
    TGIFImage gif;
    Configure(gif);
    TGIFReductionPool pool(threads, FailingOnBlue(gif), [&](TIndexedPicture p) {
      AppendReduced(gif, std::move(p), {true, true});
    });
    std::string caught;
    size_t handedIn = 0;
    try {
      for (const TBitmap &picture : pictures) {
        pool.AppendFrame(picture);
        ++handedIn;
      }
      pool.Finish();
    } catch (const std::runtime_error &e) {
      caught = e.what();
    }
    EXPECT_EQ(caught, "cannot reduce this one");
    EXPECT_GE(handedIn, 7u);
    EXPECT_EQ(pool.FramesAppended(), 7);
    // The frames before the failed one, exactly as one thread makes them.
    EXPECT_EQ(SaveToBytes(gif), OneThread(pictures, 7, {true, true}));
    // The failure sticks.
    EXPECT_THROW(pool.AppendFrame(pictures[0]), std::runtime_error);
    EXPECT_THROW(pool.Finish(), std::runtime_error);
  }
}

TEST(GIFReductionPool, WorkersTakeFramesInBatchesAndAFailedFrameFailsAlone) {
  // A batch reduction that fails the blue frame only, and notes the batch
  // sizes it was given.
  std::vector<TBitmap> pictures = Pictures(16);
  pictures[9].SetPixel(0, 0, RGBColor(0, 0, 255));
  TGIFImage gif;
  Configure(gif);
  const TGIFReduction reduce = ReductionFor(gif);
  std::atomic<int> largest{0};
  TGIFReductionPool pool(2, [&](std::span<TReductionJob> jobs) {
    int seen = largest;
    while (int(jobs.size()) > seen && !largest.compare_exchange_weak(seen, int(jobs.size()))) {}
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    reduce(jobs);
    for (TReductionJob &job : jobs)
      if (job.Picture->Pixel(0, 0) == RGBColor(0, 0, 255)) job.Error = std::make_exception_ptr(std::runtime_error("blue"));
  }, 3, [&](TIndexedPicture p) { AppendReduced(gif, std::move(p), {true, true}); });
  EXPECT_EQ(pool.Batch(), 3);
  EXPECT_THROW(
      {
        for (const TBitmap &picture : pictures) pool.AppendFrame(picture);
        pool.Finish();
      },
      std::runtime_error);
  EXPECT_EQ(pool.FramesAppended(), 9);
  EXPECT_EQ(SaveToBytes(gif), OneThread(pictures, 9, {true, true}));
  EXPECT_GT(largest.load(), 1);
  EXPECT_LE(largest.load(), 3);
}

TEST(GIFReductionPool, AFailingAppendStopsThePool) {
  const std::vector<TBitmap> pictures = Pictures(6);
  TGIFImage gif;
  Configure(gif);
  TGIFReductionPool pool(2, ReductionFor(gif), [&](TIndexedPicture p) {
    if (gif.FrameCount() == 3) throw std::runtime_error("disk full");
    gif.Add(std::move(p));
  });
  EXPECT_THROW(
      {
        for (const TBitmap &picture : pictures) pool.AppendFrame(picture);
        pool.Finish();
      },
      std::runtime_error);
  EXPECT_EQ(gif.FrameCount(), 3);
  EXPECT_EQ(pool.FramesAppended(), 3);
}

TEST(GIFReductionPool, StoppingPartWayKeepsAValidGifOfTheFramesSoFar) {
  const std::vector<TBitmap> pictures = Pictures(10);
  // Finish after the first six: the conversion was stopped there.
  {
    TGIFImage gif;
    Configure(gif);
    TGIFReductionPool pool(3, ReductionFor(gif), [&](TIndexedPicture p) { AppendReduced(gif, std::move(p), {true, true}); });
    for (size_t i = 0; i < 6; ++i) pool.AppendFrame(pictures[i]);
    pool.Finish();
    EXPECT_EQ(SaveToBytes(gif), OneThread(pictures, 6, {true, true}));
  }
  // Cancel with frames still in flight, and destroy a pool that was never
  // finished: the GIF holds a prefix of the frames and is well formed.
  for (bool cancel : {true, false}) {
    TGIFImage gif;
    Configure(gif);
    {
      TGIFReductionPool pool(3, ReductionFor(gif), [&](TIndexedPicture p) { AppendReduced(gif, std::move(p), {false, true}); });
      for (const TBitmap &picture : pictures) pool.AppendFrame(picture);
      if (cancel) {
        pool.Cancel();
        EXPECT_EQ(pool.FramesAppended(), gif.FrameCount());
        // The pool goes on with new frames after a cancel.
        pool.AppendFrame(pictures[0]);
        pool.Finish();
        EXPECT_EQ(pool.FramesAppended(), gif.FrameCount());
        continue;
      }
    }
    ASSERT_LE(gif.FrameCount(), 10);
    if (gif.FrameCount() == 0) continue;
    EXPECT_EQ(SaveToBytes(gif), OneThread(pictures, size_t(gif.FrameCount()), {false, true}));
    EXPECT_EQ(DecodeGIF(SaveToBytes(gif)).Frames.size(), size_t(gif.FrameCount()));
  }
}

} // namespace
