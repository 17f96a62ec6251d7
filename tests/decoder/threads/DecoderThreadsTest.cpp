// The decoder with threads: the libraries' own decoding threads, and a
// decoder used from a worker.
#include <gtest/gtest.h>

#include <thread>

#include "decoder/FFDecode.h"
#include "platform/MainThread.h"
#include "tests/decoder/threads/ThreadedDecode.h"
#include "tests/support/TestSupport.h"
#include "tools/testmedia/TestMedia.h"

using namespace testmedia;

TEST(DecoderThreads, CallsBeforeFindStreamInfoOnTheMainThread) {
  LoadMediaLibraries();
  TFFDecoder decoder;
  TQueueDispatcher dispatcher;
  AVFormatContext *seen = nullptr;
  bool onMain = false;
  decoder.OnBeforeFindStreamInfo = [&](TObject *sender, AVFormatContext *ctx) {
    EXPECT_EQ(sender, &decoder);
    seen = ctx;
    onMain = IsMainThread();
  };
  bool opened = false;
  std::thread worker([&] { opened = decoder.LoadFile(MediaPath(kMpeg4Avi)); });
  while (!seen) dispatcher.CheckSynchronize(10);
  worker.join();
  EXPECT_TRUE(opened);
  EXPECT_TRUE(onMain);
  EXPECT_EQ(seen, decoder.FormatContext());
}


// The decoder runs on the main thread and gives the library its own
// decoding threads; at the debug level those threads log while the main
// thread waits for them inside the library. With a dispatcher installed
// (so that handlers run on the main thread) the decode must still finish:
// the library threads' lines are queued for later.
TEST(DecoderThreads, AMultiThreadedDecodeAtDebugLevelFinishes) {
  LoadMediaLibraries();
  TQueueDispatcher dispatcher;
  const TThreadedDecode decode = DecodeAtDebugLevel(MediaPath(kH264Mp4), [&] {
    while (dispatcher.CheckSynchronize()) {
    }
  });
  EXPECT_EQ(decode.Frames, kH264Frames);
  EXPECT_TRUE(decode.AllOnMain);
  // Lines came from the main thread and from the library's own threads.
  EXPECT_GT(decode.LinesPerThread.size(), 1u);
  EXPECT_EQ(decode.LinesPerThread.count(CurrentThreadId()), 1u);
}
