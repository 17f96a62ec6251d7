/*
 * Decides which frames a GIF keeps. Add keeps a frame only when it starts at least kMinimumDelay
 * after the last kept start, and then settles the previous kept frame's delay. FEnd tracks the
 * latest end for LastDelay.
 */
#include "output/GIFFrameTiming.h"

#include <algorithm>

namespace {

// A delay is a 16-bit field.
int DelayOf(int64_t hundredths) {
  // Example: a gap of 1 becomes 2, and a gap of 70000 becomes 65535.
  return int(std::clamp<int64_t>(hundredths, TGIFFrameTiming::kMinimumDelay, 65535));
}

} // namespace

bool TGIFFrameTiming::Add(int64_t start, int64_t end) {
  FEnd = FAny ? std::max(FEnd, end) : end;
  if (FAny && start - FKeptStart < kMinimumDelay) {
    // A skipped frame clears Settled, so a stale delay is never appended twice.
    FSettled.reset();
    return false;
  }
  FSettled = FAny ? std::optional<int>(DelayOf(start - FKeptStart)) : std::nullopt;
  FAny = true;
  FKeptStart = start;
  return true;
}

bool TGIFFrameTiming::AddUntimed() {
  const int64_t start = FAny ? FKeptStart + kMinimumDelay : 0;
  return Add(start, start + kMinimumDelay);
}

int TGIFFrameTiming::LastDelay(int64_t until) const { return DelayOf(std::min(FEnd, until) - FKeptStart); }
