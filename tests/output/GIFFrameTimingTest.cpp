// Which frames a GIF keeps and for how long it shows each: at most one per
// 2/100 s, each from its own start to the next kept frame's.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "output/GIFFrameTiming.h"

namespace {

struct TFrame {
  int64_t Start, End; // hundredths
};

struct TResult {
  std::vector<int> Kept;   // indices of the frames kept
  std::vector<int> Delays; // of the kept frames
};

TResult Time(const std::vector<TFrame> &frames) {
  TGIFFrameTiming timing;
  TResult result;
  for (size_t i = 0; i < frames.size(); i++) {
    if (!timing.Add(frames[i].Start, frames[i].End)) continue;
    if (timing.Settled()) result.Delays.push_back(*timing.Settled());
    else EXPECT_TRUE(result.Kept.empty()) << "only the first frame has no frame before it";
    result.Kept.push_back(int(i));
  }
  if (!result.Kept.empty()) result.Delays.push_back(timing.LastDelay());
  return result;
}

// Frames of a steady rate, their times rounded to hundredths as the
// conversion rounds them.
std::vector<TFrame> Steady(double rate, int count) {
  std::vector<TFrame> frames;
  const auto at = [&](int i) { return int64_t(std::llround(i * 100.0 / rate)); };
  for (int i = 0; i < count; i++) frames.push_back({at(i), at(i + 1)});
  return frames;
}

TEST(GIFFrameTiming, KeepsAtMostOneFramePerTwoHundredthsAndCarriesTheTime) {
  const struct {
    const char *what;
    std::vector<TFrame> frames;
    std::vector<int> kept, delays;
  } cases[] = {
      {"25 fps: every frame, 4 each", Steady(25, 5), {0, 1, 2, 3, 4}, {4, 4, 4, 4, 4}},
      {"50 fps: every frame, 2 each", Steady(50, 4), {0, 1, 2, 3}, {2, 2, 2, 2}},
      {"100 fps: every other frame", Steady(100, 6), {0, 2, 4}, {2, 2, 2}},
      {"100 fps, odd count: the last frame, 1/100 s from the end, gets the least delay", Steady(100, 5), {0, 2, 4},
       {2, 2, 2}},
      {"a burst between steady frames",
       {{0, 4}, {4, 8}, {8, 9}, {9, 10}, {10, 11}, {11, 12}, {12, 16}, {16, 20}},
       {0, 1, 2, 4, 6, 7},
       {4, 4, 2, 2, 4, 4}},
      {"a last frame inside the kept one's 2/100 s still counts its end", {{0, 4}, {4, 5}, {5, 6}}, {0, 1}, {4, 2}},
      {"a frame shorter than 2/100 s alone gets 2", {{0, 1}}, {0}, {2}},
      {"a frame before the kept one is left out", {{10, 14}, {9, 10}, {14, 18}}, {0, 2}, {4, 4}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const TResult result = Time(c.frames);
    EXPECT_EQ(result.Kept, c.kept);
    EXPECT_EQ(result.Delays, c.delays);
  }
}

// The rates of the report: a 187 fps clip of 1.6 s, 60 fps, NTSC; whatever
// the rate, no delay under 2 and the GIF as long as the clip, or longer by
// less than one frame of the least delay (a last frame kept less than 2/100 s
// before the end is shown for 2).
TEST(GIFFrameTiming, TheGIFLastsAsLongAsTheVideoAtAnyRate) {
  const struct {
    double rate;
    int frames;
  } cases[] = {{187, 300}, {120, 240}, {60, 120}, {30000.0 / 1001, 30}, {24, 48}, {1000, 2000}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.rate);
    const TResult result = Time(Steady(c.rate, c.frames));
    for (const int delay : result.Delays) EXPECT_GE(delay, TGIFFrameTiming::kMinimumDelay);
    const int64_t overrun =
        std::accumulate(result.Delays.begin(), result.Delays.end(), 0) - std::llround(c.frames * 100.0 / c.rate);
    EXPECT_GE(overrun, 0);
    EXPECT_LE(overrun, TGIFFrameTiming::kMinimumDelay);
    EXPECT_GE(result.Kept.size(), std::min<size_t>(size_t(c.frames), size_t(c.frames * 100.0 / c.rate / 3)));
  }
}

TEST(GIFFrameTiming, FramesWithoutATimeAreAllKeptAtTheLeastDelay) {
  TGIFFrameTiming timing;
  std::vector<int> delays;
  for (int i = 0; i < 4; i++) {
    ASSERT_TRUE(timing.AddUntimed());
    if (timing.Settled()) delays.push_back(*timing.Settled());
  }
  delays.push_back(timing.LastDelay());
  EXPECT_EQ(delays, (std::vector<int>{2, 2, 2, 2}));
  timing.Reset();
  ASSERT_TRUE(timing.Add(100, 104));
  EXPECT_FALSE(timing.Settled()); // a new start
  EXPECT_EQ(timing.LastDelay(), 4);
}

TEST(GIFFrameTiming, TheLastFrameEndsAtTheStretchsEndWhenThatComesFirst) {
  // A capped rate's frames last a whole frame of the cap: 0 to 133 and
  // 133 to 267, in a stretch of 200.
  TGIFFrameTiming timing;
  ASSERT_TRUE(timing.Add(0, 133));
  ASSERT_TRUE(timing.Add(133, 267));
  EXPECT_EQ(timing.LastDelay(200), 67);
  EXPECT_EQ(timing.LastDelay(300), 134); // the frame ends first
  EXPECT_EQ(timing.LastDelay(134), 2);   // never under the least delay
}

} // namespace
