// "target": the settings of a disc or tape format, for the PAL, NTSC or
// film norm, applied as if given one by one as options.
#include <cmath>
#include <vector>

#include "engine/FFmpeg.h"
#include "platform/Format.h"

namespace {

enum class TNorm { Unknown, PAL, NTSC, Film };

// One option of a target, with its value for PAL and, where it differs,
// for NTSC and film. A setting without values takes the norm's frame rate.
struct TTargetSetting {
  const char *Name;
  const char *Pal = nullptr;
  const char *Ntsc = nullptr;
};

struct TTarget {
  const char *Type;
  std::vector<TTargetSetting> Settings;
};

std::vector<TTargetSetting> DVSettings(const char *ntscPixelFormat, const char *palPixelFormat) {
  return {{"f", "dv"}, {"s", "720x576", "720x480"}, {"pix_fmt", palPixelFormat, ntscPixelFormat}, {"r"},
          {"ar", "48000"}, {"ac", "2"}};
}

const TTarget kTargets[] = {
    {"vcd",
     {{"vcodec", "mpeg1video"}, {"acodec", "mp2"}, {"f", "vcd"}, {"s", "352x288", "352x240"}, {"r"},
      {"g", "15", "18"}, {"b:v", "1150000"}, {"maxrate", "1150000"}, {"minrate", "1150000"},
      {"bufsize", "327680"}, {"b:a", "224000"}, {"ar", "44100"}, {"ac", "2"}, {"packetsize", "2324"},
      {"muxrate", "1411200"}, {"muxpreload", "0.44"}}},
    {"svcd",
     {{"vcodec", "mpeg2video"}, {"acodec", "mp2"}, {"f", "svcd"}, {"s", "480x576", "480x480"}, {"r"},
      {"pix_fmt", "yuv420p"}, {"g", "15", "18"}, {"b:v", "2040000"}, {"maxrate", "2516000"}, {"minrate", "0"},
      {"bufsize", "1835008"}, {"flags", "+scan_offset"}, {"b:a", "224000"}, {"ar", "44100"},
      {"packetsize", "2324"}}},
    {"dvd",
     {{"vcodec", "mpeg2video"}, {"acodec", "ac3"}, {"f", "dvd"}, {"s", "720x576", "720x480"}, {"r"},
      {"pix_fmt", "yuv420p"}, {"g", "15", "18"}, {"b:v", "6000000"}, {"maxrate", "9000000"}, {"minrate", "0"},
      {"bufsize", "1835008"}, {"packetsize", "2048"}, {"muxrate", "10080000"}, {"b:a", "448000"},
      {"ar", "48000"}}},
    {"dv", DVSettings("yuv411p", "yuv420p")},
    {"dv50", DVSettings("yuv422p", "yuv422p")},
};

struct TNormPrefix {
  const char *Prefix;
  TNorm Norm;
};

const TNormPrefix kNormPrefixes[] = {{"pal-", TNorm::PAL}, {"ntsc-", TNorm::NTSC}, {"film-", TNorm::Film}};

const char *SettingValue(const TTargetSetting &s, TNorm norm) {
  if (!s.Pal) return norm == TNorm::PAL ? "25" : norm == TNorm::NTSC ? "30000/1001" : "24000/1001";
  return norm == TNorm::PAL || !s.Ntsc ? s.Pal : s.Ntsc;
}

// The norm of a video stream's frame rate: 25 frames a second is PAL,
// 29.97 and 23.976 are NTSC.
TNorm NormOfRate(AVRational rate) {
  if (rate.num <= 0 || rate.den <= 0) return TNorm::Unknown;
  const long long milli = std::llround(1000.0 * rate.num / rate.den);
  if (milli == 25000) return TNorm::PAL;
  if (milli == 29970 || milli == 23976) return TNorm::NTSC;
  return TNorm::Unknown;
}

// The first norm that a video stream of the inputs tells, in file and
// stream order.
TNorm NormOfInputs(const std::vector<TInputFileRec> &files) {
  for (const TInputFileRec &f : files) {
    for (unsigned i = 0; i < f.Context->nb_streams; ++i) {
      const AVStream *st = f.Context->streams[i];
      if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
      const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
      if (const TNorm norm = NormOfRate(rate); norm != TNorm::Unknown) return norm;
    }
  }
  return TNorm::Unknown;
}

} // namespace

int TCustomFFmpeg::OptTarget(TFileOptions *context, const std::string &, const char *arg) {
  std::string type = arg;
  TNorm norm = TNorm::Unknown;
  for (const TNormPrefix &p : kNormPrefixes) {
    if (type.starts_with(p.Prefix)) {
      norm = p.Norm;
      type.erase(0, std::string_view(p.Prefix).size());
      break;
    }
  }
  if (norm == TNorm::Unknown) {
    norm = NormOfInputs(FInputFiles);
    if (norm == TNorm::Unknown)
      FatalError("Could not determine norm (PAL/NTSC/NTSC-Film) for target.\r\n"
                 "Please prefix target with \"pal-\", \"ntsc-\" or \"film-\",\r\n"
                 "or set a framerate with \"-r xxx\".");
    LogReport(this, llInfo, Format("Assuming %s for target.", norm == TNorm::PAL ? "PAL" : "NTSC"));
  }
  for (const TTarget &t : kTargets) {
    if (type != t.Type) continue;
    for (const TTargetSetting &s : t.Settings)
      if (const int r = Redirect(context, s.Name, SettingValue(s, norm)); r < 0) return r;
    return 0;
  }
  return Refuse(Format("Unknown target: %s", arg));
}
