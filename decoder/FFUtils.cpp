/*
 * Converts pictures between the media library's planar layout and a TBitmap of a chosen depth, and
 * deinterlaces single frames. TFormatConverter keeps one bitmap, one owned RGB buffer and two
 * cached scaler contexts. SetBitsPixel picks a row of kFormats and resets. ToRGB either points
 * CurrentPicture at the caller's picture or scales that picture into the owned buffer.
 * CopyToBitmap and CopyFromBitmap then move rows between CurrentPicture and the bitmap, and
 * FromRGB scales CurrentPicture into a destination picture. The copies and FromRGB throw unless a
 * successful ToRGB has set CurrentPicture.
 */
#include "decoder/FFUtils.h"

#include <algorithm>
#include <cstring>

#include "platform/Exception.h"
#include "platform/Format.h"

namespace {

// One supported depth: the bit count a caller asks for, the bitmap format, the bits each pixel
// really occupies (it differs from Requested only for 15) and the matching library pixel format.
struct TFormatRow {
  int Requested;
  TPixelFormat Bitmap;
  int Stored;
  AVPixelFormat Library;
};

// Searched by Requested in SetBitsPixel; a depth not listed here is rejected with an exception.
const TFormatRow kFormats[] = {
    {8, TPixelFormat::pf8bit, 8, AV_PIX_FMT_BGR8},
    {15, TPixelFormat::pf15bit, 16, AV_PIX_FMT_BGR555LE},
    {16, TPixelFormat::pf16bit, 16, AV_PIX_FMT_BGR565LE},
    {24, TPixelFormat::pf24bit, 24, AV_PIX_FMT_BGR24},
    {32, TPixelFormat::pf32bit, 32, AV_PIX_FMT_BGRA},
};

// The palette that makes BGR8 bytes (blue 2 bits high, green 3, red 3 low)
// show their colours.
void SetBGR8Palette(TBitmap &bitmap) {
  // Each index is split into its fields. For i = 200 (binary 11001000) the first term is
  // (200>>6)&3 = 3, giving 255; the second is (200>>3)&7 = 1, giving 36; the third is 200&7 = 0,
  // giving 0.
  for (int i = 0; i < 256; ++i)
    bitmap.Palette()[i] = {uint8_t((i >> 6 & 3) * 255 / 3), uint8_t((i >> 3 & 7) * 255 / 7), uint8_t((i & 7) * 255 / 7),
                           0};
}

} // namespace

// Reset applies the default 24-bit format to the bitmap, so a new converter's bitmap already
// matches FPixFmt.
TFormatConverter::TFormatConverter() { Reset(); }

TFormatConverter::~TFormatConverter() = default;

void TFormatConverter::SetBitsPixel(int bits) {
  const auto row = std::find_if(std::begin(kFormats), std::end(kFormats),
                                [bits](const TFormatRow &r) { return r.Requested == bits; });
  if (row == std::end(kFormats)) throw Exception(Format("Invalid BitsPixel %d", bits));
  // 15 and 16 both store 16 bits per pixel; the library format tells them
  // apart, so asking for 16 after 15 does switch to 5-6-5.
  if (bits == FBitsPixel && row->Library == FPixFmt) return;
  // Stores Stored, not Requested, so BitsPixel() reports 16 after SetBitsPixel(15).
  FBitsPixel = row->Stored;
  FPixFmt = row->Library;
  FPixelFormat = row->Bitmap;
  // The RGB picture and CurrentPicture were laid out for the old format, so they are dropped.
  Reset();
}

void TFormatConverter::Reset() {
  // Clears only the plane pointers into FBuffer; the buffer stays allocated and is reused by the
  // next conversion.
  FRGBPicture = TPicture();
  FCurrentPicture = nullptr;
  FBitmap.SetPixelFormat(FPixelFormat);
  // Of the listed formats only BGR8 gets a palette, and it is loaded again on every reset.
  if (FPixelFormat == TPixelFormat::pf8bit) SetBGR8Palette(FBitmap);
}

bool TFormatConverter::ToRGB(TPicture *picture, AVPixelFormat srcPixFmt, bool copyToBitmap, int height, int width) {
  // The bitmap is resized first because the test below compares the picture's line size with the
  // bitmap's row size.
  FBitmap.SetSize(width, height);
  // Conversion is skipped only when the picture already has the bitmap's format, both sides are
  // even, and its first line size equals a bitmap row. For example, BGR24 at 640x480 with
  // Linesize[0] 1920 is used in place if RowBytes is 1920, while a picture 641 pixels wide always
  // goes through the scaler.
  const bool convert = srcPixFmt != FPixFmt || (width & 1) || (height & 1) ||
                       picture->Linesize[0] != FBitmap.RowBytes();
  if (convert) {
    // Bytes of one tightly packed image (alignment 1) in the bitmap's format; negative for an
    // invalid size or format.
    const int size = av::util.av_image_get_buffer_size(FPixFmt, width, height, 1);
    if (size < 0) {
      FCurrentPicture = nullptr;
      FLastErrorText = "Cannot initialize the toRGB conversion context";
      return false;
    }
    // The buffer only grows, so a smaller picture reuses the larger allocation. A failed
    // allocation zeroes the size, so the next call tries again, and the check further down reports
    // the error.
    if (!FBuffer || FBufferSize < size) {
      // The scaler's vector code may touch a few bytes past the last row.
      FBuffer.reset(static_cast<uint8_t *>(av::util.av_malloc(size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE)));
      FBufferSize = FBuffer ? size : 0;
    }
    // Points FRGBPicture's planes into the buffer with packed rows, so Linesize[0] is the width
    // times the bytes per pixel.
    av::util.av_image_fill_arrays(FRGBPicture.Data, FRGBPicture.Linesize, FBuffer.get(), FPixFmt, width, height, 1);
    // The scaler aborts the process on formats it does not know.
    if (av::sws.sws_isSupportedInput(srcPixFmt) > 0)
      FToContext.reset(av::sws.sws_getCachedContext(FToContext.release(), width, height, srcPixFmt, width, height,
                                                    FPixFmt, ScaleFlags, nullptr, nullptr, nullptr));
    else
      FToContext.reset();
    // Both failure paths clear CurrentPicture, so later copies or FromRGB throw instead of reading
    // an outdated picture.
    if (!FToContext || !FBuffer) {
      FCurrentPicture = nullptr;
      FLastErrorText = "Cannot initialize the toRGB conversion context";
      return false;
    }
    av::sws.sws_scale(FToContext.get(), picture->Data, picture->Linesize, 0, height, FRGBPicture.Data,
                      FRGBPicture.Linesize);
    FCurrentPicture = &FRGBPicture;
  } else {
    // The caller's picture is used in place, so it has to stay alive while CurrentPicture and the
    // copies use it.
    FCurrentPicture = picture;
  }
  if (copyToBitmap) CopyToBitmap();
  return true;
}

