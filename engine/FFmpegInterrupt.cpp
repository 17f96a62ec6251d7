// The interrupt checks libavformat polls while a read or write blocks.
#include "engine/FFmpeg.h"

namespace {

// Abort (1) when the task is asked to stop or when the one blocking call in
// progress (stamped by Begin*, cleared by End*) has run past its timeout. A
// paused task waits here, inside the blocking call.
int Check(TCustomFFmpeg *engine, bool stopRequested, int64_t start, int timeoutMs, const char *timeoutText,
          const char *canceledText) {
  if (stopRequested) {
    LogReport(engine, llInfo, "reading/writing broken");
    return 1;
  }
  if (start == INT64_MAX || timeoutMs <= 0) return 0;
  if (av::util.av_gettime_relative() - start > int64_t(timeoutMs) * 1000) {
    LogReport(engine, llInfo, start == 0 ? canceledText : timeoutText);
    return 1;
  }
  return 0;
}

} // namespace

int TCustomFFmpeg::ReadInterrupt(void *opaque) {
  auto *engine = static_cast<TCustomFFmpeg *>(opaque);
  try {
    return Check(engine, !engine->FControl.GoOn(), engine->FReadStart.load(std::memory_order_relaxed),
                 engine->FReadTimeout, "connecting/reading timeout", "connecting/reading canceled");
  } catch (...) {
    return 1; // an exception must not cross the library's frames
  }
}

int TCustomFFmpeg::WriteInterrupt(void *opaque) {
  auto *engine = static_cast<TCustomFFmpeg *>(opaque);
  try {
    // A stop does not break writes: the run still finishes its outputs
    // (trailers), and a write cut off by it would leave a broken file. A
    // write that hangs is ended by the timeout.
    engine->FControl.GoOn();
    return Check(engine, false, engine->FWriteStart.load(std::memory_order_relaxed), engine->FWriteTimeout,
                 "connecting/writing timeout", "connecting/writing canceled");
  } catch (...) {
    return 1;
  }
}
