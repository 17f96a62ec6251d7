#pragma once
// The generic option holders of one owner (each engine, each decoder): where
// options that no table of the system knows go, to be handed to the
// libraries' own option sets later.
#include <string>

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

// The option called name of the library class cls (no object needed) with all
// of optFlags (AV_OPT_FLAG_...), or nullptr; searchFlags may add
// AV_OPT_SEARCH_CHILDREN.
const AVOption *FindClassOption(const AVClass *cls, const std::string &name, int optFlags, int searchFlags);

// The generic option setter, for names an option table does not know. name
// may carry a stream specifier ("b:v"). It goes, as name = arg, to every
// holder whose library knows it:
// - the codec options when name up to its ":" is a codec option (of the
//   codec class or any codec's private class), or is "v", "a" or "s" and a
//   codec option ("ab" for "b");
// - the format options when name is a demuxer or muxer option;
// - the scaler holder when name is a scaler option.
// Flags options append to an earlier value in a dictionary. 0 when any
// matched; AVERROR_OPTION_NOT_FOUND with "Unrecognized option "%s"", or the
// library's code with "Error setting option "%s"" when a value is refused
// (both also in LastOptionError() and the library log).
int SetDefaultOption(TOptionHolders &holders, const std::string &name, const char *arg);
