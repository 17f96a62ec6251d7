/*
 * Writes test media files by encoding generated pictures and tones with the FFmpeg encoders and
 * muxing them into one output. A TMediaWriter is used in a fixed order: construct it, add streams
 * (AddVideo, AddAudio, AddRawStream, AddAttachment) along with any metadata, chapters and
 * programs, call WriteHeader, write frames or raw packets, then call Finish. Each encoded stream
 * is a TEncoded entry that owns its codec context, its settings and, for audio, a running sample
 * count. Frames go through Send, which rescales every packet from the codec time base to the
 * stream time base and passes it to the interleaving muxer. Video frames come from a scene bitmap
 * or from the frame pattern, and are converted when the encoder takes a different pixel format.
 */
#include "tools/testmedia/MediaWriter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "media/FFCodecIO.h"
#include "media/MyUtils.h"
#include "platform/Bitmap.h"
#include "tools/testmedia/FramePattern.h"
#include "tools/testmedia/NaturalScenes.h"

namespace {

// Turns a negative FFmpeg return code into an exception carrying the text for `what`; zero and
// positive codes pass.
void Check(int code, const std::string &what) {
  if (code < 0) throw std::runtime_error(ErrorText(what, code));
}

void CheckOpened(const ff::TCodecResult &r, const std::string &path, const std::string &encoder) {
  if (!r.Ok()) throw std::runtime_error(path + ": cannot open encoder " + encoder + ": " + r.Message);
}

} // namespace

// Allocates the muxer context; a null formatName makes FFmpeg guess the muxer from the path's
// extension.
TMediaWriter::TMediaWriter(const std::string &path, const char *formatName) : FPath(path) {
  AVFormatContext *ctx = nullptr;
  Check(av::format.avformat_alloc_output_context2(&ctx, nullptr, formatName, path.c_str()),
        path + ": no muxer");
  FContext.reset(ctx);
  // Asks the muxer for bit-exact output, so it writes no version-dependent fields.
  FContext->flags |= AVFMT_FLAG_BITEXACT;
}

TMediaWriter::~TMediaWriter() = default;

