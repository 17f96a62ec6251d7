// Option handlers that refuse, redirect, or check and store one value.
#include <strings.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <optional>
#include <span>
#include <stdexcept>

#include "engine/FFmpeg.h"
#include "media/MyUtils.h"
#include "media/OptionError.h"
#include "media/OptionValues.h"
#include "platform/Format.h"

namespace {

// The option name as looked up: up to its first ":".
std::string BaseName(const std::string &name) { return name.substr(0, name.find(':')); }

// Pairs an option name with the option name it stands for.
struct TAlias {
  const char *Name;
  const char *Target;
};

// Options that are another option under a shorter name.
const TAlias kRenamed[] = {
    {"vframes", "frames:v"}, {"aframes", "frames:a"}, {"dframes", "frames:d"}, {"aq", "q:a"},
    {"vf", "filter:v"},      {"vtag", "tag:v"},       {"atag", "tag:a"},       {"stag", "tag:s"},
    {"absf", "bsf:a"},       {"vbsf", "bsf:v"},
};

// Capture-device options that the device now takes under another name.
const TAlias kDeviceOptions[] = {{"vc", "channel"}, {"tvstd", "standard"}};

// Looks up by the part before ":", and the target replaces the whole name. It throws logic_error
// when the base name is in no entry of the table given.
const char *AliasTarget(std::span<const TAlias> aliases, const std::string &name) {
  const std::string base = BaseName(name);
  for (const TAlias &a : aliases)
    if (base == a.Name) return a.Target;
  throw std::logic_error("option \"" + name + "\" has no alias");
}

// DecoderName points into TEngineOptions. It is null for dcodec, which therefore only redirects.
struct TCodecShortcut {
  const char *Name;
  std::string TEngineOptions::*DecoderName; // the decoder forced for later inputs, if any
  const char *Target;
};

const TCodecShortcut kCodecShortcuts[] = {
    {"vcodec", &TEngineOptions::ForcedVideoDecoderName, "codec:v"},
    {"acodec", &TEngineOptions::ForcedAudioDecoderName, "codec:a"},
    {"scodec", &TEngineOptions::ForcedSubtitleDecoderName, "codec:s"},
    {"dcodec", nullptr, "codec:d"},
};

struct TLogLevelName {
  const char *Name;
  int Level;
};

// OptLogLevel compares names against this table and lists them in this order in its refusal
// message.
const TLogLevelName kLogLevels[] = {
    {"quiet", AV_LOG_QUIET},     {"panic", AV_LOG_PANIC}, {"fatal", AV_LOG_FATAL},     {"error", AV_LOG_ERROR},
    {"warning", AV_LOG_WARNING}, {"info", AV_LOG_INFO},   {"verbose", AV_LOG_VERBOSE}, {"debug", AV_LOG_DEBUG},
};

struct TSyncMethodName {
  const char *Name;
  int Method;
};

// The method numbers are stored as they stand in VideoSyncMethod. OptVSync also takes the numbers
// -1 to 2 directly.
const TSyncMethodName kSyncMethods[] = {{"cfr", 1}, {"vfr", 2}, {"passthrough", 0}};

// The most words a video processing module's command line is split into.
constexpr size_t kMaxVideoHookWords = 254;

// A whole-text integer, or nothing with the conversion's message.
template <class T>
std::optional<T> TryParse(T (*parse)(const std::string &, const char *), const std::string &name, const char *text,
                          std::string *message = nullptr) {
  // Any Exception the parser throws becomes nullopt. When message is given, it receives the
  // exception's text.
  try {
    return parse(name, text);
  } catch (const Exception &e) {
    if (message) *message = e.what();
    return std::nullopt;
  }
}

std::string RangeMessage(const char *option, const char *arg, int64_t lowest, int64_t highest) {
  return Format("The value for \"%s\" was \"%s\" which is not within %lld - %lld", option, arg,
                static_cast<long long>(lowest), static_cast<long long>(highest));
}

// "yyyy-mm-dd hh:nn:ss" of seconds since 1970 in local standard time, the
// time TimeZoneText names; empty when the date cannot be represented.
std::string LocalStandardTimeText(int64_t seconds) {
  // LocalDayOffset is a fraction of a day, turned into rounded seconds. An offset of 1/24 adds
  // 3600 s, so gmtime_r yields the local wall-clock fields.
  const time_t local = time_t(seconds + std::llround(LocalDayOffset() * 86400.0));
  struct tm parts {};
  char text[64];
  // Both a date gmtime_r cannot break down and text that does not fit the 64-byte buffer (strftime
  // returns 0) give the empty result.
  if (!gmtime_r(&local, &parts) || !std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts)) return {};
  return text;
}

