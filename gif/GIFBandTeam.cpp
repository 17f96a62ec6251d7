/*
 * Spreads numbered bands over the calling thread and helpers started by the constructor. Run
 * publishes a job under FLock and bumps FJob to wake the helpers; each thread then takes band
 * numbers from FNext in Work until none is left or one has failed, and Run waits on FDone until
 * FBusy is zero.
 */
#include "gif/GIFBandTeam.h"

#include <algorithm>
#include <utility>

TGIFBandTeam::TGIFBandTeam(int threads) {
  // hardware_concurrency may report 0, so at least one thread is counted.
  if (threads <= 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
  FHelpers.reserve(size_t(threads - 1));
  try {
    for (int i = 1; i < threads; ++i) FHelpers.emplace_back([this, i] { Help(i); });
  } catch (...) {
    // Joins the helpers already started, since destroying a joinable std::thread ends the program.
    Stop();
    throw;
  }
}

TGIFBandTeam::~TGIFBandTeam() { Stop(); }

void TGIFBandTeam::Stop() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FStopping = true;
  }
  FStart.notify_all();
  for (std::thread &helper : FHelpers) helper.join();
}

void TGIFBandTeam::Work(int worker) {
  std::unique_lock<std::mutex> lock(FLock);
  while (FNext < FCount && !FError) {
    const int band = FNext++;
    const TBand &job = *FBand;
    lock.unlock();
    std::exception_ptr error;
    try {
      job(band, worker);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error && !FError) FError = error;
  }
}

void TGIFBandTeam::Help(int worker) {
  long seen = 0;
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    // A helper compares FJob with the last job it took, so it joins each job at most once.
    FStart.wait(lock, [&] { return FStopping || FJob != seen; });
    if (FStopping) return;
    seen = FJob;
    ++FBusy;
    lock.unlock();
    Work(worker);
    lock.lock();
    if (--FBusy == 0) FDone.notify_all();
  }
}

void TGIFBandTeam::Run(int count, const TBand &band) {
  if (count <= 0) return;
  if (FHelpers.empty() || count == 1) {
    for (int i = 0; i < count; ++i) band(i, 0);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(FLock);
    FBand = &band;
    FCount = count;
    FNext = 0;
    FError = nullptr;
    ++FJob;
  }
  FStart.notify_all();
  Work(0);
  std::unique_lock<std::mutex> lock(FLock);
  // Helpers that joined late find no band left and leave at once.
  FDone.wait(lock, [&] { return FBusy == 0; });
  FBand = nullptr;
  FCount = FNext = 0;
  if (FError) std::rethrow_exception(std::exchange(FError, nullptr));
}