void TFormatConverter::CopyRows(bool toBitmap) {
  if (!FCurrentPicture) throw Exception("No current picture to copy");
  // Rows are stepped by the picture's own line size, while each copy stops at a bitmap row, so
  // padding on either side is not carried across.
  const int lineSize = FCurrentPicture->Linesize[0];
  // Never more than a bitmap row holds.
  const size_t bytes = size_t(std::min(lineSize, FBitmap.RowBytes()));
  for (int y = 0; y < FBitmap.Height(); ++y) {
    // ptrdiff_t keeps y * lineSize from overflowing int on tall pictures with wide rows.
    uint8_t *row = FCurrentPicture->Data[0] + ptrdiff_t(y) * lineSize;
    if (toBitmap) std::memcpy(FBitmap.ScanLine(y), row, bytes);
    else std::memcpy(row, FBitmap.ScanLine(y), bytes);
  }
}

void TFormatConverter::CopyToBitmap() { CopyRows(true); }

void TFormatConverter::CopyFromBitmap() { CopyRows(false); }

bool TFormatConverter::FromRGB(TPicture *dest, AVPixelFormat destPixFmt, int height, int width) {
  // CurrentPicture is taken to be in PixFmt; that holds for RGBPicture, and for a caller's picture
  // accepted without conversion.
  if (!FCurrentPicture) throw Exception("No current picture to convert");
  if (av::sws.sws_isSupportedOutput(destPixFmt) > 0)
    FFromContext.reset(av::sws.sws_getCachedContext(FFromContext.release(), width, height, FPixFmt, width, height,
                                                    destPixFmt, ScaleFlags, nullptr, nullptr, nullptr));
  else
    FFromContext.reset();
  if (!FFromContext) {
    FLastErrorText = "Cannot initialize the fromRGB conversion context";
    return false;
  }
  // Source and destination have the same size; only the pixel format changes.
  av::sws.sws_scale(FFromContext.get(), FCurrentPicture->Data, FCurrentPicture->Linesize, 0, height, dest->Data,
                    dest->Linesize);
  return true;
}

bool DeinterlacePicture(const AVFrame *frame, AVFrame *out) {
  // out is unreferenced up front, so a failure leaves it without its earlier content.
  av::util.av_frame_unref(out);
  ff::FramePtr input = ff::MakeFrame();
  ff::FilterGraphPtr graph(av::filter.avfilter_graph_alloc());
  // The source filter consumes input, so frame is referenced into it and frame itself is left
  // untouched.
  if (!input || !graph || av::util.av_frame_ref(input.get(), frame) < 0) return false;
  // Only this one frame enters the graph, so 0 in the microsecond time base set below is enough.
  input->pts = 0;
  // Describes the frame to the buffer source: its size, its pixel format as a number, a
  // microsecond time base and square pixels.
  const std::string args = Format("video_size=%dx%d:pix_fmt=%d:time_base=1/1000000:pixel_aspect=1/1", frame->width,
                                  frame->height, frame->format);
  AVFilterContext *source = nullptr, *deinterlace = nullptr, *sink = nullptr;
  // Builds buffer, yadif and buffersink, links and configures them, feeds the frame and then a
  // null frame (end of stream), and fetches the result. The && chain stops at the first step that
  // returns a negative code.
  return av::filter.avfilter_graph_create_filter(&source, av::filter.avfilter_get_by_name("buffer"), "in",
                                                 args.c_str(), nullptr, graph.get()) >= 0 &&
         av::filter.avfilter_graph_create_filter(&deinterlace, av::filter.avfilter_get_by_name("yadif"),
                                                 "deinterlace", nullptr, nullptr, graph.get()) >= 0 &&
         av::filter.avfilter_graph_create_filter(&sink, av::filter.avfilter_get_by_name("buffersink"), "out",
                                                 nullptr, nullptr, graph.get()) >= 0 &&
         av::filter.avfilter_link(source, 0, deinterlace, 0) >= 0 &&
         av::filter.avfilter_link(deinterlace, 0, sink, 0) >= 0 &&
         av::filter.avfilter_graph_config(graph.get(), nullptr) >= 0 &&
         av::filter.av_buffersrc_add_frame_flags(source, input.get(), 0) >= 0 &&
         av::filter.av_buffersrc_add_frame_flags(source, nullptr, 0) >= 0 &&
         av::filter.av_buffersink_get_frame(sink, out) >= 0;
}
