#pragma once
// The generic option holders of one owner (each engine, each decoder): where
// options that no table of the system knows go, to be handed to the
// libraries' own option sets later.
#include "media/FFPtr.h"

struct TOptionHolders {
  // A scaler context that only carries scaler options ("sws_flags" ...).
  ff::ScalerPtr ScalerOptions;
  // Options for the demuxer or muxer, and for the codecs.
  ff::Dictionary FormatOptions;
  ff::Dictionary CodecOptions;
  bool Exist() const { return ScalerOptions != nullptr; }
};

// Frees any existing holders, then creates the scaler holder (16x16, pixel
// format 0 both ways, with scaleFlags) and two empty dictionaries.
void InitOptionHolders(TOptionHolders &holders, int scaleFlags);
void FreeOptionHolders(TOptionHolders &holders);
