// "map" and "map_channel": which input streams and audio channels the next
// output takes, checked against the input files opened so far.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "engine/FFmpeg.h"
#include "media/OptionStreams.h"
#include "media/OptionValues.h"

namespace {

// Reads up to count integers from text that are separated by the characters
// of separators, in order (as "%d.%d.%d:%d.%d" would with separators
// "..:."); stops at the first field that is missing or does not fit an int.
// Returns how many were read.
int ScanIntegers(const char *text, std::string_view separators, int *out, int count) {
  const char *p = text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      if (*p != separators[size_t(i - 1)]) return i;
      ++p;
    }
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE || value < INT_MIN || value > INT_MAX) return i;
    out[i] = int(value);
    p = end;
  }
  return count;
}

// A leading integer, decimal or, by its prefix, hexadecimal or octal; rest
// points after it.
long LeadingInteger(const char *text, const char **rest) {
  char *end = nullptr;
  const long value = std::strtol(text, &end, 0);
  *rest = end;
  return value;
}

// Stream index of file f, or nullptr when the file has no such stream.
AVStream *StreamOf(const TInputFileRec &f, int index) {
  if (index < 0 || index >= f.StreamCount || unsigned(index) >= f.Context->nb_streams) return nullptr;
  return f.Context->streams[index];
}

bool Matches(const TInputFileRec &f, int index, const char *specifier) {
  AVStream *st = StreamOf(f, index);
  return st && MatchStreamSpecifier(f.Context.get(), st, specifier) == 1;
}

} // namespace

int TCustomFFmpeg::OptMap(TFileOptions *context, const std::string &, const char *arg) {
  const bool negative = arg[0] == '-';
  std::string text = negative ? arg + 1 : arg;
  const std::string shown = text;
  const long fileCount = long(FInputFiles.size());

  int syncFile = -1, syncStream = -1;
  if (const size_t comma = text.find(','); comma != std::string::npos) {
    const std::string sync = text.substr(comma + 1);
    text.erase(comma);
    const char *rest = nullptr;
    const long file = LeadingInteger(sync.c_str(), &rest);
    if (file < 0 || file >= fileCount) FatalErrorFmt("Invalid sync file index: %ld.", file);
    if (*rest) ++rest; // the ":" before the stream specifier
    const TInputFileRec &f = FInputFiles[size_t(file)];
    for (int i = 0; i < f.StreamCount && syncStream < 0; ++i) {
      if (Matches(f, i, rest)) {
        syncFile = int(file);
        syncStream = i;
      }
    }
    if (syncStream < 0) FatalErrorFmt("Sync stream specification in map %s does not match any streams.", arg);
  }

  const char *specifier = nullptr;
  const long file = LeadingInteger(text.c_str(), &specifier);
  if (file < 0 || file >= fileCount) FatalErrorFmt("Invalid input file index: %ld.", file);
  if (*specifier == ':') ++specifier;
  const TInputFileRec &f = FInputFiles[size_t(file)];

  bool matched = false;
  if (negative) {
    matched = !context->StreamMaps.empty();
    for (TStreamMapEntry &m : context->StreamMaps)
      if (m.FileIndex == file && Matches(f, m.StreamIndex, specifier)) m.Disabled = 1;
  } else {
    for (int i = 0; i < f.StreamCount; ++i) {
      if (!Matches(f, i, specifier)) continue;
      const bool ownSync = syncStream < 0;
      AppendElement(context->StreamMaps) = {0, int(file), i, ownSync ? int(file) : syncFile, ownSync ? i : syncStream};
      matched = true;
    }
  }
  if (!matched) FatalErrorFmt("Stream map \"%s\" matches no streams.", shown.c_str());
  return 0;
}

int TCustomFFmpeg::OptMapChannel(TFileOptions *context, const std::string &, const char *arg) {
  TChannelMapEntry &m = AppendElement(context->ChannelMaps);
  int fields[5] = {};
  // A muted channel: -1, optionally followed by ":" and the output file and
  // stream it is muted in.
  const int muted = ScanIntegers(arg, ":.", fields, 3);
  if ((muted == 1 || muted == 3) && fields[0] == -1) {
    m = {-1, -1, -1, muted == 3 ? fields[1] : -1, muted == 3 ? fields[2] : -1};
    return 0;
  }
  int *const targets[5] = {&m.FileIndex, &m.StreamIndex, &m.ChannelIndex, &m.OutputFileIndex,
                           &m.OutputStreamIndex};
  const int read = ScanIntegers(arg, "..:.", fields, 5);
  for (int i = 0; i < read; ++i) *targets[i] = fields[i];
  if (read != 3 && read != 5)
    FatalError("Syntax error, mapchan usage: [file.stream.channel|-1][:syncfile:syncstream]");
  if (read == 3) m.OutputFileIndex = m.OutputStreamIndex = -1;

  if (m.FileIndex < 0 || size_t(m.FileIndex) >= FInputFiles.size())
    FatalErrorFmt("mapchan: invalid input file index: %d", m.FileIndex);
  AVStream *st = StreamOf(FInputFiles[size_t(m.FileIndex)], m.StreamIndex);
  if (!st) FatalErrorFmt("mapchan: invalid input file stream index #%d.%d", m.FileIndex, m.StreamIndex);
  if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
    FatalErrorFmt("mapchan: stream #%d.%d is not an audio stream.", m.FileIndex, m.StreamIndex);
  // A channel is counted from 0; muting is the "-1" form above.
  if (m.ChannelIndex < 0 || m.ChannelIndex >= st->codecpar->ch_layout.nb_channels)
    FatalErrorFmt("mapchan: invalid audio channel #%d.%d.%d", m.FileIndex, m.StreamIndex, m.ChannelIndex);
  return 0;
}
