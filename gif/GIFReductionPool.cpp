/*
 * Reduces frames on worker threads and hands the results to the append function in the order the
 * frames came in. Every constructor ends in one batch reduce function, and OneAtATime adapts a
 * per-picture reduce to it. Frames wait as slots in FSlots under FLock. A worker claims up to
 * FBatch unclaimed slots from the front, reduces them outside the lock, then stores each result or
 * error and marks the slot Done. The caller's AppendFrame and Finish pop the Done slots at the
 * front and run the append function outside the lock. Fail stores the error, cancels the rest and
 * rethrows.
 */
#include "gif/GIFReductionPool.h"

#include <algorithm>

#include "gif/GIFImage.h"
#include "platform/Exception.h"

namespace {

constexpr int kReductionBatch = 4;

// An exception from one picture is kept in that job's Error, so the other jobs of the batch still
// get their results. A null reduce stays null, so the constructor rejects it.
TGIFReductionPool::TReduceBatch OneAtATime(TGIFReductionPool::TReduce reduce) {
  if (!reduce) return nullptr;
  return [reduce = std::move(reduce)](std::span<TReductionJob> jobs) {
    for (TReductionJob &job : jobs) {
      try {
        job.Result = reduce(*job.Picture);
      } catch (...) {
        job.Error = std::current_exception();
      }
    }
  };
}

} // namespace

TGIFReductionPool::TGIFReductionPool(int threads, TReduce reduce, TAppend append, int maxInFlight)
    : TGIFReductionPool(threads, OneAtATime(std::move(reduce)), 1, std::move(append), maxInFlight) {}

TGIFReductionPool::TGIFReductionPool(int threads, const TGIFReduction &reduction, TAppend append, int maxInFlight)
    : TGIFReductionPool(threads, TReduceBatch(reduction), kReductionBatch, std::move(append), maxInFlight) {}

TGIFReductionPool::TGIFReductionPool(int threads, TReduceBatch reduce, int batch, TAppend append, int maxInFlight)
    : FReduce(std::move(reduce)), FAppend(std::move(append)), FBatch(std::max(batch, 1)), FMaxInFlight(maxInFlight) {
  if (!FReduce || !FAppend) throw Exception("A reduction pool needs a reduce and an append function");
  if (threads <= 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
  // For example, 4 threads and a batch of 4 give (4 + 1) * 4 + 1 = 21 frames in flight.
  if (FMaxInFlight <= 0) FMaxInFlight = (threads + 1) * FBatch + 1;
  FWorkers.reserve(size_t(threads));
  // If a thread cannot be started, the destructor never runs, so the workers already started are
  // stopped and joined here before the exception goes on.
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
  std::vector<TSlot *> claimed;
  std::vector<TReductionJob> jobs;
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    // Up to a batch of the frames waiting, in their order.
    claimed.clear();
    // The predicate gathers claims only when it returns true, so claimed is still empty after a
    // false call and does not build up across wakeups.
    FWorkReady.wait(lock, [&] {
      if (FStopping) return true;
      for (const std::unique_ptr<TSlot> &s : FSlots)
        if (!s->Claimed && int(claimed.size()) < FBatch) claimed.push_back(s.get());
      return !claimed.empty();
    });
    if (FStopping) return;
    for (TSlot *slot : claimed) slot->Claimed = true;
    lock.unlock();
    // The slots stay in the queue until they are done: only this worker
    // touches their pictures and results meanwhile.
    jobs.assign(claimed.size(), TReductionJob{});
    for (size_t i = 0; i < claimed.size(); ++i) jobs[i].Picture = &claimed[i]->Picture;
    std::exception_ptr failure;
    try {
      FReduce(jobs);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    for (size_t i = 0; i < claimed.size(); ++i) {
      TSlot &slot = *claimed[i];
      slot.Result = std::move(jobs[i].Result);
      // An exception from the batch call as a whole marks every frame of the batch as failed.
      slot.Error = failure ? failure : jobs[i].Error;
      // Frees the source picture as soon as it has been reduced.
      slot.Picture = TBitmap();
      slot.Done = true;
    }
    jobs.clear();
    FFrameDone.notify_all();
  }
}

// Runs with FLock released, because Cancel takes it. FFailure makes every later AppendFrame or
// Finish throw the same error.
void TGIFReductionPool::Fail(std::exception_ptr error) {
  FFailure = error;
  Cancel();
  std::rethrow_exception(error);
}

void TGIFReductionPool::AppendReady(std::unique_lock<std::mutex> &lock, size_t until) {
  for (;;) {
    // Returns when nothing is in flight, or when the front frame is not done and at most `until`
    // frames remain. Otherwise it waits for the front frame. With until = FSlots.size() it only
    // appends frames already done; with 0 it waits for all of them.
    if (FSlots.empty() || (!FSlots.front()->Done && FSlots.size() <= until)) return;
    FFrameDone.wait(lock, [&] { return FSlots.front()->Done; });
    std::unique_ptr<TSlot> slot = std::move(FSlots.front());
    FSlots.pop_front();
    lock.unlock();
    // The slot has already been popped, so the frames before it have all been appended.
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

// Claimed slots cannot be erased while a worker still writes into them, so Cancel waits until they
// are Done and then drops them.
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

TGIFReduction ReductionFor(const TGIFImage &image) {
  // The image's settings are read now; later changes to the image do not reach the pool.
  return {image.ColorReduction(), image.DitherMode(), image.ReductionBits()};
}
