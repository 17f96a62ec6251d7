// What the set-up tells the log: the output formats, which input stream
// feeds which output stream, and the session description of RTP outputs.
#include <vector>

#include "engine/FFmpeg.h"
#include "platform/Format.h"

// Dumps each active output's format, then logs one line per output stream: its source, channel
// map, sync stream and codecs. Outputs with neither an attachment nor a source are left out.
void TCustomFFmpeg::PrintStreamMapping() {
  for (size_t i = 0; i < ActiveOutputFileCount(); i++)
    av::format.av_dump_format(FOutputFiles[i].Context, int(i), FOutputFiles[i].Context->url, 1);
  LogReport(this, llInfo, "Stream mapping:");
  for (size_t i = 0; i < ActiveOutputStreamCount(); i++) {
    const TOutputStreamRec &ost = FOutputStreams[i];
    // In join mode every group is shown as output file 0.
    const int fileIndex = FJoinMode ? 0 : ost.FileIndex;
    if (!ost.AttachmentFileName.empty()) {
      LogReportFmt(this, llInfo, "  File %s -> Stream #%d:%d", ost.AttachmentFileName.c_str(), fileIndex, ost.Index);
      continue;
    }
    if (ost.SourceIndex < 0) continue;
    const TInputStreamRec &ist = FInputStreams[size_t(ost.SourceIndex)];
    std::string line = Format("  Stream #%d:%d -> #%d:%d", ist.FileIndex, ist.Stream->index, fileIndex, ost.Index);
    if (ost.AudioChannelsMapped > 0) {
      line += " [ch:";
      for (int c = 0; c < ost.AudioChannelsMapped; c++)
        line += ost.AudioChannelMap[c] == -1 ? std::string(" M") : Format(" %d", ost.AudioChannelMap[c]);
      line += "]";
    }
    // The sync stream is shown only when it differs from the source.
    if (ost.SyncIndex >= 0 && ost.SyncIndex != ost.SourceIndex) {
      const TInputStreamRec &sync = FInputStreams[size_t(ost.SyncIndex)];
      line += Format(" [sync #%d:%d]", sync.FileIndex, sync.Stream->index);
    }
    if (ost.StreamCopy) {
      line += " (copy)";
    } else {
      line += ist.Decoder ? Format(" (%s", ist.Decoder->name) : std::string(" (?");
      line += ost.Encoder ? Format(" -> %s)", ost.Encoder->name) : std::string(" -> ?)");
    }
    const char *type = av::util.av_get_media_type_string(ost.Stream->codecpar->codec_type);
    line += Format(" (%s)", type ? type : "unknown");
    LogReport(this, llInfo, line);
  }
}

void TCustomFFmpeg::PrintSdp() {
  std::vector<AVFormatContext *> contexts;
  for (size_t i = 0; i < ActiveOutputFileCount(); i++) contexts.push_back(FOutputFiles[i].Context);
  // The description is written into a zeroed 2048-byte buffer, then trimmed of surrounding
  // whitespace; an all-whitespace result logs as empty.
  char sdp[2048] = {};
  av::format.av_sdp_create(contexts.data(), int(contexts.size()), sdp, sizeof sdp);
  std::string text(sdp);
  const size_t first = text.find_first_not_of(" \t\r\n");
  const size_t last = text.find_last_not_of(" \t\r\n");
  text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  LogReport(this, llInfo, "SDP:\r\n" + text);
}