// Creates the stream and its encoder together. Width, height, rate and other settings must be set
// on the context before OpenCodec, because the encoder reads them only when it opens.
int TMediaWriter::AddVideo(const TVideoSettings &settings) {
  const AVCodec *codec = av::codec.avcodec_find_encoder_by_name(settings.Encoder.c_str());
  if (!codec) throw std::runtime_error(FPath + ": encoder " + settings.Encoder + " not found");
  AVStream *st = av::format.avformat_new_stream(FContext.get(), nullptr);
  TEncoded &enc = FVideos.emplace_back();
  enc.Codec.reset(av::codec.avcodec_alloc_context3(codec));
  AVCodecContext *c = enc.Codec.get();
  c->width = settings.Width;
  c->height = settings.Height;
  // With regular frames the time base is the inverse of the rate, so a pts counts frames (25/1
  // gives 1/25). With TimesMs set, the time base is milliseconds and each pts is read from that
  // list.
  c->time_base = settings.TimesMs.empty() ? AVRational{settings.Rate.den, settings.Rate.num} : AVRational{1, 1000};
  c->framerate = settings.Rate;
  c->sample_aspect_ratio = settings.SampleAspect;
  c->gop_size = settings.Gop;
  c->max_b_frames = settings.BFrames;
  c->pix_fmt = settings.PixFmt;
  c->thread_count = 1;
  c->flags |= AV_CODEC_FLAG_BITEXACT;
  // Muxers that keep codec headers in the container need them as extradata rather than repeated in
  // the stream.
  if (FContext->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary *opts = nullptr;
  // Encoder options go through a dictionary. It is freed after opening, whether or not the encoder
  // used every entry.
  for (const auto &[key, value] : settings.Options) av::util.av_dict_set(&opts, key.c_str(), value.c_str(), 0);
  const ff::TCodecResult r = ff::OpenCodec(c, codec, &opts);
  av::util.av_dict_free(&opts);
  CheckOpened(r, FPath, settings.Encoder);
  // Copying the parameters after opening picks up what the open produced, such as the
  // global-header extradata.
  Check(av::codec.avcodec_parameters_from_context(st->codecpar, c), FPath);
  // write_header may still change the stream time base; Send rescales each packet to whatever the
  // time base is by then.
  st->time_base = c->time_base;
  st->avg_frame_rate = settings.Rate;
  st->sample_aspect_ratio = settings.SampleAspect;
  enc.Stream = st->index;
  enc.Video = settings;
  return st->index;
}

// Opening the encoder is left to OpenAudioEncoder so that ChangeAudio can reopen it with new
// settings.
int TMediaWriter::AddAudio(const TAudioSettings &settings) {
  AVStream *st = av::format.avformat_new_stream(FContext.get(), nullptr);
  TEncoded &enc = FAudios.emplace_back();
  OpenAudioEncoder(enc, settings);
  AVCodecContext *c = enc.Codec.get();
  Check(av::codec.avcodec_parameters_from_context(st->codecpar, c), FPath);
  st->time_base = c->time_base;
  enc.Stream = st->index;
  return st->index;
}

void TMediaWriter::ChangeAudio(size_t audio, const TAudioSettings &settings) {
  TEncoded &enc = FAudios.at(audio);
  // A null frame drains the old encoder, so its buffered samples reach the file before the context
  // is replaced.
  Send(enc, nullptr);
  // The sound goes on where it was, counted at the new rate.
  const int64_t samples = av::util.av_rescale(enc.Samples, settings.SampleRate, enc.Codec->sample_rate);
  // The rescale above must run before this call, because it reads the old context's sample rate.
  // For example, 44100 samples at 44100 Hz become 48000 at 48000 Hz.
  OpenAudioEncoder(enc, settings);
  enc.Samples = samples;
}

void TMediaWriter::OpenAudioEncoder(TEncoded &enc, const TAudioSettings &settings) {
  const AVCodec *codec = av::codec.avcodec_find_encoder_by_name(settings.Encoder.c_str());
  if (!codec) throw std::runtime_error(FPath + ": encoder " + settings.Encoder + " not found");
  enc.Codec.reset(av::codec.avcodec_alloc_context3(codec));
  AVCodecContext *c = enc.Codec.get();
  c->sample_rate = settings.SampleRate;
  // The tone is drawn as planar floats or 16-bit samples: planar floats
  // where the encoder takes them among others (the MP3 encoder lists 32-bit
  // samples first).
  c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  // The first listed format is overridden by planar float whenever the encoder lists it. An
  // encoder with no list gets 16-bit samples.
  for (const AVSampleFormat *f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; f++)
    if (*f == AV_SAMPLE_FMT_FLTP) c->sample_fmt = *f;
  av::util.av_channel_layout_default(&c->ch_layout, settings.Channels);
  // A fixed bit rate for every audio encoder.
  c->bit_rate = 64000;
  // One tick per sample, so a frame's pts is simply the number of samples before it.
  c->time_base = AVRational{1, settings.SampleRate};
  c->flags |= AV_CODEC_FLAG_BITEXACT;
  if (FContext->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  CheckOpened(ff::OpenCodec(c, codec, nullptr), FPath, settings.Encoder);
}

// No encoder is attached; the caller must write this stream's packets with WriteRawPacket.
int TMediaWriter::AddRawStream(AVMediaType type, AVCodecID codec, AVRational timeBase) {
  AVStream *st = av::format.avformat_new_stream(FContext.get(), nullptr);
  st->codecpar->codec_type = type;
  st->codecpar->codec_id = codec;
  st->time_base = timeBase;
  return st->index;
}

int TMediaWriter::AddAttachment(const std::string &fileName, const char *mimeType, const std::string &data) {
  AVStream *st = av::format.avformat_new_stream(FContext.get(), nullptr);
  AVCodecParameters *par = st->codecpar;
  par->codec_type = AVMEDIA_TYPE_ATTACHMENT;
  // av_mallocz zeroes the padding FFmpeg expects after extradata. The codec parameters own the
  // buffer from here on.
  par->extradata = static_cast<uint8_t *>(av::util.av_mallocz(data.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!par->extradata) throw std::runtime_error(FPath + ": out of memory");
  std::copy(data.begin(), data.end(), par->extradata);
  // The size excludes the padding.
  par->extradata_size = int(data.size());
  av::util.av_dict_set(&st->metadata, "filename", fileName.c_str(), 0);
  av::util.av_dict_set(&st->metadata, "mimetype", mimeType, 0);
  return st->index;
}

void TMediaWriter::SetMetadata(const char *key, const char *value, int stream) {
  // A negative stream puts the tag on the file. Any other value indexes the streams directly, so
  // it must name a stream that already exists.
  AVDictionary **dict = stream < 0 ? &FContext->metadata : &FContext->streams[stream]->metadata;
  av::util.av_dict_set(dict, key, value, 0);
}

void TMediaWriter::AddChapter(int64_t id, AVRational timeBase, int64_t start, int64_t end,
                              const char *title) {
  auto *chapter = static_cast<AVChapter *>(av::util.av_mallocz(sizeof(AVChapter)));
  // The chapter array grows by one entry; it is stored back into the context only after both
  // allocations have succeeded.
  auto **list = static_cast<AVChapter **>(
      av::util.av_realloc(FContext->chapters, (FContext->nb_chapters + 1) * sizeof(AVChapter *)));
  if (!chapter || !list) {
    av::util.av_free(chapter);
    throw std::runtime_error(FPath + ": out of memory");
  }
  chapter->id = id;
  chapter->time_base = timeBase;
  chapter->start = start;
  chapter->end = end;
  av::util.av_dict_set(&chapter->metadata, "title", title, 0);
  // From here the context owns the chapter, its title and the array, and frees them with itself.
  FContext->chapters = list;
  FContext->chapters[FContext->nb_chapters++] = chapter;
}

void TMediaWriter::AddProgram(int id, const std::vector<int> &streams, const char *name) {
  // The program is keyed by id, and its streams are added by index, so those streams must already
  // exist.
  AVProgram *program = av::format.av_new_program(FContext.get(), id);
  if (!program) throw std::runtime_error(FPath + ": cannot add a program");
  for (int s : streams) av::format.av_program_add_stream_index(FContext.get(), id, unsigned(s));
  av::util.av_dict_set(&program->metadata, "service_name", name, 0);
  // Every program is tagged with the same fixed provider name.
  av::util.av_dict_set(&program->metadata, "service_provider", "Vantacel", 0);
}

void TMediaWriter::WriteHeader() {
  // Muxers flagged AVFMT_NOFILE handle their own output, so no I/O context is opened for them.
  if (!(FContext->oformat->flags & AVFMT_NOFILE))
    Check(av::format.avio_open(&FContext->pb, FPath.c_str(), AVIO_FLAG_WRITE), FPath);
  // Every stream, tag, chapter and program must be in place before this call, because the header
  // is written from them.
  Check(av::format.avformat_write_header(FContext.get(), nullptr), FPath + ": cannot write header");
  FHeaderWritten = true;
}

void TMediaWriter::Send(TEncoded &enc, AVFrame *frame) {
  // One packet is made on first use and reused for every packet of every stream.
  if (!FPacket) FPacket = ff::MakePacket();
  const ff::TCodecResult r = ff::Encode(enc.Codec.get(), frame, FPacket.get(), [&](AVPacket *pkt) {
    pkt->stream_index = enc.Stream;
    // Packet times come out in the encoder time base and must be expressed in the stream time base
    // before muxing.
    av::codec.av_packet_rescale_ts(pkt, enc.Codec->time_base, FContext->streams[enc.Stream]->time_base);
    Check(av::format.av_interleaved_write_frame(FContext.get(), pkt), FPath + ": write failed");
  });
  // Only the Error state throws; the other states (the encoder wanting more input, or a drain
  // reaching its end) end the call quietly.
  if (r.State == ff::TCodecState::Error) throw std::runtime_error(FPath + ": " + r.Message);
}

namespace {

// Alignment 0 lets FFmpeg pick the buffer alignment and line sizes.
ff::FramePtr AllocateFrame(AVPixelFormat format, int width, int height, const std::string &path) {
  ff::FramePtr frame = ff::MakeFrame();
  frame->format = format;
  frame->width = width;
  frame->height = height;
  Check(av::util.av_frame_get_buffer(frame.get(), 0), path);
  return frame;
}

bool IsPlanarYuv(AVPixelFormat format) {
  const AVPixFmtDescriptor *d = av::util.av_pix_fmt_desc_get(format);
  // Accepts 8-bit three-component planar non-RGB formats such as yuv420p or yuv444p; rgb24 fails
  // the test.
  return d->nb_components == 3 && (d->flags & AV_PIX_FMT_FLAG_PLANAR) && !(d->flags & AV_PIX_FMT_FLAG_RGB) &&
         d->comp[0].depth == 8;
}

} // namespace

ff::FramePtr TMediaWriter::ToEncoderFormat(TEncoded &enc, const uint8_t *const data[], const int linesize[],
                                           AVPixelFormat format) {
  AVCodecContext *c = enc.Codec.get();
  ff::FramePtr converted = AllocateFrame(c->pix_fmt, c->width, c->height, FPath);
  // sws_getCachedContext frees and replaces the context it is given when the parameters differ.
  // Releasing first keeps the smart pointer from freeing it a second time. The picture keeps its
  // size and only its format changes.
  enc.Scaler.reset(av::sws.sws_getCachedContext(enc.Scaler.release(), c->width, c->height, format, c->width,
                                                c->height, c->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!enc.Scaler) throw std::runtime_error(FPath + ": no picture converter");
  // The whole height is converted in one slice, into a freshly allocated frame in the encoder's
  // format.
  av::sws.sws_scale(enc.Scaler.get(), data, linesize, 0, c->height, converted->data, converted->linesize);
  return converted;
}

void TMediaWriter::EncodeVideoFrame(TEncoded &enc, int n) {
  AVCodecContext *c = enc.Codec.get();
  ff::FramePtr frame;
  if (enc.Video.Scene) {
    // Scenes are drawn as 24-bit pictures, top row first.
    TBitmap picture(c->width, c->height, TPixelFormat::pf24bit);
    enc.Video.Scene->Draw(picture, n, enc.Video.Frames);
    const uint8_t *data[4] = {picture.ScanLine(0), nullptr, nullptr, nullptr};
    // The stride is the distance between the first two scan lines, so it carries the bitmap's row
    // order and padding; a one-row picture falls back to RowBytes.
    const int linesize[4] = {c->height > 1 ? int(picture.ScanLine(1) - picture.ScanLine(0)) : picture.RowBytes(), 0, 0, 0};
    frame = ToEncoderFormat(enc, data, linesize, AV_PIX_FMT_BGR24);
  } else {
    // The pattern is drawn in planar Y'CbCr and converted when the encoder
    // takes something else.
    const AVPixelFormat drawFormat = IsPlanarYuv(c->pix_fmt) ? c->pix_fmt : AV_PIX_FMT_YUV420P;
    // In the encoder's own format when that is 8-bit planar Y'CbCr; otherwise drawn in yuv420p and
    // converted below.
    frame = AllocateFrame(drawFormat, c->width, c->height, FPath);
    const AVPixFmtDescriptor *d = av::util.av_pix_fmt_desc_get(drawFormat);
    const TPlanarPicture picture{{frame->data[0], frame->data[1], frame->data[2]},
                                 {frame->linesize[0], frame->linesize[1], frame->linesize[2]},
                                 c->width,
                                 c->height,
                                 d->log2_chroma_w,
                                 d->log2_chroma_h};
    DrawFramePattern(picture, n, enc.Video.Noise);
    if (drawFormat != c->pix_fmt) frame = ToEncoderFormat(enc, frame->data, frame->linesize, drawFormat);
  }
  // Without TimesMs, FirstPts shifts every frame by whole frame durations (FirstPts 10 at 25/1
  // starts at 0.4 s). With TimesMs, the list must hold an entry for each frame.
  frame->pts = enc.Video.TimesMs.empty() ? enc.Video.FirstPts + n : enc.Video.TimesMs[size_t(n)];
  Send(enc, frame.get());
}

void TMediaWriter::EncodeAudioFrame(TEncoded &enc) {
  AVCodecContext *c = enc.Codec.get();
  ff::FramePtr frame = ff::MakeFrame();
  frame->format = c->sample_fmt;
  // Encoders that take any frame size report 0, and they get 1024 samples a frame.
  frame->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
  frame->sample_rate = c->sample_rate;
  av::util.av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
  Check(av::util.av_frame_get_buffer(frame.get(), 0), FPath);
  // A 440 Hz tone, as planar floats or interleaved 16-bit samples.
  const int channels = c->ch_layout.nb_channels;
  for (int i = 0; i < frame->nb_samples; ++i) {
    // The phase comes from the running sample count, so the tone runs on without a break across
    // frames and across ChangeAudio.
    const double v = 0.3 * std::sin(2 * M_PI * 440.0 * double(enc.Samples + i) / c->sample_rate);
    for (int ch = 0; ch < channels; ++ch) {
      // Planar floats go one plane per channel. 16-bit samples are interleaved in plane 0, so in
      // stereo sample 10 lands at 20 and 21. Any other format throws.
      if (c->sample_fmt == AV_SAMPLE_FMT_FLTP)
        reinterpret_cast<float *>(frame->data[ch])[i] = float(v);
      else if (c->sample_fmt == AV_SAMPLE_FMT_S16)
        reinterpret_cast<int16_t *>(frame->data[0])[i * channels + ch] = int16_t(v * 32767);
      else
        throw std::runtime_error(FPath + ": unsupported sample format");
    }
  }
  // In the 1/sample_rate time base the pts is the index of the frame's first sample.
  frame->pts = enc.Samples;
  enc.Samples += frame->nb_samples;
  Send(enc, frame.get());
}

void TMediaWriter::WriteVideoAndAudio() {
  int frames = 0;
  // The loop runs to the longest video; each shorter one stops at its own frame count. With no
  // video, nothing is written.
  for (const TEncoded &v : FVideos) frames = std::max(frames, v.Video.Frames);
  for (int n = 0; n < frames; ++n) {
    for (TEncoded &v : FVideos)
      if (n < v.Video.Frames) EncodeVideoFrame(v, n);
    // Keep the audio up with the video written so far.
    const AVRational rate = FVideos.front().Video.Rate;
    for (TEncoded &a : FAudios) {
      // Samples due by the end of frame n. At 25/1 and 44100 Hz, frame 0 gives 1764, so an AAC
      // encoder taking 1024 a frame writes two frames (2048). Audio can run up to one frame ahead.
      const int64_t upTo = int64_t(n + 1) * rate.den * a.Codec->sample_rate / rate.num;
      while (a.Samples < upTo) EncodeAudioFrame(a);
    }
  }
}

void TMediaWriter::WriteAudioOnly(double seconds) {
  for (TEncoded &a : FAudios) {
    // Seconds are truncated to samples, and whole frames are written up to that count. Streams
    // already past it, for instance after WriteVideoAndAudio, get nothing.
    const int64_t upTo = int64_t(seconds * a.Codec->sample_rate);
    while (a.Samples < upTo) EncodeAudioFrame(a);
  }
}

void TMediaWriter::WriteRawPacket(int stream, int64_t pts, int64_t duration, const std::string &data) {
  ff::PacketPtr pkt = ff::MakePacket();
  // av_new_packet also pads and zeroes the bytes after the data.
  Check(av::codec.av_new_packet(pkt.get(), int(data.size())), FPath);
  std::copy(data.begin(), data.end(), pkt->data);
  pkt->stream_index = stream;
  // pts and duration are taken in the stream's time base as it stands after WriteHeader; dts
  // equals pts.
  pkt->pts = pkt->dts = pts;
  pkt->duration = duration;
  // Every raw packet is marked as a key frame.
  pkt->flags |= AV_PKT_FLAG_KEY;
  Check(av::format.av_interleaved_write_frame(FContext.get(), pkt.get()), FPath + ": write failed");
}

void TMediaWriter::Finish() {
  // All video encoders are drained, then all audio encoders, before the trailer is written.
  for (TEncoded &v : FVideos) Send(v, nullptr);
  for (TEncoded &a : FAudios) Send(a, nullptr);
  Check(av::format.av_write_trailer(FContext.get()), FPath + ": cannot write trailer");
}

void WriteSceneClip(const std::string &path, int width, int height, int frames, const std::string &name, int rate,
                    double soundSeconds) {
  // Unknown names give null, which throws below.
  const std::unique_ptr<TNaturalScene> scene = MakeNaturalScene(name, width, height);
  if (!scene) throw std::runtime_error("no natural scene called " + name);
  TVideoSettings v;
  v.Encoder = "libx264";
  v.Width = width;
  v.Height = height;
  v.Frames = frames;
  v.Rate = {rate, 1};
  v.Gop = rate; // a key frame a second, as cameras write
  v.Scene = scene.get();
  // The scene pointer stays valid while the writer runs, because `scene` lives to the end of this
  // function.
  v.Options = {{"preset", "veryfast"}};
  TMediaWriter writer(path);
  writer.AddVideo(v);
  // Stereo AAC at 44100 Hz, added only when sound is asked for.
  if (soundSeconds > 0) writer.AddAudio({"aac", 44100, 2});
  writer.WriteHeader();
  writer.WriteVideoAndAudio();
  // Runs past the video only when soundSeconds is longer than the pictures; for 0, or with no
  // audio, it writes nothing.
  writer.WriteAudioOnly(soundSeconds);
  writer.Finish();
}
