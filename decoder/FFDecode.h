#pragma once
// The decoder component: opens one media file at a time, describes it and
// its streams, and (TFFDecoder) decodes its video frames.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "media/FFBaseComponent.h"
#include "media/FFLog.h"
#include "media/FFmpegHeaders.h"
#include "media/OptionHolders.h"
#include "decoder/FFUtils.h"

struct TFileStreamInfo {
  int64_t StartTime = AV_NOPTS_VALUE; // microseconds, as the library gives it
  int64_t Duration = -1;              // microseconds; -1 when unknown
  int BitRate = -1;
  int64_t Timestamp = -1;
  int Year = -1, Track = -1;
  std::string Title, Author, Copyright, Comment, Album, Genre;
};

struct TAudioStreamInfo {
  std::string Language, CodecDesc;
  int64_t StartTime = -1, StartTimeUS = -1; // stream time base / microseconds
  int64_t Duration = -1, DurationUS = -1;
  int BitRate = -1, Channels = -1, SampleRate = -1;
  int SampleFormat = -1;
};

struct TVideoStreamInfo {
  std::string Language, CodecDesc;
  int64_t StartTime = -1, StartTimeUS = -1;
  int64_t Duration = -1, DurationUS = -1;
  int BitRate = -1;
  int Height = -1, Width = -1;
  float DisplayAspectRatio = -1.0f;
  int PixFmt = -1;
  AVRational FrameRate{-1, -1};
};

using TBeforeFindStreamInfoEvent = std::function<void(TObject *sender, AVFormatContext *context)>;

class TCustomDecoder : public TFFBaseComponent {
public:
  TCustomDecoder();
  ~TCustomDecoder() override;
  TCustomDecoder(const TCustomDecoder &) = delete;
  TCustomDecoder &operator=(const TCustomDecoder &) = delete;

  // Loads the decoder's set of libraries from folder (falling back to the
  // system's copies); false with LastErrorText on failure.
  bool LoadLibraries(const std::string &folder);
  bool LibrariesLoaded() const;
  // Throws Exception "Library %s not loaded." when they are not.
  void CheckLibrariesLoaded() const;

  // Opens a file (formatName forces a demuxer); false with LastErrorText,
  // and the decoder closed, on failure.
  bool LoadFile(const std::string &fileName, const std::string &formatName = "");
  // Opens a file that the libraries read through io (an in-memory input,
  // for instance) instead of by name. io belongs to the caller and must
  // outlive the file; name stands for the file in reports and descriptions.
  bool LoadFromIO(AVIOContext *io, const std::string &name, const std::string &formatName = "");
  virtual void CloseFile();
  // Attaches a context opened elsewhere; the decoder never closes it.
  virtual void SetFormatContext(AVFormatContext *context);
  virtual void UpdateStreamInfo();

  bool GetFileStreamInfo(TFileStreamInfo &info);
  // Index -1: the first stream of that kind. False when the record stays
  // cleared (no file, bad index, other kind).
  bool GetVideoStreamInfo(int streamIndex, TVideoStreamInfo &info);
  bool GetVideoStreamInfo(TVideoStreamInfo &info) { return GetVideoStreamInfo(-1, info); }
  bool GetAudioStreamInfo(int streamIndex, TAudioStreamInfo &info);
  bool IsVideoStream(int streamIndex);
  bool IsAudioStream(int streamIndex);
  std::string FormatName();
  // The multi-line description, lines ended by CR LF.
  std::string FileInfoText();

  AVFormatContext *FormatContext() const { return FContext; }
  int64_t FileSize() const { return FFileSize; }
  int StreamCount() const { return FStreamCount; }
  int ProgramCount() const { return FProgramCount; }
  int AudioStreamCount() const { return FAudioStreamCount; }
  int VideoStreamCount() const { return FVideoStreamCount; }
  int SubtitleStreamCount() const { return FSubtitleStreamCount; }
  int FirstAudioStreamIndex() const { return FFirstAudioStreamIndex; }
  int FirstVideoStreamIndex() const { return FFirstVideoStreamIndex; }
  int FirstSubtitleStreamIndex() const { return FFirstSubtitleStreamIndex; }
  const std::string &LastErrorText() const { return FLastErrorText; }

