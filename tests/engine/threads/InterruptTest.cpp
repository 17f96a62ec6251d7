// Blocking reads and writes of a run end on their timeout or on a stop
// request: a stalled source ends like the end of input, a stalled
// destination fails the task.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/TranscodeTestSupport.h"

using namespace testmedia;

namespace {

// A loopback server for one connection: it sends `bytes` (when any), then
// neither reads nor closes until it is destroyed.
class TStalledServer {
public:
  explicit TStalledServer(std::string bytes = "") {
    FListener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(FListener, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    listen(FListener, 1);
    socklen_t length = sizeof addr;
    getsockname(FListener, reinterpret_cast<sockaddr *>(&addr), &length);
    FUrl = "tcp://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    FThread = std::thread([this, bytes = std::move(bytes)] {
      FConnection = accept(FListener, nullptr, nullptr);
      if (FConnection >= 0 && !bytes.empty()) (void)!write(FConnection, bytes.data(), bytes.size());
    });
  }
  ~TStalledServer() {
    shutdown(FListener, SHUT_RDWR);
    FThread.join();
    if (FConnection >= 0) close(FConnection);
    close(FListener);
  }
  const std::string &Url() const { return FUrl; }

private:
  int FListener = -1;
  std::atomic<int> FConnection{-1};
  std::string FUrl;
  std::thread FThread;
};

std::string FileStart(const std::string &path, size_t percent) {
  std::ifstream f(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  bytes.resize(bytes.size() * percent / 100);
  return bytes;
}

using TInterruptTest = TEngineTest;

} // namespace

TEST_F(TInterruptTest, AStalledSourceEndsLikeTheEndOfInput) {
  TStalledServer server(FileStart(MediaPath(kMpeg4Avi), 60));
  TTempFolder dir;
  TCustomFFmpeg engine;
  engine.SetReadTimeout(500);
  ASSERT_EQ(Transcode(engine, server.Url(), "-f avi", dir / "out.nut", "-c:v rawvideo"), "");
  EXPECT_TRUE(Reported(&engine, llInfo, "connecting/reading timeout"));
  EXPECT_TRUE(engine.FinishedNormally());
  const TReadBack r = ReadBack(dir / "out.nut");
  EXPECT_GE(r.Numbers.size(), 10u); // what came before the stall
  EXPECT_LT(r.Numbers.size(), size_t(kMpeg4Frames));
}

TEST_F(TInterruptTest, AStopBreaksAStalledRead) {
  TStalledServer server(FileStart(MediaPath(kMpeg4Avi), 60));
  TTempFolder dir;
  TCustomFFmpeg engine;
  engine.SetReadTimeout(0); // no timeout: only the stop can end the read
  // The stop comes once the run has written ten frames and then gone quiet
  // for a second, so it finds the read stalled however slow the machine is
  // (a sanitizer's pauses included).
  using TClock = std::chrono::steady_clock;
  std::atomic<int> frames{0};
  std::atomic<int64_t> lastProgress{0};
  engine.SetProgressInterval(1000);
  engine.OnProgress = [&](TCustomFFmpeg &, const TEngineProgress &p) {
    frames = p.FrameNumber;
    lastProgress = TClock::now().time_since_epoch().count();
  };
  std::thread stopper([&] {
    const auto quiet = std::chrono::duration_cast<TClock::duration>(std::chrono::seconds(1)).count();
    while (frames < 10 || TClock::now().time_since_epoch().count() - lastProgress < quiet)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    engine.Control().Stop();
  });
  EXPECT_EQ(Transcode(engine, server.Url(), "-f avi", dir / "out.nut", "-c:v rawvideo"), "");
  stopper.join();
  EXPECT_TRUE(Reported(&engine, llInfo, "reading/writing broken"));
  EXPECT_FALSE(engine.FinishedNormally());
  EXPECT_GE(ReadBack(dir / "out.nut").Numbers.size(), 10u);
}

TEST_F(TInterruptTest, AStalledDestinationFailsTheTaskOnItsTimeout) {
  TStalledServer server; // takes the connection, never reads
  TCustomFFmpeg engine;
  engine.SetWriteTimeout(500);
  EXPECT_EQ(Transcode(engine, MediaPath(kH264Vga), "", server.Url(), "-f nut -c:v rawvideo -r 250"),
            "Writing a packet to output stream #0:0 failed: av_interleaved_write_frame(): Immediate exit requested");
  EXPECT_TRUE(Reported(&engine, llInfo, "connecting/writing timeout"));
}
