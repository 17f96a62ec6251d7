/*
 * Loads a whole file into an avutil-allocated buffer and appends a zero byte, so the contents can
 * be used as C text. Buffer and size are cleared first, so every failure path leaves them empty.
 */
#include "media/OptionFile.h"

#include <cstdio>
#include <memory>

#include "media/OptionError.h"
#include "platform/Format.h"

namespace {

struct FileCloser {
  void operator()(FILE *f) const { std::fclose(f); }
};

int ReadError(const std::string &fileName) {
  LogOptionError(nullptr, Format("Error while reading file \"%s\"", fileName.c_str()));
  return AVERROR(EIO);
}

} // namespace

int ReadFile(const std::string &fileName, ff::MemoryPtr<uint8_t> &buffer, size_t &size) {
  buffer.reset();
  size = 0;
  std::unique_ptr<FILE, FileCloser> file(std::fopen(fileName.c_str(), "rb"));
  if (!file) {
    LogOptionError(nullptr, Format("Cannot read file \"%s\"", fileName.c_str()));
    return -1;
  }
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return ReadError(fileName);
  const long end = std::ftell(file.get());
  // ftell returns -1 on failure, so a negative end means the size is unknown and is treated as a
  // read error.
  if (end < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return ReadError(fileName);
  const size_t fileSize = size_t(end);
  // One extra byte is allocated for the terminator: a 10-byte file gets 11 bytes, and size ends as
  // 11.
  ff::MemoryPtr<uint8_t> data(static_cast<uint8_t *>(av::util.av_malloc(fileSize + 1)));
  if (!data) {
    LogOptionError(nullptr, "Could not allocate file buffer");
    return AVERROR(ENOMEM);
  }
  // A short read without a stream error means the file ended early. That case returns AVERROR_EOF
  // without logging.
  if (std::fread(data.get(), 1, fileSize, file.get()) < fileSize)
    return std::ferror(file.get()) ? ReadError(fileName) : AVERROR_EOF;
  data.get()[fileSize] = 0;
  buffer = std::move(data);
  size = fileSize + 1;
  return 0;
}
