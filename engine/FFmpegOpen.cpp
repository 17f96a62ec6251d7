/*
 * Helpers for opening inputs and outputs: they read a codec tag from option text, test the
 * per-type disable switches, tell local paths from other protocols, and close an output's file.
 * CloseOutputIO gets its path from LocalFilePath, which returns empty whenever NamesOtherProtocol
 * is true, so unlink is reached only with a path that does not name another protocol.
 */
#include "engine/FFmpegOpen.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "media/MyUtils.h"

uint32_t CodecTagValue(const std::string &text) {
  char *end = nullptr;
  // errno is cleared so that an overflow shows as ERANGE. Text that is wholly a number is taken as
  // that number; any other text has its bytes packed lowest first. So "0x31637661" and "avc1" give
  // the same tag.
  errno = 0;
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  if (!text.empty() && *end == '\0' && errno == 0) return uint32_t(value);
  uint32_t tag = 0;
  for (size_t i = 0; i < 4 && i < text.size(); ++i) tag |= uint32_t(uint8_t(text[i])) << (8 * i);
  return tag;
}

bool MediaTypeDisabled(const TFileOptions &context, AVMediaType type) {
  switch (type) {
  case AVMEDIA_TYPE_VIDEO: return context.VideoDisabled;
  case AVMEDIA_TYPE_AUDIO: return context.AudioDisabled;
  case AVMEDIA_TYPE_SUBTITLE: return context.SubtitleDisabled;
  case AVMEDIA_TYPE_DATA: return context.DataDisabled;
  default: return false;
  }
}

bool NamesOtherProtocol(const std::string &name) {
  const size_t colon = name.find(':');
  // A colon at index 1 belongs to a drive letter: "pipe:1" names another protocol, while
  // "C:/out.mp4" does not.
  return colon != std::string::npos && colon != 1 && name.rfind("file:", 0) != 0;
}

std::string LocalFilePath(const char *url) {
  std::string name = FromLibraryName(url);
  if (NamesOtherProtocol(name)) return "";
  if (name.rfind("file:", 0) == 0) name.erase(0, 5);
  return name;
}

bool CloseOutputIO(AVFormatContext *oc, bool createdFile, bool discard) {
  if (!oc || (oc->oformat->flags & AVFMT_NOFILE)) return false;
  if (oc->pb) av::format.avio_closep(&oc->pb);
  if (!createdFile) return false;
  const std::string name = LocalFilePath(oc->url);
  // Only a regular file counts: a device the output went to stays.
  const int64_t size = name.empty() ? -1 : FileSizeOnDisk(name);
  return size >= 0 && (discard || size == 0) && unlink(name.c_str()) == 0;
}

std::string BaseFileName(const std::string &name) {
  size_t at = name.rfind('/');
  if (at == std::string::npos) at = name.rfind('\\');
  return at == std::string::npos ? name : name.substr(at + 1);
}