// Runs of separators count as one, and leading or trailing separators yield nothing. At most
// `most` words are taken and the rest of the text is dropped. For example, "a||b|c" with "|" and
// most 2 gives {"a", "b"}.
std::vector<std::string> SplitWords(const std::string &text, const char *separators, size_t most) {
  std::vector<std::string> words;
  size_t at = text.find_first_not_of(separators);
  while (at != std::string::npos && words.size() < most) {
    const size_t end = text.find_first_of(separators, at);
    words.push_back(text.substr(at, end - at));
    at = text.find_first_not_of(separators, end);
  }
  return words;
}

} // namespace

// Warns and returns 0, so parsing goes on. LastOptionError keeps the message.
int TCustomFFmpeg::OptShowNotSupported(const std::string &name, const char *) {
  LastOptionError() = Format("options \"%s\" not supported, ignore", name.c_str());
  LogReport(this, llWarning, LastOptionError());
  return 0;
}

int TCustomFFmpeg::OptNotSupported(const std::string &name, const char *) {
  return Refuse(Format("options \"%s\" not supported", name.c_str()));
}

int TCustomFFmpeg::OptRemoved(const std::string &name, const char *) {
  // Any name not starting with "crop" is pointed to the pad filter.
  const char *filter = name.starts_with("crop") ? "crop" : "pad";
  return Refuse(Format("Option \"%s\" has been removed, use the %s filter instead", name.c_str(), filter));
}

// Takes the option and its value without storing anything.
int TCustomFFmpeg::OptAccepted(const std::string &, const char *) { return 0; }

// Warns, then stores the value under the device's new option name in FHolders.
int TCustomFFmpeg::OptDeviceAlias(const std::string &name, const char *arg) {
  const char *target = AliasTarget(kDeviceOptions, name);
  LogReport(this, llWarning, Format("This option is deprecated, use -%s.", target));
  return SetDefaultOption(FHolders, target, arg);
}

int TCustomFFmpeg::OptDefault(const std::string &name, const char *arg) {
  return SetDefaultOption(FHolders, name, arg);
}

// For example, "vf" with "scale=320:240" becomes "filter:v" with the same argument.
int TCustomFFmpeg::OptRename(TFileOptions *context, const std::string &name, const char *arg) {
  return Redirect(context, AliasTarget(kRenamed, name), arg);
}

int TCustomFFmpeg::OptCodec(TFileOptions *context, const std::string &name, const char *arg) {
  const std::string base = BaseName(name);
  for (const TCodecShortcut &c : kCodecShortcuts) {
    if (base != c.Name) continue;
    // The decoder name is set before the redirect, so the same codec is forced for later inputs
    // and also recorded in the file options.
    if (c.DecoderName) FOptions.*c.DecoderName = arg;
    return Redirect(context, c.Target, arg);
  }
  throw std::logic_error("option \"" + name + "\" is no codec shortcut");
}

int TCustomFFmpeg::OptBitrate(TFileOptions *context, const std::string &name, const char *arg) {
  // Any other name, such as "b:a" or "b:v", goes straight to the holders. Only the bare "b" is
  // taken as video, with a warning.
  if (name != "b") return SetDefaultOption(FHolders, name, arg);
  LogReport(this, llWarning, "Please use -b:a or -b:v, -b is ambiguous");
  return Redirect(context, "b:v", arg);
}

int TCustomFFmpeg::OptQScale(TFileOptions *context, const std::string &name, const char *arg) {
  // The suffix after "qscale" is kept, so "qscale:a" becomes "q" + ":a" = "q:a".
  if (name != "qscale") return Redirect(context, "q" + name.substr(std::strlen("qscale")), arg);
  LogReport(this, llWarning, "Please use -q:a or -q:v, -qscale is ambiguous");
  return Redirect(context, "q:v", arg);
}