  bool TriggerEventInMainThread = true;
  TBeforeFindStreamInfoEvent OnBeforeFindStreamInfo;

  // The option holders, filled through the option machinery.
  TOptionHolders &OptionHolders() { return FHolders; }

protected:
  // A report: the text becomes LastErrorText and goes to the log.
  void Report(TLogLevel level, const std::string &msg);
  void ReportFmt(TLogLevel level, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
  // Logged only.
  void LogFmt(TLogLevel level, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
  // "file not loaded." when no file is open; true when one is.
  bool CheckFileLoaded();
  void MarkIOStart();
  // Runs one blocking library call under the read timeout of the interrupt
  // check: the timer starts with the call and stops with it.
  template <class Call> auto TimedIO(Call call) {
    MarkIOStart();
    const auto result = call();
    FIOStartTime = INT64_MAX;
    return result;
  }
  bool OwnsContext() const { return FOwnsContext; }
  void RecreateOptionHolders();
  // Called after a successful open, before the holders are re-created.
  virtual void FileOpened() {}
  std::string FLastErrorText;

private:
  static int InterruptCallback(void *decoder);
  // LoadFile and LoadFromIO: io null opens fileName through the libraries.
  bool Open(const std::string &fileName, const std::string &formatName, AVIOContext *io);
  void CloseContext();
  int64_t ContextFileSize() const;
  std::string StreamLine(int index);
  std::string CodecDescription(const AVCodecParameters *par);
  bool StreamIsOfKind(int streamIndex, AVMediaType kind);
  // The stream a stream-information getter describes; null after reporting
  // why there is none.
  AVStream *StreamForInfo(int streamIndex, AVMediaType kind);

  AVFormatContext *FContext = nullptr;
  bool FOwnsContext = false;
  int FScalerFlags = SWS_BICUBIC;
  TOptionHolders FHolders;
  std::string FForcedFormatName;
  int64_t FFileSize = -1;
  int FStreamCount = -1, FProgramCount = -1, FAudioStreamCount = -1, FVideoStreamCount = -1,
      FSubtitleStreamCount = -1, FFirstAudioStreamIndex = -1, FFirstVideoStreamIndex = -1,
      FFirstSubtitleStreamIndex = -1;
  // Monotonic microseconds at the start of the current blocking library
  // call; the interrupt check may read it from the library's thread.
  std::atomic<int64_t> FIOStartTime{INT64_MAX};
};

// FrameDuration of a frame rate: 1000000 * den / num microseconds, or
// 40000 (25 frames a second) when the rate is unknown or so high that a
// frame would last less than a microsecond.
int64_t FrameDuration(AVRational rate);

// Decodes the video of the opened file one picture at a time, keeps a copy
// of the last picture with its time, converts it to a bitmap on request and
// moves through the file. Times are microseconds from the start of the
// selected stream. Stream index -1 means the selected stream, or else the
// first video stream.
class TFFDecoder : public TCustomDecoder {
public:
  TFFDecoder();
  ~TFFDecoder() override;
  void UpdateStreamInfo() override;
  void CloseFile() override;

  bool Decode(int streamIndex = -1);
  // position in microseconds (bytes with AVSEEK_FLAG_BYTE); flags are the
  // library's seek flags 1, 2, 4 and 8. The kept picture is gone afterwards.
  bool Seek(int flags, int64_t position);
  bool NextKeyFrame(int streamIndex = -1);
  bool PreviousKeyFrame(int streamIndex = -1);
  bool PreviousFrame(int streamIndex = -1);
  // The time of the stream's last picture, found by decoding from the key
  // frame before the end the container states (which may lie well after
  // the pictures); AV_NOPTS_VALUE when none decodes there.
  int64_t LastPictureTime(int streamIndex = -1);
  // The kept picture as a bitmap in the converter's format (24 bits unless
  // changed); on a conversion failure the bitmap is the picture's size, black.
  bool CopyToBitmap(TBitmap &bitmap);

  int64_t CurrentPTS() const { return FCurrentPTS; }
  int64_t PreviousPTS() const { return FPreviousPTS; }
  bool PictureReady() const { return FPictureReady; }
  AVRational FrameRate() const { return FFrameRate; }
  bool EndOfStream() const { return FEndOfStream; }
  bool Draining() const { return FDraining; }
  int PicturePixFmt() const { return FPixFmt; }
  int PictureWidth() const { return FWidth; }
  int PictureHeight() const { return FHeight; }
  bool KeyFrame() const { return FKeyFrame; }
  int PictureType() const { return FPictureType; }
  int64_t PacketDTS() const { return FPacketDTS; }
  int64_t PacketPTS() const { return FPacketPTS; }
  int PacketStreamIndex() const { return FPacketStreamIndex; }
  int64_t PacketPos() const { return FPacketPos; }
  TFormatConverter &Converter() { return FConverter; }
  bool Deinterlace() const { return FDeinterlace; }
  void SetDeinterlace(bool value) { FDeinterlace = value; }

protected:
  void FileOpened() override;
  int SelectVideoStream(int streamIndex);
  AVCodecContext *OpenVideoCodec(int streamIndex);
  void ResetVideo();
  void KeepPicture(const AVFrame *frame);

private:
  // "file not loaded.", or an exception for an attached context; with
  // forSeek also refuses still pictures read through "image2".
  bool CheckSeekable(bool forSeek);
  bool IsImage2() const;
  // Runs the kept frame through the deinterlacing filter; null when that
  // failed (Deinterlace is then switched off).
  const AVFrame *DeinterlaceFrame(const AVFrame *frame);
  int64_t BytePosition() const;
  // Forgets a packet the codec has not taken yet (after a seek or a close).
  void DropWaitingPacket();
  // How far before its time the start of the stream is sought.
  int64_t StartMargin() const;
  // The end of the selected stream on its own time line (0 when unknown).
  int64_t StreamEndTime();
  // The time of the picture on screen, of the last one, or the stream's end.
  int64_t TimeOnScreen();
  // Positions the decoder and decodes the first key frame at or before time
  // (the stream's first key frame when time lies before it).
  bool SeekBefore(int index, int64_t time);
  // Positions the decoder on the first picture at or after time.
  bool Land(int index, int64_t time);
  // The flags of the packet sent with that decoding time (0 when unknown).
  int SentPacketFlags(int64_t dts) const;
  // The time of the last picture (or key frame) before time, found by
  // decoding from a key frame before it; AV_NOPTS_VALUE when there is none.
  int64_t LastTimeBefore(int index, int64_t time, bool keyFrames);
  // Decodes up to and including the next key frame.
  bool DecodeKeyFrame(int index);

  ff::CodecContextPtr FVideoCodec;
  int FOpenCodecStream = -1;
  TFormatConverter FConverter;
  int FSeekStream = -1, FSelectedStream = -1;
  AVRational FFrameRate{0, 0};
  bool FDeinterlace = false;
  ff::FramePtr FDeinterlaced;
  bool FEndOfStream = false, FDraining = false;
  int FPixFmt = -1, FWidth = -1, FHeight = -1;
  bool FKeyFrame = false;
  int FPictureType = 0;
  int64_t FCurrentPTS = AV_NOPTS_VALUE, FPreviousPTS = AV_NOPTS_VALUE;
  int64_t FPacketDTS = AV_NOPTS_VALUE, FPacketPTS = AV_NOPTS_VALUE, FLastSentPTS = AV_NOPTS_VALUE;
  std::deque<std::pair<int64_t, int>> FSentFlags; // decoding time and flags of packets sent lately
  int64_t FSeekBack = 0; // how far before a time the last SeekBefore had to seek
  int FPacketStreamIndex = -1;
  int64_t FPacketPos = -1;
  bool FPictureReady = false;
  TPicture FPicture;
  ff::MemoryPtr<uint8_t> FPictureBuffer;
  int FPictureBufferSize = 0;
  ff::FramePtr FFrame;
  ff::PacketPtr FPacket;
  bool FPacketWaiting = false; // FPacket holds a packet the codec could not take yet
};
