#include "gif/GIFReductionPool.h"

#include <algorithm>

#include "gif/GIFImage.h"
#include "platform/Exception.h"

TGIFReductionPool::TGIFReductionPool(int threads, TReduce reduce, TAppend append, int maxInFlight)
    : FReduce(std::move(reduce)), FAppend(std::move(append)), FMaxInFlight(maxInFlight) {
  if (!FReduce || !FAppend) throw Exception("A reduction pool needs a reduce and an append function");
  if (threads <= 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
  if (FMaxInFlight <= 0) FMaxInFlight = 2 * threads + 2;
  FWorkers.reserve(size_t(threads));
  try {
    for (int i = 0; i < threads; ++i) FWorkers.emplace_back([this] { Work(); });
  } catch (...) {
    {
      std::lock_guard<std::mutex> guard(FLock);
      FStopping = true;
    }
    FWorkReady.notify_all();
    for (std::thread &worker : FWorkers) worker.join();
    throw;
  }
}

TGIFReductionPool::~TGIFReductionPool() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FStopping = true;
  }
  FWorkReady.notify_all();
  for (std::thread &worker : FWorkers) worker.join();
}

void TGIFReductionPool::Work() {
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    TSlot *slot = nullptr;
    FWorkReady.wait(lock, [&] {
      if (FStopping) return true;
      for (const std::unique_ptr<TSlot> &s : FSlots)
        if (!s->Claimed) {
          slot = s.get();
          return true;
        }
      return false;
    });
    if (FStopping) return;
    slot->Claimed = true;
    lock.unlock();
    // The slot stays in the queue until it is done: only this worker
    // touches its picture and result meanwhile.
    TIndexedPicture result;
    std::exception_ptr error;
    try {
      result = FReduce(slot->Picture);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    slot->Result = std::move(result);
    slot->Error = error;
    slot->Picture = TBitmap();
    slot->Done = true;
    FFrameDone.notify_all();
  }
}

void TGIFReductionPool::Fail(std::exception_ptr error) {
  FFailure = error;
  Cancel();
  std::rethrow_exception(error);
}

void TGIFReductionPool::AppendReady(std::unique_lock<std::mutex> &lock, size_t until) {
  for (;;) {
    if (FSlots.empty() || (!FSlots.front()->Done && FSlots.size() <= until)) return;
    FFrameDone.wait(lock, [&] { return FSlots.front()->Done; });
    std::unique_ptr<TSlot> slot = std::move(FSlots.front());
    FSlots.pop_front();
    lock.unlock();
    if (slot->Error) Fail(slot->Error);
    try {
      FAppend(std::move(slot->Result));
    } catch (...) {
      Fail(std::current_exception());
    }
    ++FAppended;
    lock.lock();
  }
}

void TGIFReductionPool::AppendFrame(TBitmap picture) {
  if (FFailure) std::rethrow_exception(FFailure);
  auto slot = std::make_unique<TSlot>();
  slot->Picture = std::move(picture);
  std::unique_lock<std::mutex> lock(FLock);
  // Room for this frame first, appending what is due meanwhile.
  AppendReady(lock, size_t(FMaxInFlight - 1));
  FSlots.push_back(std::move(slot));
  ++FNextOrdinal;
  FWorkReady.notify_one();
  AppendReady(lock, FSlots.size());
}

void TGIFReductionPool::Finish() {
  if (FFailure) std::rethrow_exception(FFailure);
  std::unique_lock<std::mutex> lock(FLock);
  AppendReady(lock, 0);
}

void TGIFReductionPool::Cancel() {
  std::unique_lock<std::mutex> lock(FLock);
  // Frames a worker holds are left to it and dropped when it is done.
  FSlots.erase(std::remove_if(FSlots.begin(), FSlots.end(), [](const auto &s) { return !s->Claimed; }),
               FSlots.end());
  FFrameDone.wait(lock, [&] {
    return std::all_of(FSlots.begin(), FSlots.end(), [](const auto &s) { return s->Done; });
  });
  FSlots.clear();
}

TGIFReductionPool::TReduce ReductionFor(const TGIFImage &image) {
  return [mode = image.ColorReduction(), dither = image.DitherMode(), bits = image.ReductionBits()](
             const TBitmap &picture) { return ReduceForGIF(picture, mode, dither, bits); };
}
