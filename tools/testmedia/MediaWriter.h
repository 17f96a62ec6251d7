#pragma once
// Writes small media files with the library encoders and muxers, frame by
// frame, for the project's own test media.
#include <string>
#include <utility>
#include <vector>

#include "media/FFPtr.h"

class TNaturalScene;

struct TVideoSettings {
  std::string Encoder;
  int Width = 320, Height = 240;
  AVRational Rate{25, 1};
  // The pixels' shape; 0/1: square, none written.
  AVRational SampleAspect{0, 1};
  int Frames = 25;
  int Gop = 12;
  int BFrames = 0;
  AVPixelFormat PixFmt = AV_PIX_FMT_YUV420P;
  int Noise = 0;
  int64_t FirstPts = 0; // the first frame's time in frame durations (a stream that starts late)
  std::vector<std::pair<std::string, std::string>> Options; // encoder private options
  // Irregular frame times in milliseconds, one per frame; empty: one frame
  // every 1/Rate.
  std::vector<int64_t> TimesMs;
  // When set, the frames show this scene instead of their numbers.
  const TNaturalScene *Scene = nullptr;
};

struct TAudioSettings {
  std::string Encoder;
  int SampleRate = 44100;
  int Channels = 2;
};

class TMediaWriter {
public:
  // formatName null: the muxer is chosen from the file name.
  explicit TMediaWriter(const std::string &path, const char *formatName = nullptr);
  ~TMediaWriter();

  AVFormatContext *Context() { return FContext.get(); }
  // Each returns the new stream's index. A file may hold several video and
  // audio streams; the first video stream's rate paces the audio.
  int AddVideo(const TVideoSettings &settings);
  int AddAudio(const TAudioSettings &settings);
  // From here on the audio-th audio stream is encoded with other settings
  // (a sound whose rate changes on the way); its packets go on in the same
  // stream.
  void ChangeAudio(size_t audio, const TAudioSettings &settings);
  // A stream whose packets are written as they are (subtitle text ...).
  int AddRawStream(AVMediaType type, AVCodecID codec, AVRational timeBase);
  // An attachment stream holding data, with its "filename" and "mimetype"
  // tags.
  int AddAttachment(const std::string &fileName, const char *mimeType, const std::string &data);
  void SetMetadata(const char *key, const char *value, int stream = -1);
  void AddChapter(int64_t id, AVRational timeBase, int64_t start, int64_t end, const char *title);
  void AddProgram(int id, const std::vector<int> &streams, const char *name);

  void WriteHeader();
  // Encodes every video frame, with audio interleaved up to the video's end.
  void WriteVideoAndAudio();
  // For a file without video: encodes audio for the given time.
  void WriteAudioOnly(double seconds);
  void WriteRawPacket(int stream, int64_t pts, int64_t duration, const std::string &data);
  // Drains the encoders and writes the trailer.
  void Finish();

private:
  struct TEncoded {
    int Stream = -1;
    ff::CodecContextPtr Codec;
    TVideoSettings Video;     // video streams
    ff::ScalerPtr Scaler;     // video streams drawn in another format
    int64_t Samples = 0;      // audio streams: samples encoded so far
  };
  void Send(TEncoded &enc, AVFrame *frame);
  void OpenAudioEncoder(TEncoded &enc, const TAudioSettings &settings);
  void EncodeVideoFrame(TEncoded &enc, int n);
  // Converts a picture of another format into one the encoder takes.
  ff::FramePtr ToEncoderFormat(TEncoded &enc, const uint8_t *const data[], const int linesize[],
                               AVPixelFormat format);
  void EncodeAudioFrame(TEncoded &enc);

  std::string FPath;
  ff::OutputContextPtr FContext;
  std::vector<TEncoded> FVideos, FAudios;
  ff::PacketPtr FPacket; // reused for every encoded packet
  bool FHeaderWritten = false;
};

// An H.264 clip of a natural-looking scene (NaturalScenes.h) at `rate`
// frames a second, for benchmarks and tests of what people convert (a
// film-like clip at 720x528, say); with AAC sound that goes on to
// soundSeconds when that is longer than the pictures (0: no sound).
void WriteSceneClip(const std::string &path, int width, int height, int frames, const std::string &scene = "pan",
                    int rate = 25, double soundSeconds = 0);
