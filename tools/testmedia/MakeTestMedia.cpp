// vantacel-make-media: writes the project's test media into a folder.
//
//   vantacel-make-media OUTDIR
//
// Every file is made from scratch with the library encoders; see
// TestMedia.h for what each one holds.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <stdexcept>

#include "media/FFLoad.h"
#include "platform/AtomicFile.h"
#include "platform/BitmapFile.h"
#include "tools/testmedia/MediaWriter.h"
#include "tools/testmedia/TestMedia.h"

using namespace testmedia;

namespace {

// Settings for one encoder with a frame count and key-frame interval; every other field keeps the
// TVideoSettings defaults.
TVideoSettings Simple(const char *encoder, int frames, int gop) {
  TVideoSettings v;
  v.Encoder = encoder;
  v.Frames = frames;
  v.Gop = gop;
  return v;
}

// A library encoder with its own options, pictures textured like footage.
TVideoSettings Coded(const char *encoder, int frames, int gop, int bframes, AVRational rate,
                     std::vector<std::pair<std::string, std::string>> options) {
  // Built on Simple, adding B-frames, a rate, Noise 3 and the encoder's own option pairs.
  TVideoSettings v = Simple(encoder, frames, gop);
  v.BFrames = bframes;
  v.Rate = rate;
  v.Noise = 3;
  v.Options = std::move(options);
  return v;
}

// Key frames exactly every `gop` frames and nothing left to chance.
TVideoSettings H264(int width, int height, int frames, int gop, int bframes) {
  // Setting keyint and min-keyint both to gop, with scenecut off, places key frames only at
  // multiples of gop. b-adapt=0 keeps the B-frame count fixed, and the encoder runs on one thread.
  TVideoSettings v = Coded("libx264", frames, gop, bframes, AVRational{kRate, 1},
                           {{"preset", "veryfast"},
                            {"x264-params", "keyint=" + std::to_string(gop) + ":min-keyint=" + std::to_string(gop) +
                                                ":scenecut=0:bframes=" + std::to_string(bframes) +
                                                ":b-adapt=0:threads=1"}});
  v.Width = width;
  v.Height = height;
  return v;
}

// HEVC with B-frames at the NTSC film rate.
TVideoSettings Hevc() {
  const std::string gop = std::to_string(kReorderGop);
  // Same fixed structure as H264, with closed GOPs and one frame thread; log-level none keeps the
  // encoder quiet.
  return Coded("libx265", kReorderFrames, kReorderGop, 2, AVRational{24000, 1001},
               {{"preset", "ultrafast"},
                {"x265-params", "keyint=" + gop + ":min-keyint=" + gop +
                                    ":scenecut=0:bframes=2:b-adapt=0:open-gop=0:log-level=none:pools=none:frame-threads=1"}});
}

// VP9 with hidden reference frames (its way of coding ahead) at the NTSC
// film rate.
TVideoSettings Vp9() {
  // auto-alt-ref with lag-in-frames 8 lets the encoder look 8 frames ahead for hidden reference
  // frames. b sets a 400k bitrate target.
  return Coded("libvpx-vp9", kReorderFrames, kReorderGop, 0, AVRational{24000, 1001},
               {{"deadline", "good"}, {"cpu-used", "8"}, {"auto-alt-ref", "1"}, {"lag-in-frames", "8"},
                {"threads", "1"}, {"b", "400k"}});
}

void WriteVideo(const std::string &path, const TVideoSettings &settings, const char *format = nullptr) {
  // TMediaWriter calls follow this order: streams, header, packets, then Finish.
  TMediaWriter w(path, format);
  w.AddVideo(settings);
  w.WriteHeader();
  w.WriteVideoAndAudio();
  w.Finish();
}

void MakeLateStart(const std::string &path) {
  TVideoSettings v = Simple("mpeg4", kLateStartFrames, kLateStartGop);
  // The first timestamp is a whole number of seconds scaled by kRate.
  v.FirstPts = int64_t(kLateStartSeconds) * kRate;
  WriteVideo(path, v);
}

void MakeVideoAudio(const std::string &path) {
  TMediaWriter w(path);
  // H.264 with a key frame every 25 frames and no B-frames, next to an AAC stream.
  w.AddVideo(H264(kWidth, kHeight, kVideoAudioFrames, 25, 0));
  w.AddAudio({"aac", 44100, 2});
  w.WriteHeader();
  w.WriteVideoAndAudio();
  w.Finish();
}

// MPEG audio whose frames say their own rate: half a second at 44100 Hz,
// then half a second at 48000 Hz in the same stream.
void MakeRateChange(const std::string &path) {
  TMediaWriter w(path);
  w.AddAudio({"mp2", 44100, 2});
  w.WriteHeader();
  w.WriteAudioOnly(0.5);
  // 0 names the one audio stream added above, whose codec settings change between the two writes.
  w.ChangeAudio(0, {"mp2", 48000, 2});
  w.WriteAudioOnly(1.0);
  w.Finish();
}

void MakeAudioOnly(const std::string &path) {
  TMediaWriter w(path);
  w.AddAudio({"aac", 44100, 2});
  w.WriteHeader();
  w.WriteAudioOnly(1.0);
  w.Finish();
}

// One picture under a plain name, not a numbered sequence.
void MakeStill(const std::string &path, const char *encoder, AVPixelFormat pixFmt) {
  // A single frame, which is its own key frame.
  TVideoSettings v = Simple(encoder, 1, 1);
  v.PixFmt = pixFmt;
  TMediaWriter w(path, "image2");
  w.AddVideo(v);
  // The image2 muxer's update option makes it write the one plain file name instead of expanding a
  // numbered pattern. The option must be set before WriteHeader.
  av::util.av_opt_set(w.Context()->priv_data, "update", "1", 0);
  w.WriteHeader();
  w.WriteVideoAndAudio();
  w.Finish();
}

void MakeMetadata(const std::string &path) {
  TMediaWriter w(path);
  // AddVideo and AddAudio return stream indexes, which are used below for per-stream metadata.
  const int video = w.AddVideo(Simple("mpeg4", kMetadataFrames, 25));
  const int audio = w.AddAudio({"aac", 48000, 1});
  w.SetMetadata("title", "Vantacel test clip");
  w.SetMetadata("author", "Vantacel developers");
  w.SetMetadata("copyright", "none");
  w.SetMetadata("comment", "Frame numbers drawn as blocks");
  w.SetMetadata("album", "Test media");
  w.SetMetadata("genre", "Test");
  w.SetMetadata("year", "2026");
  w.SetMetadata("track", "7");
  w.SetMetadata("language", "eng", video);
  w.SetMetadata("language", "ger", audio);
  w.SetMetadata("title", "Tone", audio);
  for (int i = 0; i < 3; ++i) {
    const std::string title = "Chapter " + std::to_string(i + 1);
    // Chapters are in milliseconds, one second each: chapter 1 spans 0..1000 and chapter 3 spans
    // 2000..3000.
    w.AddChapter(i + 1, AVRational{1, 1000}, i * 1000, (i + 1) * 1000, title.c_str());
  }
  w.WriteHeader();
  w.WriteVideoAndAudio();
  w.Finish();
}

void MakePrograms(const std::string &path) {
  TMediaWriter w(path);
  TVideoSettings v = Simple("mpeg2video", kProgramsFrames, 12);
  const int video = w.AddVideo(v);
  const int audio = w.AddAudio({"mp2", 48000, 2});
  // Two programs, each holding one stream.
  w.AddProgram(101, {video}, "Pictures");
  w.AddProgram(102, {audio}, "Sound");
  w.WriteHeader();
  w.WriteVideoAndAudio();
  w.Finish();
}

void MakeSubtitle(const std::string &path) {
  TMediaWriter w(path);
  w.AddVideo(Simple("mpeg4", 50, 25));
  // A SubRip stream with no encoder, on a millisecond time base; its packets are written by hand
  // below.
  const int sub = w.AddRawStream(AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_SUBRIP, AVRational{1, 1000});
  w.SetMetadata("language", "fre", sub);
  w.WriteHeader();
  w.WriteVideoAndAudio();
  // The cues follow the audio and video packets, with values 300, 800 and 1300, and 400 each, in
  // the millisecond time base.
  for (int i = 0; i < 3; ++i) w.WriteRawPacket(sub, 300 + i * 500, 400, "Cue " + std::to_string(i + 1));
  w.Finish();
}

void MakeIrregular(const std::string &path) {
  // FFV1 with every frame a key frame; TimesMs takes its frame times from the kIrregularTimesMs
  // table.
  TVideoSettings v = Simple("ffv1", int(std::size(kIrregularTimesMs)), 1);
  v.TimesMs.assign(std::begin(kIrregularTimesMs), std::end(kIrregularTimesMs));
  WriteVideo(path, v);
}

void MakeStreams(const std::string &path) {
  TMediaWriter w(path);
  // Three video streams of different sizes, one of them taller than it is wide.
  for (const auto &[width, height] : {std::pair{160, 120}, std::pair{320, 240}, std::pair{240, 320}}) {
    TVideoSettings v = Simple("mpeg4", kStreamsFrames, 5);
    v.Width = width;
    v.Height = height;
    w.AddVideo(v);
  }
  w.AddAudio({"aac", 44100, 2});
  w.AddAudio({"aac", 48000, 6});
  w.AddAudio({"aac", 22050, 6});
  const int subtitles[] = {w.AddRawStream(AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_SUBRIP, AVRational{1, 1000}),
                           w.AddRawStream(AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_SUBRIP, AVRational{1, 1000})};
  w.SetMetadata("language", "eng", subtitles[0]);
  w.SetMetadata("language", "ger", subtitles[1]);
  w.AddAttachment(kAttachmentName, "text/plain", kAttachmentText);
  // The same text is attached under two names.
  w.AddAttachment(kClimbingAttachmentName, "text/plain", kAttachmentText);
  w.WriteHeader();
  w.WriteVideoAndAudio();
  for (const int sub : subtitles) w.WriteRawPacket(sub, 100, 200, "Cue");
  w.Finish();
}

void MakeOdd(const std::string &path) {
  TVideoSettings v = Simple("ffv1", kOddFrames, 1);
  v.Width = kOddWidth;
  v.Height = kOddHeight;
  WriteVideo(path, v);
}

// MPEG-4 of a size, rate and pixel shape of its own.
void MakeClip(const std::string &path, int width, int height, int frames, AVRational rate = {kRate, 1},
              AVRational sampleAspect = {0, 1}) {
  // A sample aspect of 0/1 leaves the pixel shape unset, by the libraries' convention.
  TVideoSettings v = Simple("mpeg4", frames, 12);
  v.Width = width;
  v.Height = height;
  v.Rate = rate;
  v.SampleAspect = sampleAspect;
  WriteVideo(path, v);
}

// Copies the first `percent` of a file.
void Truncate(const std::string &from, const std::string &to, int percent) {
  std::vector<uint8_t> data = ReadWholeFile(from);
  // The size is multiplied by percent before dividing: 1000 bytes at 40 give 400.
  data.resize(data.size() * size_t(percent) / 100);
  WriteWholeFile(to, data.data(), data.size());
}

void MakeGarbage(const std::string &path) {
  // Fills 65536 bytes from a fixed-seed linear congruential generator, taking bits 16..23 of each
  // state, so the file comes out the same on every run.
  std::vector<uint8_t> data(65536);
  uint32_t seed = 12345;
  for (uint8_t &b : data) {
    seed = seed * 1103515245u + 12345u;
    b = uint8_t(seed >> 16);
  }
  WriteWholeFile(path, data.data(), data.size());
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  // Every job gets this folder, with a trailing slash, plus its own name.
  const std::string dir = std::string(argv[1]) + "/";
  // The result is not checked, so an existing folder is accepted.
  mkdir(argv[1], 0777);
  if (!FFLoader().Load(EncoderLibraries)) {
    std::fprintf(stderr, "%s\n", FFLoader().LastErrorText().c_str());
    return 1;
  }
  // From here on the libraries log only errors.
  av::util.av_log_set_level(AV_LOG_ERROR);
  TVideoSettings mjpeg = Simple("mjpeg", kMjpegFrames, 1);
  // The full-range 4:2:0 format that the MJPEG encoder takes.
  mjpeg.PixFmt = AV_PIX_FMT_YUVJ420P;
  // Jobs run in list order. The truncated files copy kH264Mp4 and kMpeg4Avi, which must be written
  // earlier in the list. The "h264" format passed for kRawH264 writes a raw elementary stream with
  // no container.
  const std::vector<std::pair<const char *, std::function<void(const std::string &)>>> jobs = {
      {kMpeg4Avi, [](auto &p) { WriteVideo(p, Simple("mpeg4", kMpeg4Frames, kMpeg4Gop)); }},
      {kH264Mp4, [](auto &p) { WriteVideo(p, H264(kWidth, kHeight, kH264Frames, kH264Gop, kH264BFrames)); }},
      {kH264Vga, [](auto &p) { WriteVideo(p, H264(640, 480, kH264VgaFrames, 50, 2)); }},
      {kMjpegAvi, [&](auto &p) { WriteVideo(p, mjpeg); }},
      {kFfv1Mkv, [](auto &p) { WriteVideo(p, Simple("ffv1", kFfv1Frames, 1)); }},
      {kVideoAudioMp4, MakeVideoAudio},
      {kAudioOnly, MakeAudioOnly},
      {kRateChangeTs, MakeRateChange},
      {kStillJpg, [](auto &p) { MakeStill(p, "mjpeg", AV_PIX_FMT_YUVJ420P); }},
      {kStillTga, [](auto &p) { MakeStill(p, "targa", AV_PIX_FMT_BGR24); }},
      {kMetadataMkv, MakeMetadata},
      {kProgramsTs, MakePrograms},
      {kSubtitleMkv, MakeSubtitle},
      {kStreamsMkv, MakeStreams},
      {kOddMkv, MakeOdd},
      {kIrregularMkv, MakeIrregular},
      {kNtscMp4, [](auto &p) {
         TVideoSettings v = Simple("mpeg4", kNtscFrames, 15);
         // 30000/1001 is the NTSC video rate.
         v.Rate = AVRational{30000, 1001};
         WriteVideo(p, v);
       }},
      {kRawH264, [](auto &p) { WriteVideo(p, H264(kWidth, kHeight, 30, 10, 0), "h264"); }},
      {kTruncatedMp4, [&](auto &p) { Truncate(dir + kH264Mp4, p, 40); }},
      {kTruncatedAvi, [&](auto &p) { Truncate(dir + kMpeg4Avi, p, 40); }},
      {kGarbageAvi, MakeGarbage},
      {kH264Ts, [](auto &p) { WriteVideo(p, H264(kWidth, kHeight, kReorderFrames, kReorderGop, 2)); }},
      {kHevcMkv, [](auto &p) { WriteVideo(p, Hevc()); }},
      {kVp9Webm, [](auto &p) { WriteVideo(p, Vp9()); }},
      {kLateStartMkv, MakeLateStart},
      {kLateStartTs, MakeLateStart},
      {kWideMp4, [](auto &p) { MakeClip(p, 854, 480, kShapeFrames); }},
      {kFourThirdsMp4, [](auto &p) { MakeClip(p, 800, 600, kShapeFrames); }},
      {kAnamorphicMp4, [](auto &p) { MakeClip(p, 720, 576, kShapeFrames, {kRate, 1}, kAnamorphicShape); }},
      {kPortraitMp4, [](auto &p) { MakeClip(p, 810, 1440, kShapeFrames); }},
      {kRate60Mp4, [](auto &p) { MakeClip(p, 320, 180, kRate60Frames, {60, 1}); }},
      {kFilmMp4, [](auto &p) { MakeClip(p, kWidth, kHeight, kFilmFrames, {24000, 1001}); }},
  };
  try {
    // The first failing job stops the rest, and the run returns 1.
    for (const auto &[name, make] : jobs) make(dir + name);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "vantacel-make-media: %s\n", e.what());
    return 1;
  }
  return 0;
}