int TCustomFFmpeg::OptSeconds(TFileOptions *context, const std::string &name, const char *arg) {
  std::string message;
  const std::optional<double> seconds = TryParse(ParseDouble, name, arg, &message);
  if (!seconds) return Refuse(message);
  // Seconds become rounded microseconds: "1.5" gives 1500000.
  const double micro = std::round(*seconds * 1e6);
  // Beyond the 64-bit range the conversion below would be undefined.
  if (!(micro >= -9223372036854775808.0 && micro < 9223372036854775808.0))
    return Refuse(Format("Time \"%s\" for option \"%s\" is out of range", arg, name.c_str()));
  // Compared without case, so "TimeStart" and "timestart" both go to ss_microsecond. Every other
  // name goes to t_microsecond.
  const bool start = strcasecmp(BaseName(name).c_str(), "timestart") == 0;
  return Redirect(context, start ? "ss_microsecond" : "t_microsecond", std::to_string(int64_t(micro)).c_str());
}

int TCustomFFmpeg::OptPassLogFile(const std::string &, const char *arg) {
  // Kept both in the engine options, where DescribeOptions shows it, and as a default option.
  FOptions.PassLogFilePrefix = arg;
  return SetDefaultOption(FHolders, "passlogfile", arg);
}

int TCustomFFmpeg::OptDebug(const std::string &name, const char *arg) {
  av::util.av_log_set_level(AV_LOG_DEBUG);
  return SetDefaultOption(FHolders, name, arg);
}

int TCustomFFmpeg::OptVStats(const std::string &, const char *) {
  // The name comes from the local clock: at 14:05:09 it is "vstats_140509.log".
  const time_t now = std::time(nullptr);
  struct tm parts {};
  localtime_r(&now, &parts);
  FOptions.VideoStatsFileName = Format("vstats_%02d%02d%02d.log", parts.tm_hour, parts.tm_min, parts.tm_sec);
  return 0;
}

int TCustomFFmpeg::OptVStatsFile(const std::string &, const char *arg) {
  FOptions.VideoStatsFileName = arg;
  return 0;
}

int TCustomFFmpeg::OptLogLevel(const std::string &name, const char *arg) {
  // Through the logger, whose level also filters what the application
  // receives (and sets the libraries' level).
  for (const TLogLevelName &l : kLogLevels) {
    // Names match exactly and are case-sensitive, unlike the vsync names.
    if (std::strcmp(arg, l.Name) == 0) {
      GetLogger().SetLogLevel(AVToLogLevel(l.Level));
      return 0;
    }
  }
  // Any integer is passed on to AVToLogLevel without a range check here.
  if (const std::optional<int> level = TryParse(ParseInt, name, arg)) {
    GetLogger().SetLogLevel(AVToLogLevel(*level));
    return 0;
  }
  // The message lists every name in kLogLevels, each quoted on its own CRLF-ended line.
  std::string message = Format("Invalid loglevel \"%s\". Possible levels are numbers or:\r\n", arg);
  for (const TLogLevelName &l : kLogLevels) message += Format("\"%s\"\r\n", l.Name);
  return Refuse(message);
}

int TCustomFFmpeg::OptMaxAlloc(const std::string &name, const char *arg) {
  // A negative size would wrap round to no limit at all.
  const std::optional<int64_t> bytes = TryParse(ParseInt64, name, arg);
  if (!bytes || *bytes < 0) return Refuse(Format("Invalid max_alloc \"%s\".", arg), llFatal);
  // Negative values were refused above, so the size_t cast keeps the parsed value.
  av::util.av_max_alloc(size_t(*bytes));
  return 0;
}

int TCustomFFmpeg::OptVSync(const std::string &name, const char *arg) {
  for (const TSyncMethodName &m : kSyncMethods) {
    // The names are compared without case.
    if (strcasecmp(arg, m.Name) == 0) {
      FOptions.VideoSyncMethod = m.Method;
      return 0;
    }
  }
  // A number always applies, like any later option, whatever came before.
  const std::optional<int> method = TryParse(ParseInt, name, arg);
  // Refuses values outside -1 to 2. For example, "3" gives "...which is not within -1 - 2".
  if (!method || *method < -1 || *method > 2) return Refuse(RangeMessage("vsync", arg, -1, 2));
  FOptions.VideoSyncMethod = *method;
  return 0;
}

