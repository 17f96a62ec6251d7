/*
 * Builds the text lines of a file summary from a decoder. They give the file size and the file
 * duration, then, for each stream in index order, a header line plus length and bit-rate lines.
 * Video streams add frame rate and frame size; audio streams add the sample rate. Streams that are
 * neither video nor audio add no lines. Unknown values are written with the "is not preseted"
 * wording instead of a number.
 */
#include "decoder/FileSummary.h"

#include "decoder/FFDecode.h"
#include "media/MyUtils.h"
#include "platform/Format.h"

namespace {

// "  Video Length: ..." or "  Video Length is not preseted", and the same
// for the bit rate.
template <class Info> void AddLength(std::vector<std::string> &lines, const char *kind, const Info &info) {
  // Duration equal to AV_NOPTS_VALUE marks an unknown length; otherwise the DurationUS field, not
  // Duration, is formatted.
  if (info.Duration == AV_NOPTS_VALUE) lines.push_back(Format("  %s Length is not preseted", kind));
  else lines.push_back(Format("  %s Length: %s", kind, FormatTime(info.DurationUS).c_str()));
}

template <class Info> void AddBitRate(std::vector<std::string> &lines, const char *kind, const Info &info) {
  // A bit rate below 1 counts as unknown; others are shown in whole kilobits, so 128500 becomes
  // 128 kb.
  if (info.BitRate < 1) lines.push_back(Format("  %s Bit Rate is not preseted", kind));
  else lines.push_back(Format("  %s Bit Rate: %d kb", kind, info.BitRate / 1000));
}

} // namespace

std::vector<std::string> FileSummaryLines(TCustomDecoder &decoder) {
  std::vector<std::string> lines;
  lines.push_back(Format("File Size: %lld", static_cast<long long>(decoder.FileSize())));
  TFileStreamInfo file;
  decoder.GetFileStreamInfo(file);
  // The file uses -1 as its unknown marker, unlike the streams' AV_NOPTS_VALUE.
  if (file.Duration == -1) lines.push_back("File Duration is not preseted");
  else lines.push_back("File Duration: " + FormatTime(file.Duration));
  for (int i = 0; i < decoder.StreamCount(); ++i) {
    if (decoder.IsVideoStream(i)) {
      lines.push_back(Format("Stream #%d: Video", i));
      TVideoStreamInfo v;
      decoder.GetVideoStreamInfo(i, v);
      AddLength(lines, "Video", v);
      // The frame rate is a rational; for example, 30000/1001 prints as 29.97.
      lines.push_back(Format("  Video Frame Rate: %.2f", double(v.FrameRate.num) / v.FrameRate.den));
      AddBitRate(lines, "Video", v);
      lines.push_back(Format("  Frame size (width X height): %dx%d", v.Width, v.Height));
    } else if (decoder.IsAudioStream(i)) {
      lines.push_back(Format("Stream #%d: Audio", i));
      TAudioStreamInfo a;
      decoder.GetAudioStreamInfo(i, a);
      AddLength(lines, "Audio", a);
      lines.push_back(Format("  Audio Sample Rate: %d hz", a.SampleRate));
      AddBitRate(lines, "Audio", a);
    }
  }
  return lines;
}
