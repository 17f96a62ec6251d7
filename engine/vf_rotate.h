#pragma once
// The system's own "rotate" stage: turns each picture by a whole number of
// degrees about its top-left corner, moved so that the turned picture fits
// in the smallest upright rectangle, with the nearest source pixel for each
// output pixel and black (16, 128, 128) where no source pixel falls. A
// filter chain that names "rotate" runs this stage there (the media
// library's filter of that name takes other arguments and is never used).
#include <string>

#include "media/FFPtr.h"

class TRotateStage {
public:
  // The angle in the argument text of "rotate": 45 when text is empty, else
  // the text as a decimal integer. False, with message, for other text.
  static bool ParseAngle(const std::string &text, int &angle, std::string &message);
  // The planar Y'CbCr formats it turns, ending with AV_PIX_FMT_NONE.
  static const AVPixelFormat *PixelFormats();
  static constexpr size_t FormatCount = 10;
  static bool Supports(int format);

  explicit TRotateStage(int angle = 45);
  int Angle() const { return FAngle; }

  // Fixes the input's size and format; OutputWidth/OutputHeight follow.
  // False for a format that PixelFormats does not list.
  bool Configure(int width, int height, int format);
  int OutputWidth() const { return FOutputWidth; }
  int OutputHeight() const { return FOutputHeight; }

  // Turns input (of the configured size and format) into out, a new picture
  // with input's properties and its pixel aspect turned too. 0, or a
  // negative error code.
  int Process(const AVFrame *input, AVFrame *out) const;

private:
  int FAngle;
  double FSin = 0, FCos = 1;
  double FTranslateX = 0, FTranslateY = 0;
  int FWidth = 0, FHeight = 0, FFormat = -1;
  int FOutputWidth = 0, FOutputHeight = 0;
  int FChromaShiftX = 0, FChromaShiftY = 0;
};
