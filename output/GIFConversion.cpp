/*
 * The adapter's three events drive one conversion. WriteHeader checks the target, makes a new
 * encoding path from the atomic options and resets the per-conversion state. WriteFrame copies
 * each packet's packed 24-bit rows into the frame bitmap and asks the timing whether to keep the
 * frame. A kept frame is held until the next kept frame, or the close, settles its delay, and only
 * then is it appended. WriteClose appends the last held frame, finishes the path and keeps the
 * bytes in memory or saves a file. Other threads read progress through the atomics and the getters
 * that take FFrameLock.
 */
#include "output/GIFConversion.h"

#include <cstring>

#include "gif/GIFStream.h"
#include "media/MyUtils.h"
#include "output/OutputFileName.h"
#include "platform/AtomicFile.h"
#include "platform/Exception.h"
#include "platform/Format.h"

TGIFConversion::TGIFConversion(TFrameOutputAdapter &adapter) : FAdapter(adapter) {
  FAdapter.OnWriteHeader = [this](TObject *) { WriteHeader(); };
  FAdapter.OnWriteFrame = [this](TObject *, POutputFrameInfo info) { WriteFrame(*info); };
  FAdapter.OnWriteClose = [this](TObject *) { WriteClose(); };
}

// The handlers capture this, so they are cleared because the adapter may outlive the conversion
// and must not call into it afterwards.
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

std::optional<TWrittenGIF> TGIFConversion::Written() const {
  std::lock_guard<std::mutex> lock(FFrameLock);
  return FWritten;
}

void TGIFConversion::WriteHeader() {
  Log("FrameOutput write header");
  // A folder that takes no file fails the task now, not after the whole
  // stretch was converted.
  if (!FSaveToMemory) CheckFileCanBeCreated(GIFTargetName(FOutputFile, FOutputFolder, FSourceFileName, OnWarning));
  FPath.reset();
  TGIFPathSettings settings;
  settings.Quality = Quality;
  settings.Threads = FReductionThreads;
  settings.OptimizeColorMap = OptimizeColorMap;
  settings.FrameOptions = Optimize ? ooCrop | ooMerge : 0;
  FPath = MakeGIFEncodingPath(settings);
  Log("GIF encoding: " + FPath->Name());
  FFrames = 0;
  FBytesSoFar = 0;
  FTiming.Reset();
  FFirstPts = AV_NOPTS_VALUE;
  FHeld = false;
  FKeptNumber = 0;
  FDelaysGiven = 0;
  // From here until this close saves, Written() returns none.
  std::lock_guard<std::mutex> lock(FFrameLock);
  FWritten.reset();
}

bool TGIFConversion::KeepFrame(const TOutputFrameInfo &info) {
  const AVPacket *packet = info.Packet;
  const AVRational timeBase = info.FormatContext->streams[packet->stream_index]->time_base;
  // With no time, or a time base that is not positive, AddUntimed places the frame 2 hundredths
  // after the last kept one.
  if (packet->pts == AV_NOPTS_VALUE || timeBase.num <= 0) return FTiming.AddUntimed();
  if (FFirstPts == AV_NOPTS_VALUE) FFirstPts = packet->pts;
  // An unknown or zero duration counts as one tick, so the frame's end passes its start.
  const int64_t duration = packet->duration > 0 ? packet->duration : 1;
  const auto hundredths = [&](int64_t pts) {
    // Times are measured from the first timed packet; for example, with a time base of 1/25, a pts
    // 3 ticks after the first gives 12 hundredths.
    return av::util.av_rescale_q(pts - FFirstPts, timeBase, AVRational{1, 100});
  };
  return FTiming.Add(hundredths(packet->pts), hundredths(packet->pts + duration));
}

int TGIFConversion::FramesOfTheStretch() const {
  const int appended = FPath->FramesAppended();
  // For example, with 16 settle repeats and 20 frames appended the result is 4; with nothing
  // appended it is 0, not -16.
  return appended > 0 ? appended - FSettleRepeats : 0;
}

