/*
 * Runs one conversion task of the engine with its output sent to the frame adapter, which passes
 * every packet to a TFrameSaver. The saver writes each packet as a numbered PNG file and builds
 * the frame list. The calling thread pumps the dispatcher until OnTerminate reports the end of the
 * whole run, then raises any reported failure or saves frames.txt.
 */
#include "tools/metrics/FrameDump.h"

#include <atomic>
#include <cstring>
#include <filesystem>

#include "engine/FFEncode.h"
#include "output/ConversionOptions.h"
#include "output/FrameOutput.h"
#include "platform/Exception.h"
#include "platform/Format.h"
#include "platform/MainThread.h"
#include "media/FFLoad.h"
#include "tools/metrics/PictureCodec.h"

namespace {

// The frame handler: every packet of the engine's BGR24 output as a PNG
// picture, its time relative to the first.
class TFrameSaver {
public:
  explicit TFrameSaver(const std::string &folder) : FFolder(folder) {}

  void Save(const TOutputFrameInfo &info) {
    const AVPacket *packet = info.Packet;
    const size_t rowBytes = size_t(info.Width) * 3;
    // Rows are packed Width*3 bytes apart, so a 320x240 frame needs at least 230400 bytes; a
    // shorter packet or a non-positive size throws.
    if (info.Width <= 0 || info.Height <= 0 || size_t(packet->size) < rowBytes * size_t(info.Height))
      throw Exception(Format("Frame #%d holds %d bytes, too few for %dx%d pixels", info.FrameNumber, packet->size,
                             info.Width, info.Height));
    TBitmap picture(info.Width, info.Height, TPixelFormat::pf24bit);
    for (int y = 0; y < info.Height; ++y) std::memcpy(picture.ScanLine(y), packet->data + size_t(y) * rowBytes, rowBytes);
    // Names count from the frames saved so far, so the first picture is 000001.png.
    const std::string name = Format("%06d.png", int(FList.Frames.size()) + 1);
    SavePNGFile(FFolder + "/" + name, picture);

    const AVRational timeBase = info.FormatContext->streams[packet->stream_index]->time_base;
    // The first pts seen becomes time zero; a packet without a pts is placed at that same time.
    if (FFirstPts == AV_NOPTS_VALUE) FFirstPts = packet->pts;
    // A missing or zero duration counts as one tick of the time base.
    const int64_t duration = packet->duration > 0 ? packet->duration : 1;
    if (FList.Frames.empty()) {
      FList.Width = info.Width;
      FList.Height = info.Height;
      // The rate of the frames: one per first frame's duration.
      AVRational rate{timeBase.den, int(timeBase.num * duration)};
      av::util.av_reduce(&rate.num, &rate.den, rate.num, rate.den, 1 << 30);
      FList.RateNum = rate.num;
      FList.RateDen = rate.den;
    }
    const int64_t pts = packet->pts == AV_NOPTS_VALUE ? FFirstPts : packet->pts;
    FList.Frames.push_back({name, double(pts - FFirstPts) * av_q2d(timeBase), double(duration) * av_q2d(timeBase)});
  }
  const TFrameList &List() const { return FList; }

private:
  std::string FFolder;
  TFrameList FList;
  int64_t FFirstPts = AV_NOPTS_VALUE;
};

} // namespace

TFrameList DumpConversionFrames(const TFrameDumpRequest &request) {
  // The folder is created first, before any library or task work.
  std::filesystem::create_directories(request.Folder);
  TFFEncoder encoder;
  if (!encoder.LoadLibraries(DefaultLibraryFolder())) throw Exception(encoder.LastErrorText());
  RegisterFrameOutput();
  TQueueDispatcher dispatcher;
  TFrameOutputAdapter adapter;
  TFrameSaver saver(request.Folder);
  adapter.OnWriteFrame = [&](TObject *, POutputFrameInfo info) { saver.Save(*info); };

  TInputOptions inputOptions;
  const int task = encoder.AddTask(request.Video, &inputOptions);
  if (task < 0) throw Exception(encoder.LastErrorText());
  TFileStreamInfo file;
  encoder.InputFileDecoder(task, 0)->GetFileStreamInfo(file);
  TOutputOptions outputOptions;
  // A source whose duration is not positive passes 0.
  outputOptions.OptionText =
      ConversionOptionText(request.Size, request.Start, request.End, file.Duration > 0 ? file.Duration : 0);
  if (encoder.SetOutput(task, adapter.Identity(), &outputOptions) < 0) throw Exception(encoder.LastErrorText());

  std::atomic<bool> done{false};
  std::string failure;
  // The last raising report's message is kept; only a report with a negative TaskIndex ends the
  // wait.
  encoder.OnTerminate = [&](TObject *, const TTerminateInfo &info) {
    if (info.ExceptionRaised) failure = info.ExceptionMessage;
    if (info.TaskIndex < 0) done = true;
  };
  encoder.SetPreviewBitmap(false);
  encoder.StartTask(1);
  while (!done) dispatcher.CheckSynchronize(50);
  if (!failure.empty()) throw Exception(failure);
  // A successful task that produced no packets is still a failure, and frames.txt is not written.
  if (saver.List().Frames.empty()) throw Exception(request.Video + ": the stretch gave no frames");
  SaveFrameList(request.Folder, saver.List());
  return saver.List();
}
