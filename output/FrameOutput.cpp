/*
 * Each adapter takes a fresh numeric identity and registers itself in a process-wide map under one
 * mutex, leaving it when destroyed. When the engine writes an output's header, the frame-output
 * muxer parses the output's name as that number and looks it up in the map. It then points the
 * adapter at the muxer's own frame info and forwards each packet and the trailer to the adapter's
 * handlers. Because the name is looked up and never cast to a pointer, a name of a destroyed
 * adapter fails with EINVAL. RegisterFrameOutput installs the factory that gives each output its
 * own muxer.
 */
#include "output/FrameOutput.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "engine/FFmpegMuxer.h"

namespace {

// The live adapters by identity: a name that is not one of them is refused,
// never taken for an object.
std::mutex GAdaptersLock;
// A function-local static is built on first use, so an adapter constructed during another file's
// static initialisation still finds the map.
std::map<uint64_t, TFrameOutputAdapter *> &Adapters() {
  static std::map<uint64_t, TFrameOutputAdapter *> adapters;
  return adapters;
}
// Identities start at 1 and only grow under GAdaptersLock, so 0 never names an adapter and no two
// live adapters share one.
uint64_t GNextIdentity = 1;

TFrameOutputAdapter *FindAdapter(uint64_t identity) {
  std::lock_guard<std::mutex> lock(GAdaptersLock);
  const auto it = Adapters().find(identity);
  return it == Adapters().end() ? nullptr : it->second;
}

// The whole name as a decimal number, or nothing.
bool ParseIdentity(const char *name, uint64_t &identity) {
  // A leading digit is required because strtoull itself accepts leading spaces and a sign, so " 5"
  // and "-1" would otherwise parse.
  if (!name || *name < '0' || *name > '9') return false;
  char *end = nullptr;
  errno = 0;
  const unsigned long long value = strtoull(name, &end, 10);
  // ERANGE rejects a number past 64 bits, and a non-empty rest rejects trailing text: "42" gives
  // 42, while "42x" fails.
  if (errno || *end) return false;
  identity = value;
  return true;
}

} // namespace

TFrameOutputAdapter::TFrameOutputAdapter() {
  std::lock_guard<std::mutex> lock(GAdaptersLock);
  FIdentity = GNextIdentity++;
  Adapters()[FIdentity] = this;
}

TFrameOutputAdapter::~TFrameOutputAdapter() {
  OnWriteHeader = nullptr;
  OnWriteFrame = nullptr;
  OnWriteClose = nullptr;
  std::lock_guard<std::mutex> lock(GAdaptersLock);
  // After the erase, a header naming this identity finds nothing and fails instead of reaching a
  // destroyed object.
  Adapters().erase(FIdentity);
}

// The muxer of one frame output: hands the header, each packet and the
// trailer to the adapter the output's name identifies.
class TFrameOutputMuxer : public TOutputMuxer {
public:
  using TOutputMuxer::TOutputMuxer;
  // The pointer is cleared only while the adapter is still registered and still shows this muxer's
  // info, so a later output that took the adapter over keeps its own pointer.
  ~TFrameOutputMuxer() override {
    // The adapter's view of this output ends with it.
    if (FInfo.Adapter && FindAdapter(FIdentity) == FInfo.Adapter && FInfo.Adapter->FFrameInfo == &FInfo)
      FInfo.Adapter->FFrameInfo = nullptr;
  }

  int WriteHeader(AVDictionary **) override {
    AVFormatContext *s = Context();
    // The name is read up to 1024 characters; a null url gives an empty name, which ParseIdentity
    // refuses.
    const std::string name = s->url ? std::string(s->url, strnlen(s->url, 1024)) : std::string();
    uint64_t identity = 0;
    if (!ParseIdentity(name.c_str(), identity)) {
      av::util.av_log(s, AV_LOG_ERROR,
                      "Could not parse FrameOutputAdapter: \"%s\", it should be address of FrameOutputAdapter\n",
                      name.c_str());
      return AVERROR(EINVAL);
    }
    // Identity 0 parses but is never registered, so it fails without a lookup.
    TFrameOutputAdapter *adapter = identity ? FindAdapter(identity) : nullptr;
    if (!adapter) {
      av::util.av_log(s, AV_LOG_ERROR, "Invalid FrameOutputAdapter\n");
      return AVERROR(EINVAL);
    }
    FIdentity = identity;
    FInfo.Adapter = adapter;
    FInfo.FormatContext = s;
    // With no stream, PixFmt stays -1 and the size stays 0x0.
    if (s->nb_streams > 0) {
      const AVCodecParameters *par = s->streams[0]->codecpar;
      FInfo.PixFmt = par->format;
      FInfo.Width = par->width;
      FInfo.Height = par->height;
    }
    // FrameInfo is set before OnWriteHeader runs, so the handler can already read the output.
    adapter->FFrameInfo = &FInfo;
    if (adapter->OnWriteHeader) adapter->OnWriteHeader(adapter);
    return 0;
  }

  int WritePacket(AVPacket *packet) override {
    // The count is raised before the handler runs, so the first packet is frame 1.
    FInfo.FrameNumber++;
    FInfo.Packet = packet;
    // The guard's destructor clears Packet on every exit, including an exception from the handler,
    // so the info never keeps a packet the engine has released.
    struct TClear {
      TOutputFrameInfo &Info;
      ~TClear() { Info.Packet = nullptr; }
    } clear{FInfo};
    if (FInfo.Adapter && FInfo.Adapter->OnWriteFrame) FInfo.Adapter->OnWriteFrame(FInfo.Adapter, &FInfo);
    return 0;
  }

  int WriteTrailer() override {
    if (FInfo.Adapter && FInfo.Adapter->OnWriteClose) FInfo.Adapter->OnWriteClose(FInfo.Adapter);
    return 0;
  }

private:
  TOutputFrameInfo FInfo;
  uint64_t FIdentity = 0;
};

void RegisterFrameOutput() {
  SetFrameOutputMuxerFactory(
      [](ff::OutputContextPtr context) { return std::make_unique<TFrameOutputMuxer>(std::move(context)); });
}
