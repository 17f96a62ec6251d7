/*
 * Turns planar Y'CbCr pictures by a nearest-neighbour mapping. ParseAngle reads the angle and the
 * constructor takes its sine and cosine. Configure must run before Process: it fixes the input's
 * size and format and derives the chroma shifts, offsets and output size that Process uses.
 * Process then maps every output pixel back to a source position and copies that pixel or the
 * background value.
 */
#include "engine/vf_rotate.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "platform/Format.h"

namespace {

const AVPixelFormat kFormats[] = {AV_PIX_FMT_YUV444P,  AV_PIX_FMT_YUV422P,  AV_PIX_FMT_YUV420P,  AV_PIX_FMT_YUV411P,
                                  AV_PIX_FMT_YUV410P,  AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ420P,
                                  AV_PIX_FMT_YUV440P,  AV_PIX_FMT_YUVJ440P, AV_PIX_FMT_NONE};

// The list and FormatCount must stay in step; the extra entry is the terminator.
static_assert(std::size(kFormats) == TRotateStage::FormatCount + 1);

// The luma, Cb and Cr values written where no source pixel falls.
constexpr uint8_t kBackground[3] = {16, 128, 128};

} // namespace

bool TRotateStage::ParseAngle(const std::string &text, int &angle, std::string &message) {
  if (text.empty()) {
    angle = 45;
    return true;
  }
  const char *begin = text.c_str();
  char *end = nullptr;
  errno = 0;
  const long value = strtol(begin, &end, 10);
  // A digit must follow the optional sign, so text that strtol would skip whitespace in, or that
  // holds only a sign, is rejected.
  const char *first = begin[0] == '-' || begin[0] == '+' ? begin + 1 : begin;
  const bool digits = *first >= '0' && *first <= '9';
  // The range check matters where long is wider than int.
  if (!digits || *end || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
    message = Format("Invalid angle '%s' for rotate: a whole number of degrees is expected", text.c_str());
    return false;
  }
  angle = int(value);
  return true;
}

const AVPixelFormat *TRotateStage::PixelFormats() { return kFormats; }

bool TRotateStage::Supports(int format) {
  // The search leaves out the terminator, so AV_PIX_FMT_NONE is not supported.
  return std::find(std::begin(kFormats), std::end(kFormats) - 1, AVPixelFormat(format)) != std::end(kFormats) - 1;
}

TRotateStage::TRotateStage(int angle) : FAngle(angle) {
  const double radians = double(angle) * M_PI / 180.0;
  FSin = sin(radians);
  FCos = cos(radians);
}

bool TRotateStage::Configure(int width, int height, int format) {
  if (!Supports(format)) return false;
  const AVPixFmtDescriptor *desc = av::util.av_pix_fmt_desc_get(AVPixelFormat(format));
  FChromaShiftX = desc->log2_chroma_w;
  FChromaShiftY = desc->log2_chroma_h;
  FWidth = width;
  FHeight = height;
  FFormat = format;
  const double w = width, h = height, s = FSin, c = FCos;
  // At 90° on 640x480 (sin 1, cos about 0), TranslateX is 480 and TranslateY 0, and the output is
  // 480x640.
  FTranslateX = std::max(0.0, h * s) + std::max(0.0, -w * c);
  FTranslateY = std::max(0.0, -h * c) + std::max(0.0, -w * s);
  FOutputWidth = int(floor(FTranslateX + std::max(0.0, c * w) + std::max(0.0, -s * h)));
  FOutputHeight = int(floor(FTranslateY + std::max(0.0, s * w) + std::max(0.0, c * h)));
  return true;
}

int TRotateStage::Process(const AVFrame *input, AVFrame *out) const {
  // This check also fails before Configure, because FFormat is -1 until then.
  if (input->width != FWidth || input->height != FHeight || input->format != FFormat) return AVERROR(EINVAL);
  av::util.av_frame_unref(out);
  out->width = FOutputWidth;
  out->height = FOutputHeight;
  out->format = FFormat;
  int r = av::util.av_frame_get_buffer(out, 0);
  if (r < 0) return r;
  r = av::util.av_frame_copy_props(out, input);
  if (r < 0) return r;
  out->width = FOutputWidth;
  out->height = FOutputHeight;
  if (input->sample_aspect_ratio.num != 0)
    out->sample_aspect_ratio = AVRational{input->sample_aspect_ratio.den, input->sample_aspect_ratio.num};

  const double s = FSin, c = FCos;
  // Luma: each output pixel takes the nearest source pixel, the position
  // rounded down.
  for (int i = 0; i < FOutputHeight; i++) {
    uint8_t *row = out->data[0] + ptrdiff_t(i) * out->linesize[0];
    const double y = i - FTranslateY;
    for (int j = 0; j < FOutputWidth; j++) {
      const double x = j - FTranslateX;
      const int column = int(floor(s * y + c * x + 0.5));
      const int line = int(floor(c * y - s * x + 0.5));
      row[j] = column < 0 || column >= FWidth || line < 0 || line >= FHeight
                   ? kBackground[0]
                   : input->data[0][ptrdiff_t(line) * input->linesize[0] + column];
    }
  }
  // Chroma, on its own grid: each chroma pixel stands for a luma position,
  // whose source is found as for luma but rounded toward zero.
  const int hx = FChromaShiftX, vy = FChromaShiftY;
  // -((-n) >> shift) rounds up: a width of 481 with shift 1 gives 241 chroma columns.
  const int chromaWidth = -((-FOutputWidth) >> hx), chromaHeight = -((-FOutputHeight) >> vy);
  const int sourceChromaWidth = -((-FWidth) >> hx), sourceChromaHeight = -((-FHeight) >> vy);
  for (int plane = 1; plane <= 2; plane++) {
    for (int j = 0; j < chromaHeight; j++) {
      uint8_t *row = out->data[plane] + ptrdiff_t(j) * out->linesize[plane];
      // With 4:2:0 (vy 1), chroma row j stands for luma row 2j; with 4:1:0 (vy 2), for luma row 4j
      // + 4.
      const double y = double((j + vy / 2) << vy) - FTranslateY;
      for (int k = 0; k < chromaWidth; k++) {
        const double x = double((k + hx / 2) << hx) - FTranslateX;
        // int() truncates toward zero, so a position between -1 and 0 becomes 0 and counts as
        // inside the picture.
        const int column = int(s * y + c * x + 0.5);
        const int line = int(c * y - s * x + 0.5);
        if (column < 0 || column >= FWidth || line < 0 || line >= FHeight) {
          row[k] = kBackground[plane];
          continue;
        }
        // With a chroma plane a quarter of the luma's width or height, the
        // rounding may point one past its last row or column: the last one
        // stands in for it.
        const int chromaLine = std::min((line + vy / 2) >> vy, sourceChromaHeight - 1);
        const int chromaColumn = std::min((column + hx / 2) >> hx, sourceChromaWidth - 1);
        row[k] = input->data[plane][ptrdiff_t(chromaLine) * input->linesize[plane] + chromaColumn];
      }
    }
  }
  return 0;
}
