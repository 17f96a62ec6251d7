#include "output/GIFConversion.h"

#include <cstring>

#include "gif/GIFStream.h"
#include "output/OutputFileName.h"
#include "platform/Exception.h"
#include "platform/Format.h"

namespace {

// Viewers show shorter delays as about a tenth of a second.
constexpr int kMinimumDelay = 2;

} // namespace

TGIFConversion::TGIFConversion(TFrameOutputAdapter &adapter) : FAdapter(adapter) {
  FAdapter.OnWriteHeader = [this](TObject *) { WriteHeader(); };
  FAdapter.OnWriteFrame = [this](TObject *, POutputFrameInfo info) { WriteFrame(*info); };
  FAdapter.OnWriteClose = [this](TObject *) { WriteClose(); };
}

TGIFConversion::~TGIFConversion() {
  FPath.reset();
  FAdapter.OnWriteHeader = nullptr;
  FAdapter.OnWriteFrame = nullptr;
  FAdapter.OnWriteClose = nullptr;
}

void TGIFConversion::Log(const std::string &line) const {
  if (OnLog) OnLog(line);
}

TBitmap TGIFConversion::FrameBitmap() const {
  std::lock_guard<std::mutex> lock(FFrameLock);
  return FFrameBitmap;
}

std::string TGIFConversion::OutputFileName() const {
  std::lock_guard<std::mutex> lock(FFrameLock);
  return FOutputFileName;
}

void TGIFConversion::WriteHeader() {
  Log("FrameOutput write header");
  FPath.reset();
  TGIFPathSettings settings;
  settings.Quality = Quality;
  settings.Threads = FReductionThreads;
  settings.OptimizeColorMap = OptimizeColorMap;
  settings.FrameOptions = Optimize ? ooCrop | ooMerge : 0;
  FPath = MakeGIFEncodingPath(settings);
  Log("GIF encoding: " + FPath->Name());
  FFrames = 0;
  FFirstPts = AV_NOPTS_VALUE;
  FDelaysGiven = 0;
}

int TGIFConversion::NextDelay(const TOutputFrameInfo &info) {
  const AVPacket *packet = info.Packet;
  const AVRational timeBase = info.FormatContext->streams[packet->stream_index]->time_base;
  if (packet->pts == AV_NOPTS_VALUE || timeBase.num <= 0) return kMinimumDelay;
  if (FFirstPts == AV_NOPTS_VALUE) FFirstPts = packet->pts;
  const int64_t duration = packet->duration > 0 ? packet->duration : 1;
  const int64_t end = av::util.av_rescale_q(packet->pts + duration - FFirstPts, timeBase, AVRational{1, 100});
  const int64_t delay = std::max<int64_t>(kMinimumDelay, end - FDelaysGiven);
  FDelaysGiven += delay;
  return int(std::min<int64_t>(delay, 65535));
}

void TGIFConversion::WriteFrame(const TOutputFrameInfo &info) {
  const AVPacket *packet = info.Packet;
  Log(Format("FrameOutput write frame #%d, size=%d, key-frame=%d", info.FrameNumber, packet->size,
             packet->flags & AV_PKT_FLAG_KEY));
  const size_t rowBytes = size_t(info.Width) * 3;
  if (info.Width <= 0 || info.Height <= 0 || size_t(packet->size) < rowBytes * size_t(info.Height))
    throw Exception(Format("Frame #%d holds %d bytes, too few for %dx%d pixels", info.FrameNumber, packet->size,
                           info.Width, info.Height));
  {
    std::lock_guard<std::mutex> lock(FFrameLock);
    FFrameBitmap.SetPixelFormat(TPixelFormat::pf24bit);
    FFrameBitmap.SetSize(info.Width, info.Height);
    for (int y = 0; y < info.Height; y++)
      memcpy(FFrameBitmap.ScanLine(y), packet->data + size_t(y) * rowBytes, rowBytes);
  }
  if (OnFrame) OnFrame(FFrameBitmap, info.FrameNumber);
  if (!FPath) throw Exception("A frame came before the header");
  FPath->AppendFrame(FFrameBitmap, NextDelay(info));
  FFrames = FPath->FramesAppended();
}

void TGIFConversion::WriteClose() {
  Log("FrameOutput write close");
  if (!FPath) throw Exception("Cannot save empty GIF");
  FPath->Finish();
  FFrames = FPath->FramesAppended();
  if (FSaveToMemory) {
    FSavedBytes.clear();
    if (FFrames == 0) return;
    TGIFMemoryStream stream;
    FPath->SaveToStream(stream);
    FSavedBytes = stream.TakeBytes();
    return;
  }
  std::string name = FOutputFile;
  if (name.empty() && !FOutputFolder.empty()) {
    name = OutputFileNameIn(FOutputFolder, FSourceFileName, ".gif");
    if (name.empty()) throw Exception("Cannot create output directory " + FOutputFolder);
  }
  if (name.empty()) name = MakeOutputFileName(FSourceFileName, ".gif", OnWarning);
  FPath->SaveToFile(name);
  std::lock_guard<std::mutex> lock(FFrameLock);
  FOutputFileName = name;
}
