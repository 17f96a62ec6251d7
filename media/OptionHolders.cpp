/*
 * Sends options that no option table knows to the holders of one owner: the codec dictionary, the
 * format dictionary and a scaler context. SetDefaultOption looks each name up in each library's
 * AVClass without needing a live object, writes it to every holder whose class knows it, and stops
 * at the first refused value. InitOptionHolders must run first for scaler options; until then a
 * scaler name is still found but its value is refused with AVERROR(EINVAL).
 */
#include "media/OptionHolders.h"

#include <algorithm>

#include "media/OptionError.h"
#include "platform/Format.h"

namespace {

// The longest option name (without specifier) looked up in the codec class.
constexpr size_t kMaxStrippedName = 127;

int SetOrReport(const std::string &name, int r) {
  if (r < 0) ReportOptionError(Format("Error setting option \"%s\"", name.c_str()));
  return r;
}

int SetInDictionary(ff::Dictionary &dict, const AVOption *o, const std::string &name, const char *value) {
  // AV_DICT_APPEND concatenates a repeated flags option onto the earlier string instead of
  // replacing it.
  const int flags = o->type == AV_OPT_TYPE_FLAGS ? AV_DICT_APPEND : 0;
  return SetOrReport(name, av::util.av_dict_set(dict.Address(), name.c_str(), value, flags));
}

} // namespace

const AVOption *FindClassOption(const AVClass *cls, const std::string &name, int optFlags, int searchFlags) {
  if (!cls || name.empty()) return nullptr;
  // AV_OPT_SEARCH_FAKE_OBJ lets av_opt_find search a class pointer, passed by address, instead of
  // an allocated object.
  return av::util.av_opt_find(&cls, name.c_str(), nullptr, optFlags, searchFlags | AV_OPT_SEARCH_FAKE_OBJ);
}

void InitOptionHolders(TOptionHolders &holders, int scaleFlags) {
  FreeOptionHolders(holders);
  // The 16x16 size and pixel format 0 only serve to build a valid context; here it is used to hold
  // scaler options.
  holders.ScalerOptions.reset(av::sws.sws_getContext(16, 16, AVPixelFormat(0), 16, 16, AVPixelFormat(0),
                                                     scaleFlags, nullptr, nullptr, nullptr));
}

void FreeOptionHolders(TOptionHolders &holders) {
  holders.ScalerOptions.reset();
  holders.FormatOptions.Reset();
  holders.CodecOptions.Reset();
}

int SetDefaultOption(TOptionHolders &holders, const std::string &name, const char *arg) {
  const char *value = arg ? arg : "";
  // Drops the stream specifier and caps the length. "b:v" becomes "b"; a name without ':' gives
  // npos, so min keeps at most 127 characters.
  const std::string stripped = name.substr(0, std::min(name.find(':'), kMaxStrippedName));
  bool matched = false;

  const AVClass *codecClass = av::codec.avcodec_get_class();
  const AVOption *o = FindClassOption(codecClass, stripped, 0, AV_OPT_SEARCH_CHILDREN);
  if (!o && stripped.size() > 1 && (stripped[0] == 'v' || stripped[0] == 'a' || stripped[0] == 's'))
    o = FindClassOption(codecClass, stripped.substr(1), 0, 0);
  if (o) {
    // The name is stored as written, prefix and specifier included; FilterCodecOptions resolves
    // both per stream later.
    if (int r = SetInDictionary(holders.CodecOptions, o, name, value); r < 0) return r;
    matched = true;
  }

  // The format lookup uses the whole name, so a name with a specifier only matches if the format
  // class knows it as written.
  if ((o = FindClassOption(av::format.avformat_get_class(), name, 0, AV_OPT_SEARCH_CHILDREN))) {
    if (int r = SetInDictionary(holders.FormatOptions, o, name, value); r < 0) return r;
    matched = true;
  }

  if (FindClassOption(av::sws.sws_get_class(), name, 0, 0)) {
    // Without a scaler holder (holders not created) there is nothing to set.
    SwsContext *scaler = holders.ScalerOptions.get();
    if (int r = SetOrReport(name, scaler ? av::util.av_opt_set(scaler, name.c_str(), value, 0) : AVERROR(EINVAL));
        r < 0)
      return r;
    matched = true;
  }

  if (matched) return 0;
  ReportUnrecognizedOption(name);
  return AVERROR_OPTION_NOT_FOUND;
}
