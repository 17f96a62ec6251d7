#pragma once
// A whole decode on the main thread at the debug level, with the library's
// own decoding threads and a logger whose handler runs on the main thread.
#include <functional>
#include <map>
#include <string>

#include "decoder/FFDecode.h"
#include "platform/MainThread.h"

struct TThreadedDecode {
  int Frames = 0;
  std::map<unsigned, int> LinesPerThread; // delivered log lines by thread
  bool AllOnMain = true;                  // every handler call ran on the main thread
};

// Nothing runs the calls handed to the main thread while decoding: a library
// thread that waited for it would hang the decode. pump then delivers what
// was queued.
inline TThreadedDecode DecodeAtDebugLevel(const std::string &path, const std::function<void()> &pump) {
  TThreadedDecode result;
  TFFLogger logger;
  logger.SetLogLevel(llDebug);
  logger.SetOnLog([&](TObject *, unsigned tid, TLogLevel, const std::string &) {
    result.AllOnMain = result.AllOnMain && IsMainThread();
    ++result.LinesPerThread[tid];
  });
  TFFDecoder decoder;
  if (!decoder.LoadFile(path)) return result;
  while (decoder.Decode()) ++result.Frames;
  pump();
  return result;
}
