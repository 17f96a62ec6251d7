#pragma once
// Which frames of a conversion the GIF keeps, and how long each is shown.
//
// GIF delays are whole hundredths of a second, and viewers show any delay
// under 2 as about a tenth of a second. So the GIF keeps at most one frame
// per 2/100 s: a frame that would start less than 2 hundredths after the
// frame kept before it is left out, and the kept frame stays on screen for
// its time too. Every kept frame is shown from its own start (rounded to a
// hundredth) to the next kept frame's start, the last one to the end of the
// last frame, so the GIF lasts as long as the stretch whatever the video's
// rate, and no delay is under 2.
//
//   TGIFFrameTiming timing;
//   for each frame:  if (timing.Add(start, end)) { if (timing.Settled()) use *timing.Settled() ... }
//   at the end:      timing.LastDelay()
#include <cstdint>
#include <climits>
#include <optional>

class TGIFFrameTiming {
public:
  static constexpr int kMinimumDelay = 2;

  // Forgets every frame (a new conversion).
  void Reset() { *this = TGIFFrameTiming(); }
  // The next frame, from start to end in hundredths of a second (any
  // origin, the same for every frame). True when the GIF keeps it.
  bool Add(int64_t start, int64_t end);
  // A frame whose time is unknown: kept, after the least delay.
  bool AddUntimed();
  // After Add or AddUntimed kept a frame: the delay of the frame kept
  // before it, now known; none for the first frame.
  std::optional<int> Settled() const { return FSettled; }
  // The delay of the last kept frame: up to the end of the last frame
  // added, or to `until` when that comes first (the end of the stretch: a
  // capped frame rate's last frame lasts a whole frame of the cap), at
  // least the least delay. Only when a frame was kept.
  int LastDelay(int64_t until = INT64_MAX) const;

private:
  bool FAny = false;
  int64_t FKeptStart = 0; // of the last kept frame
  int64_t FEnd = 0;       // of the latest frame added
  std::optional<int> FSettled;
};
