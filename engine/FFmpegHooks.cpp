// The points where a running task hands its pictures and sound to the
// application: the hooks and the previews.
#include <cstring>
#include <exception>
#include <mutex>

#include "engine/FFmpeg.h"
#include "platform/Exception.h"

namespace {

constexpr AVRational kMicroseconds{1, 1000000};

// The preview switches of every task, and their changes.
std::mutex GPreviewLock;

// Makes work a picture of its own with the pixels of pixels and the
// properties of properties. Its buffer is reused while nobody else holds
// it: a filter graph or an encoder may still hold the last one.
bool CopyIntoWorkingPicture(AVFrame *work, const AVFrame *pixels, const AVFrame *properties) {
  if (!work) return false;
  if (!work->buf[0] || work->width != pixels->width || work->height != pixels->height ||
      work->format != pixels->format || !av::util.av_frame_is_writable(work)) {
    av::util.av_frame_unref(work);
    work->width = pixels->width;
    work->height = pixels->height;
    work->format = pixels->format;
    if (av::util.av_frame_get_buffer(work, 0) < 0) {
      av::util.av_frame_unref(work);
      return false;
    }
  }
  return av::util.av_frame_copy(work, pixels) >= 0 && av::util.av_frame_copy_props(work, properties) >= 0;
}

TPicture PictureOf(const AVFrame &frame) {
  TPicture picture;
  for (int i = 0; i < 4; i++) {
    picture.Data[i] = frame.data[i];
    picture.Linesize[i] = frame.linesize[i];
  }
  return picture;
}

} // namespace

void TCustomFFmpeg::SetVideoHookBitsPixel(int bits) {
  FInputConverter.SetBitsPixel(bits);
  FOutputConverter.SetBitsPixel(bits);
}

int TCustomFFmpeg::PreviewSwitches() const {
  std::lock_guard<std::mutex> lock(GPreviewLock);
  return FPreviewSwitches;
}

void TCustomFFmpeg::SetPreviewSwitch(int bit, bool on) {
  std::lock_guard<std::mutex> lock(GPreviewLock);
  const int switches = on ? FPreviewSwitches | bit : FPreviewSwitches & ~bit;
  if (switches != FPreviewSwitches) FPreviewSwitchesChanged = true;
  FPreviewSwitches = switches;
}

AVFrame *TCustomFFmpeg::PreprocessVideo(TInputStreamRec &ist, AVFrame *frame) {
  if (!FOptions.Deinterlace && !OnFrameInputHook && !OnVideoInputHook && FVHookModules.Empty()) return frame;
  const AVFrame *pixels = frame;
  if (FOptions.Deinterlace) {
    if (!FDeinterlaced) FDeinterlaced = ff::MakeFrame();
    if (FDeinterlaced && DeinterlacePicture(frame, FDeinterlaced.get())) pixels = FDeinterlaced.get();
    else LogReport(this, llWarning, "Deinterlacing failed.");
  }
  if (!FInputHookFrame) FInputHookFrame = ff::MakeFrame();
  if (!CopyIntoWorkingPicture(FInputHookFrame.get(), pixels, frame)) {
    LogReport(this, llError, "hook buf malloc error in pre_process_video_frame().");
    return frame;
  }
  AVFrame *work = FInputHookFrame.get();
  TPicture picture = PictureOf(*work);
  if (OnFrameInputHook) {
    TFrameHookInfo info;
    info.FrameNumber = ist.FrameCounter;
    info.Picture = &picture;
    info.PixFmt = work->format;
    info.Width = work->width;
    info.Height = work->height;
    info.PTS = ist.Pts;
    OnFrameInputHook(*this, info);
  }
  if (OnVideoInputHook) CallVideoHook(OnVideoInputHook, FInputConverter, picture, *work, ist.FrameCounter, ist.Pts);
  else FVHookModules.Process(picture, work->format, work->width, work->height, ist.Pts);
  return work;
}

const AVFrame *TCustomFFmpeg::PostprocessVideo(TOutputStreamRec &ost, const AVFrame *picture) {
  const int frameNumber = ost.FrameNumber + 1;
  const int64_t pts = av::util.av_rescale_q(ost.SyncOpts, EncoderOf(ost)->time_base, kMicroseconds);
  const AVFrame *result = picture;
  bool bitmapHolds = false;
  if (OnVideoOutputHook || OnFrameOutputHook) {
    if (!FOutputHookFrame) FOutputHookFrame = ff::MakeFrame();
    if (CopyIntoWorkingPicture(FOutputHookFrame.get(), picture, picture)) {
      result = FOutputHookFrame.get();
    } else {
      LogReport(this, llError, "hook buf malloc error.");
    }
  }
  TPicture planes = PictureOf(*result);
  if (result != picture) {
    if (OnVideoOutputHook)
      bitmapHolds = CallVideoHook(OnVideoOutputHook, FOutputConverter, planes, *result, frameNumber, pts);
    if (OnFrameOutputHook) {
      TFrameHookInfo info;
      info.FrameNumber = frameNumber;
      info.Picture = &planes;
      info.PixFmt = result->format;
      info.Width = result->width;
      info.Height = result->height;
      info.PTS = pts;
      OnFrameOutputHook(*this, info);
    }
  }
  PreviewPicture(planes, *result, frameNumber, pts, bitmapHolds);
  return result;
}

