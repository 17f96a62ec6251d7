// Progress reports of a run and its closing summary.
#include <cmath>

#include "engine/FFmpeg.h"
#include "platform/Format.h"

namespace {

// Peak signal-to-noise ratio of a squared error over that many samples.
double Psnr(double error, double samples) { return -10.0 * log10(error / (samples * 255.0 * 255.0)); }

} // namespace

void TCustomFFmpeg::PrintReport(bool last, int fileIndex, int64_t now) {
  // The report is skipped only when it is not the last, stats are not printed and no progress
  // handler is set.
  if (!FOptions.PrintStats && !last && !OnProgress) return;
  if (FOutputFiles.empty()) return;

  const AVFormatContext *oc = FOutputFiles[0].Context;
  int64_t size = FOutputFiles[0].ClosedSize;
  if (oc->pb && !(oc->oformat->flags & AVFMT_NOFILE)) {
    size = av::format.avio_size(oc->pb);
    // When the total size cannot be had, the current write position is used instead, and 0 when
    // that fails too.
    if (size < 0) size = av::format.avio_seek(oc->pb, 0, SEEK_CUR);
    if (size < 0) size = 0;
  }

  // In join mode the group of the current input (the last on the last report).
  size_t first = 0, end = FOutputStreams.size();
  if (FJoinMode) {
    const size_t group = size_t(last ? int(FInputFiles.size()) - 1 : FCurrentJoinInput);
    // The group of input n is streams n times the group size onward: with a group size of 2, input
    // 3 reports streams 6 and 7.
    first = group * size_t(FJoinGroupSize);
    end = std::min(end, first + size_t(FJoinGroupSize));
  }

  TEngineProgress progress;
  progress.FileIndex = last ? -1 : fileIndex;
  std::string text;
  bool videoReported = false;
  int64_t smallest = INT64_MAX;
  for (size_t i = first; i < end; i++) {
    TOutputStreamRec &ost = FOutputStreams[i];
    const AVCodecContext *enc = EncoderOf(ost);
    const bool video = ost.Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    // The encoder's lambda turned into a quantiser; -1 for copies and for an unknown quality.
    const float q = (ost.StreamCopy || ost.Quality < 0) ? -1.0f : float(ost.Quality) / FF_QP2LAMBDA;
    // Once one video stream is reported, later video streams add only their q.
    if (video && videoReported) text += Format("q=%2.1f ", double(q));
    if (video && !videoReported && !ost.JoinFinished) {
      // A video stream with no frame written yet is skipped whole, so its position does not count
      // towards the time.
      if (ost.FrameNumber < 1) continue;
      const float seconds = float(now - FStartTime) / 1000000.0f;
      // Rounded to the nearest whole value: 250 frames in 10 s give 25, and 0 within the first
      // second.
      const int fps = seconds > 1.0f ? int(float(ost.FrameNumber) / seconds + 0.5f) : 0;
      text += Format("frame=%5d fps=%3d q=%3.1f ", ost.FrameNumber, fps, double(q));
      if (last) text += "L";
      if (FOptions.QPHistogram) {
        const long slot = lrintf(q);
        // Quantisers 0 to 51 are counted, but only the first 32 slots are printed, each as one hex
        // digit of log2(count + 1).
        if (slot >= 0 && slot < 52) FQPHistogram[slot]++;
        for (int j = 0; j < 32; j++) text += Format("%X", unsigned(lrint(log2(double(FQPHistogram[j]) + 1))));
      }
      if (enc && (enc->flags & AV_CODEC_FLAG_PSNR) && ost.PlaneErrorKnown) {
        const double pixels = double(enc->width) * enc->height;
        double total = 0;
        text += "PSNR=";
        for (int p = 0; p < 3; p++) {
          const double error = double(ost.PlaneError[p]);
          // Each chroma plane holds a quarter of the luma samples, so its error is scaled by 4;
          // the total is over 1.5 times the pixels.
          const double scale = p == 0 ? 1.0 : 4.0;
          total += error;
          text += Format("%c:%2.2f ", "YUV"[p], Psnr(error * scale, pixels));
        }
        text += Format("*:%2.2f ", Psnr(total, pixels * 1.5));
      }
      videoReported = true;
      progress.FrameNumber = ost.FrameNumber;
      progress.FPS = fps;
    }
    progress.Quality = q;
    progress.CurrentDuration = ost.Position;
    smallest = std::min(smallest, ost.Position);
  }
  // With no stream reported the time is 0.
  if (smallest == INT64_MAX) smallest = 0;

  const int64_t seconds = smallest / 1000000;
  // Bytes times 8 over milliseconds gives kbit/s: 1,000,000 bytes in 10 s give 8,000,000 / 10,000
  // = 800.
  const double bitRate = smallest ? double(size) * 8 / (double(smallest) / 1000.0) : 0;
  text += Format("size=%8.0fkB time=%02d:%02d:%02d.%02d bitrate=%6.1fkbits/s", double(size) / 1024,
                 int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60), int(smallest / 10000 % 100), bitRate);
  if (FDuplicatedFrames || FDroppedFrames) text += Format(" dup=%d drop=%d", FDuplicatedFrames, FDroppedFrames);

  if (OnProgress) {
    // With a handler the text line is logged only when a duplicate or drop was flagged since the
    // last such log.
    if (FDupDropSinceReport && (FDuplicatedFrames || FDroppedFrames)) {
      LogReport(this, llInfo, text);
      FDupDropSinceReport = false;
    }
    progress.BitRate = float(bitRate);
    progress.CurrentSize = size;
    progress.TotalDuration = FTotalDuration;
    OnProgress(*this, progress);
  } else if (FOptions.PrintStats) {
    LogReport(this, llInfo, text);
  }

  if (!last) return;
  const double encoded = double(FVideoBytes + FAudioBytes + FGlobalHeaderBytes);
  // The overhead is the share of written bytes beyond the encoded ones; "unknown" when nothing was
  // encoded.
  const std::string overhead =
      encoded > 0 ? Format("%f%%", (double(size) - encoded) * 100.0 / encoded) : std::string("unknown");
  LogReportFmt(this, llInfo, "video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %s\r\n",
               double(FVideoBytes) / 1024, double(FAudioBytes) / 1024, double(FGlobalHeaderBytes) / 1024,
               overhead.c_str());
  if (encoded == 0 && FSubtitleBytes == 0)
    LogReport(this, llWarning,
              "Output file is empty, nothing was encoded (check -ss / -t / -frames parameters if used)");
}
