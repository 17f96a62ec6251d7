#include "media/OptionHolders.h"

void InitOptionHolders(TOptionHolders &holders, int scaleFlags) {
  FreeOptionHolders(holders);
  holders.ScalerOptions.reset(av::sws.sws_getContext(16, 16, AVPixelFormat(0), 16, 16, AVPixelFormat(0),
                                                     scaleFlags, nullptr, nullptr, nullptr));
}

void FreeOptionHolders(TOptionHolders &holders) {
  holders.ScalerOptions.reset();
  holders.FormatOptions.Reset();
  holders.CodecOptions.Reset();
}