void TGIFConversion::AppendHeldFrame(int delay) {
  FDelaysGiven += delay;
  FHeld = false;
  // The repeats are added only while the path is empty, so only the first kept frame is repeated,
  // each time with its own delay.
  if (FPath->FramesAppended() == 0)
    for (int i = 0; i < FSettleRepeats; i++) FPath->AppendFrame(FFrameBitmap, delay);
  FPath->AppendFrame(FFrameBitmap, delay);
  FFrames = FramesOfTheStretch();
  FBytesSoFar = FPath->BytesSoFar();
}

void TGIFConversion::WriteFrame(const TOutputFrameInfo &info) {
  const AVPacket *packet = info.Packet;
  Log(Format("FrameOutput write frame #%d, size=%d, key-frame=%d", info.FrameNumber, packet->size,
             packet->flags & AV_PKT_FLAG_KEY));
  const size_t rowBytes = size_t(info.Width) * 3;
  // Rows must be packed with no padding; for example, 320x240 needs at least 320*3*240 = 230400
  // bytes.
  if (info.Width <= 0 || info.Height <= 0 || size_t(packet->size) < rowBytes * size_t(info.Height))
    throw Exception(Format("Frame #%d holds %d bytes, too few for %dx%d pixels", info.FrameNumber, packet->size,
                           info.Width, info.Height));
  if (!FPath) throw Exception("A frame came before the header");
  if (!KeepFrame(info)) {
    Log(Format("FrameOutput skip frame #%d, within 2/100 s of #%d", info.FrameNumber, FKeptNumber));
    return;
  }
  // A held frame means an earlier kept frame, so Settled has a value here; the held frame is
  // appended before its bitmap is overwritten.
  if (FHeld) AppendHeldFrame(*FTiming.Settled());
  {
    std::lock_guard<std::mutex> lock(FFrameLock);
    FFrameBitmap.SetPixelFormat(TPixelFormat::pf24bit);
    FFrameBitmap.SetSize(info.Width, info.Height);
    for (int y = 0; y < info.Height; y++)
      memcpy(FFrameBitmap.ScanLine(y), packet->data + size_t(y) * rowBytes, rowBytes);
  }
  FHeld = true;
  FKeptNumber = info.FrameNumber;
  if (OnFrame) OnFrame(FFrameBitmap, info.FrameNumber);
}

void TGIFConversion::WriteClose() {
  Log("FrameOutput write close");
  if (!FPath) throw Exception("Cannot save empty GIF");
  // The stretch length is rounded from microseconds to hundredths; for example, 2345000 µs gives
  // (2345000+5000)/10000 = 235.
  if (FHeld) AppendHeldFrame(FTiming.LastDelay(FStretchLength > 0 ? (FStretchLength + 5000) / 10000 : INT64_MAX));
  FPath->Finish();
  FFrames = FramesOfTheStretch();
  FBytesSoFar = FPath->BytesSoFar();
  if (FSaveToMemory) {
    FSavedBytes.clear();
    // In memory, a run with no frame yields empty bytes instead of an exception.
    if (FFrames == 0) return;
    TGIFMemoryStream stream;
    FPath->SaveToStream(stream);
    FSavedBytes = stream.TakeBytes();
    return;
  }
  // (A video whose frames end before its stated length, or one that skips
  // frames, such as a screen recording, can leave a short stretch empty.)
  if (FFrames == 0)
    throw Exception("No frame was converted: the stretch holds no frame of the video, or the conversion stopped "
                    "before the first");
  const std::string name = GIFTargetName(FOutputFile, FOutputFolder, FSourceFileName, OnWarning);
  FPath->SaveToFile(name);
  // The delays are in hundredths, so multiplying by 10000 gives microseconds.
  const TWrittenGIF written{name, FileSizeOnDisk(name), FPath->FramesInFile(), FDelaysGiven * 10000,
                            EstimatedBytes.load()};
  {
    std::lock_guard<std::mutex> lock(FFrameLock);
    FOutputFileName = name;
    FWritten = written;
  }
  Log(WrittenGIFText(written));
}