int TCustomFFmpeg::OptPass(const std::string &name, const char *arg) {
  std::string message;
  const std::optional<int> pass = TryParse(ParseInt, name, arg, &message);
  if (!pass) return Refuse(message);
  if (*pass < 1 || *pass > 3) return Refuse(RangeMessage(name.c_str(), arg, 1, 3));
  FOptions.PassNumber = *pass;
  return 0;
}

int TCustomFFmpeg::OptStreamId(TFileOptions *context, const std::string &name, const char *arg) {
  const std::string text = arg;
  const size_t colon = text.find(':');
  std::optional<int> index, value;
  // Both halves must parse as integers. Text without ":" leaves both empty and gets the syntax
  // message.
  if (colon != std::string::npos) {
    index = TryParse(ParseInt, name, text.substr(0, colon).c_str());
    value = TryParse(ParseInt, name, text.substr(colon + 1).c_str());
  }
  if (!index || !value)
    return Refuse(
        Format("Invalid value \"%s\" for option \"%s\", required syntax is \"index:value\"", arg, name.c_str()));
  // The index is capped at 1023, so the map never exceeds 1024 entries.
  if (*index < 0 || *index > 1023) return Refuse(RangeMessage("streamid", arg, 0, 1023));
  if (*value < 0) return Refuse(RangeMessage("streamid", arg, 0, 2147483647));
  std::vector<int> &map = context->StreamIdMap;
  // Grows the map with zeros as needed. For example, "2:301" on an empty map gives {0, 0, 301},
  // and a repeated index overwrites its earlier value.
  if (map.size() <= size_t(*index)) map.resize(size_t(*index) + 1, 0);
  map[size_t(*index)] = *value;
  return 0;
}

int TCustomFFmpeg::OptAttach(TFileOptions *context, const std::string &, const char *arg) {
  AppendElement(context->AttachmentFileNames) = arg;
  return 0;
}

int TCustomFFmpeg::OptTimestamp(TFileOptions *context, const std::string &name, const char *arg) {
  const int64_t micro = ParseTime(name, arg, false);
  // Division truncates toward zero, and the remainder then rounds half away from zero. 1500000 µs
  // gives 2 s, and -1500000 µs gives -1 with remainder -500000, hence -2 s.
  int64_t seconds = micro / 1000000;
  const int64_t rest = micro % 1000000;
  if (rest >= 500000) ++seconds;
  if (rest <= -500000) --seconds;
  const std::string when = LocalStandardTimeText(seconds);
  // A date that cannot be formatted throws instead of being refused.
  if (when.empty()) throw Exception(Format("Invalid date specification for %s: %s", name.c_str(), arg));
  // Stored as the metadata value "creation_time=<date> <zone>". The deprecation warning is logged
  // whatever Redirect returned, and that result is passed back.
  const int r = Redirect(context, "metadata", ("creation_time=" + when + " " + TimeZoneText()).c_str());
  LogReport(this, llWarning,
            Format("%s is deprecated, set the \"creation_time\" metadata tag instead.", name.c_str()));
  return r;
}

int TCustomFFmpeg::OptVHook(const std::string &, const char *arg) {
  const std::string text = arg;
  // When any "|" occurs, words split only at "|", so words may hold spaces. Otherwise they split
  // at spaces and tabs.
  const char *separators = text.find('|') != std::string::npos ? "|" : " \t";
  // A module that cannot be added ends the run through FatalError rather than a refusal.
  if (FVHookModules.Add(this, SplitWords(text, separators, kMaxVideoHookWords)) < 0)
    FatalError("Failed to add video hook function: " + text);
  // Set only once the module has been added.
  FVideoHookInUse = true;
  return 0;
}

int TCustomFFmpeg::OptVideoHookBitsPixel(const std::string &name, const char *arg) {
  std::string message;
  const std::optional<int> bits = TryParse(ParseInt, name, arg, &message);
  if (!bits) return Refuse(message);
  // An Exception from the setter becomes a refusal carrying its text.
  try {
    SetVideoHookBitsPixel(*bits);
  } catch (const Exception &e) {
    return Refuse(e.what());
  }
  return 0;
}