bool TCustomFFmpeg::CallVideoHook(TVideoHook &hook, TFormatConverter &converter, TPicture &picture,
                                  const AVFrame &frame, int frameNumber, int64_t pts) {
  const AVPixelFormat format = AVPixelFormat(frame.format);
  THookInfo info;
  info.Bitmap = &converter.Bitmap();
  info.FrameNumber = frameNumber;
  info.PTS = pts;
  const bool converted = converter.ToRGB(&picture, format, true, frame.height, frame.width);
  info.StopHook = !converted;
  info.Update = false;
  if (!converted) {
    LogReport(this, llError, converter.LastErrorText());
  } else {
    info.Update = true;
    try {
      hook(*this, info);
    } catch (const std::exception &e) {
      LogReport(this, llError, std::string("Error occurs VideoHook event: ") + e.what());
      info.Update = false;
    } catch (...) {
      LogReport(this, llError, "Error occurs VideoHook event: unknown exception");
      info.Update = false;
    }
  }
  bool holds = false;
  if (info.Update) {
    converter.CopyFromBitmap();
    holds = true;
    // Without a conversion the rows went straight back into the picture.
    if (converter.CurrentPicture() == converter.RGBPicture() &&
        !converter.FromRGB(&picture, format, frame.height, frame.width)) {
      LogReport(this, llError, converter.LastErrorText());
      info.StopHook = true;
      holds = false;
    }
  }
  if (info.StopHook) hook = nullptr;
  return holds;
}

void TCustomFFmpeg::PreviewPicture(TPicture &picture, const AVFrame &frame, int frameNumber, int64_t pts,
                                   bool bitmapHolds) {
  int switches;
  {
    std::lock_guard<std::mutex> lock(GPreviewLock);
    switches = FPreviewSwitches;
    // What the output hook left in the bitmap may no longer be what a
    // changed switch wants.
    if (FPreviewSwitchesChanged) bitmapHolds = false;
    FPreviewSwitchesChanged = false;
  }
  // A window whose switch went off goes.
  if (!(switches & kPreviewWindow)) FPreviewer.reset();
  if (!switches) return;
  if (FPreviewed && av::util.av_gettime_relative() - FLastPreview <= FPreviewInterval) return;

  const bool converted =
      bitmapHolds || FOutputConverter.ToRGB(&picture, AVPixelFormat(frame.format), true, frame.height, frame.width);
  if (!converted) LogReport(this, llError, FOutputConverter.LastErrorText());
  if (switches & kPreviewBitmap) {
    if (!converted) SetPreviewSwitch(kPreviewBitmap, false);
    else if (OnPreviewBitmap) OnPreviewBitmap(*this, FOutputConverter.Bitmap(), frameNumber, pts);
  } else {
    if (converted && !FPreviewer) {
      FPreviewer = MakePreviewWindow();
      if (!FPreviewer) LogReport(this, llWarning, "There is no preview window to show the pictures in.");
    }
    if (!converted || !FPreviewer || !FPreviewer->Show(FOutputConverter.Bitmap(), frameNumber, pts)) {
      SetPreviewSwitch(kPreviewWindow, false);
      FPreviewer.reset();
    }
  }
  // Counted from the end of this preview, so that the next one comes a
  // whole interval after this one was seen, however long it took.
  FLastPreview = av::util.av_gettime_relative();
  FPreviewed = true;
}

void TCustomFFmpeg::AudioHook(TInputStreamRec &ist, AVFrame &samples) {
  if (!OnAudioHook || samples.nb_samples <= 0) return;
  const AVSampleFormat format = AVSampleFormat(samples.format);
  const int channels = samples.ch_layout.nb_channels;
  const int bytes = av::util.av_get_bytes_per_sample(format);
  if (channels <= 0 || bytes <= 0) return;
  // The decoder may share the frame's buffers; the handler writes into them.
  if (av::util.av_frame_make_writable(&samples) < 0) FatalError("Could not alloc buffer.");
  const int size = samples.nb_samples * channels * bytes;
  if (!av::util.av_sample_fmt_is_planar(format)) {
    OnAudioHook(*this, ist.Pts, samples.extended_data[0], size, samples.sample_rate, channels, format);
    return;
  }
  // Planar sound goes to the handler interleaved, as one block, and what it
  // changed goes back into the planes.
  FInterleavedSamples.resize(size_t(size));
  uint8_t *block = FInterleavedSamples.data();
  const size_t frameBytes = size_t(channels) * size_t(bytes);
  for (int c = 0; c < channels; c++)
    for (int i = 0; i < samples.nb_samples; i++)
      memcpy(block + size_t(i) * frameBytes + size_t(c) * size_t(bytes),
             samples.extended_data[c] + size_t(i) * size_t(bytes), size_t(bytes));
  OnAudioHook(*this, ist.Pts, block, size, samples.sample_rate, channels, av::util.av_get_packed_sample_fmt(format));
  for (int c = 0; c < channels; c++)
    for (int i = 0; i < samples.nb_samples; i++)
      memcpy(samples.extended_data[c] + size_t(i) * size_t(bytes),
             block + size_t(i) * frameBytes + size_t(c) * size_t(bytes), size_t(bytes));
}
