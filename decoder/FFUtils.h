#pragma once
// Moves pictures between the media libraries' planar form and TBitmap, with
// the library's scaler at the same size (never rescaling). A picture that is
// already laid out exactly like the bitmap is copied without conversion.
#include <cstdint>
#include <string>

#include "media/FFPtr.h"
#include "platform/Bitmap.h"

// A library picture: up to four planes with a line size each.
struct TPicture {
  uint8_t *Data[4] = {};
  int Linesize[4] = {};
};

class TFormatConverter {
public:
  TFormatConverter();
  ~TFormatConverter();
  TFormatConverter(const TFormatConverter &) = delete;
  TFormatConverter &operator=(const TFormatConverter &) = delete;

  // 8, 15, 16, 24 or 32; anything else throws Exception "Invalid BitsPixel %d".
  // A change resets the converter.
  void SetBitsPixel(int bits);
  int BitsPixel() const { return FBitsPixel; }
  AVPixelFormat PixFmt() const { return FPixFmt; }
  TPixelFormat PixelFormat() const { return FPixelFormat; }
  TBitmap &Bitmap() { return FBitmap; }

  // Makes Bitmap width x height and mirrors the picture in it (copying the
  // rows when copyToBitmap). False with LastErrorText when no conversion
  // context can be made.
  bool ToRGB(TPicture *picture, AVPixelFormat srcPixFmt, bool copyToBitmap, int height, int width);
  // Rows of CurrentPicture into Bitmap, and back.
  void CopyToBitmap();
  void CopyFromBitmap();
  // Converts CurrentPicture (in PixFmt) into dest.
  bool FromRGB(TPicture *dest, AVPixelFormat destPixFmt, int height, int width);

  // The picture Bitmap mirrors: the caller's own (no conversion was needed)
  // or RGBPicture; null after a reset or a failed conversion.
  TPicture *CurrentPicture() const { return FCurrentPicture; }
  TPicture *RGBPicture() { return &FRGBPicture; }

  int ScaleFlags = SWS_BICUBIC;
  const std::string &LastErrorText() const { return FLastErrorText; }

private:
  void Reset();
  void CopyRows(bool toBitmap);

  int FBitsPixel = 24;
  AVPixelFormat FPixFmt = AV_PIX_FMT_BGR24;
  TPixelFormat FPixelFormat = TPixelFormat::pf24bit;
  TBitmap FBitmap;
  ff::MemoryPtr<uint8_t> FBuffer;
  int FBufferSize = 0;
  TPicture FRGBPicture;
  TPicture *FCurrentPicture = nullptr;
  ff::ScalerPtr FToContext, FFromContext;
  std::string FLastErrorText;
};

// Deinterlaces one picture with the filter library's deinterlacer into out
// (its pixels and size; out's earlier content is dropped). The deinterlacer
// looks at the next picture too: a graph of its own for each picture, ended
// right after it, gives this one at once. False when that failed.
bool DeinterlacePicture(const AVFrame *frame, AVFrame *out);
