/*
 * Byte sinks for the GIF writer. WriteWord and WriteLong split their value into little-endian
 * bytes. The memory stream appends to a vector. The file stream gathers writes in a 64 KiB buffer
 * in front of TAtomicFile, and Commit flushes that buffer before committing the file.
 */
#include "gif/GIFStream.h"

#include <cstring>

#include "platform/AtomicFile.h"

void TGIFStream::WriteWord(uint16_t value) {
  const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
  Write(bytes, sizeof bytes);
}

void TGIFStream::WriteLong(uint32_t value) {
  const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                            uint8_t(value >> 24)};
  Write(bytes, sizeof bytes);
}

void TGIFMemoryStream::Write(const void *data, size_t size) {
  const auto *p = static_cast<const uint8_t *>(data);
  FBytes.insert(FBytes.end(), p, p + size);
}

namespace {
constexpr size_t kFileBufferSize = 1 << 16;
}

TGIFFileStream::TGIFFileStream(const std::string &path) : FFile(std::make_unique<TAtomicFile>(path)) {
  FBuffer.reserve(kFileBufferSize);
}

TGIFFileStream::~TGIFFileStream() = default;

void TGIFFileStream::Write(const void *data, size_t size) {
  // A write that would overflow the buffer flushes it first. A write of at least the buffer's size
  // then goes straight to the file instead of through the buffer.
  if (FBuffer.size() + size > kFileBufferSize) {
    Flush();
    if (size >= kFileBufferSize) {
      FFile->Write(data, size);
      return;
    }
  }
  const auto *p = static_cast<const uint8_t *>(data);
  FBuffer.insert(FBuffer.end(), p, p + size);
}

void TGIFFileStream::Flush() {
  if (FBuffer.empty()) return;
  FFile->Write(FBuffer.data(), FBuffer.size());
  FBuffer.clear();
}

// Flushing first matters: bytes still in the buffer would otherwise be missing from the committed
// file.
void TGIFFileStream::Commit() {
  Flush();
  FFile->Commit();
}
