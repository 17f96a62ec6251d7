#pragma once
// A media file held in memory, read by the libraries through an I/O context
// of our own (avio_alloc_context) whose read and seek callbacks serve the
// bytes. Hand IOContext() to TCustomDecoder::LoadFromIO or to
// TCustomFFmpeg::OpenInputFile; the object must outlive the file opened on
// it, and serves one opening.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/FFPtr.h"

class TMemoryInput {
public:
  // Needs libavformat and libavutil bound; throws Exception when the
  // library cannot make the context.
  explicit TMemoryInput(std::vector<uint8_t> data);
  TMemoryInput(const uint8_t *data, size_t size) : TMemoryInput(std::vector<uint8_t>(data, data + size)) {}
  // The context points back at this object.
  TMemoryInput(const TMemoryInput &) = delete;
  TMemoryInput &operator=(const TMemoryInput &) = delete;

  AVIOContext *IOContext() const { return FIO.get(); }
  size_t Size() const { return FData.size(); }
  // Where the next read starts.
  size_t Position() const { return FPosition; }

private:
  // The library's callbacks: they only copy bytes and move the position,
  // and nothing in them can throw.
  static int Read(void *opaque, uint8_t *buffer, int size) noexcept;
  static int64_t Seek(void *opaque, int64_t offset, int whence) noexcept;

  std::vector<uint8_t> FData;
  size_t FPosition = 0;
  ff::CustomIOContextPtr FIO;
};
