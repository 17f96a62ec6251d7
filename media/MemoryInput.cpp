/*
 * Serves a byte vector to the libraries through a read-only custom I/O context whose Read and Seek
 * callbacks receive this object as opaque and work on FData and FPosition.
 */
#include "media/MemoryInput.h"

#include <algorithm>
#include <cstring>

#include "platform/Exception.h"

namespace {

// The size of the context's buffer: what the library asks for at a time.
constexpr int kBufferSize = 32768;

} // namespace

TMemoryInput::TMemoryInput(std::vector<uint8_t> data) : FData(std::move(data)) {
  auto *buffer = static_cast<unsigned char *>(av::util.av_malloc(kBufferSize));
  if (!buffer) throw Exception("Cannot allocate the buffer of an in-memory input");
  FIO.reset(av::format.avio_alloc_context(buffer, kBufferSize, 0, this, &Read, nullptr, &Seek));
  if (!FIO) {
    // The context was not made, so nothing owns the buffer yet and it is freed here.
    av::util.av_free(buffer);
    throw Exception("Cannot create the I/O context of an in-memory input");
  }
}

int TMemoryInput::Read(void *opaque, uint8_t *buffer, int size) noexcept {
  auto *self = static_cast<TMemoryInput *>(opaque);
  const size_t left = self->FData.size() - self->FPosition;
  if (left == 0) return AVERROR_EOF;
  // A negative size is read as zero, which copies nothing.
  const size_t n = std::min(left, size_t(std::max(size, 0)));
  std::memcpy(buffer, self->FData.data() + self->FPosition, n);
  self->FPosition += n;
  return int(n);
}

int64_t TMemoryInput::Seek(void *opaque, int64_t offset, int whence) noexcept {
  auto *self = static_cast<TMemoryInput *>(opaque);
  const auto size = int64_t(self->FData.size());
  int64_t base = 0;
  // The AVSEEK_FORCE bit is masked off and otherwise ignored.
  switch (whence & ~AVSEEK_FORCE) {
  // AVSEEK_SIZE asks only for the total size; the position does not move.
  case AVSEEK_SIZE: return size;
  case SEEK_SET: base = 0; break;
  case SEEK_CUR: base = int64_t(self->FPosition); break;
  case SEEK_END: base = size; break;
  default: return AVERROR(EINVAL);
  }
  // Positions past either end are refused rather than wrapped.
  if (offset < -base || offset > size - base) return AVERROR(EINVAL);
  // With 100 bytes, SEEK_END with offset -10 gives position 90; offset 1 would be refused above.
  self->FPosition = size_t(base + offset);
  return int64_t(self->FPosition);
}
