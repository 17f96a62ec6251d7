/*
 * Packs bytes into GIF data sub-blocks: FBlock[0] takes the length byte and slots 1 to 255 the
 * data, which is written to the stream when the block is full or at Finish.
 */
#include "gif/GIFWriter.h"

#include <algorithm>

#include "gif/GIFStream.h"

void TGIFWriter::FlushBlock() {
  FBlock[0] = uint8_t(FCount);
  FStream.Write(FBlock.data(), size_t(FCount) + 1);
  FCount = 0;
}

void TGIFWriter::Write(const uint8_t *data, size_t size) {
  while (size > 0) {
    const size_t room = size_t(255 - FCount), n = std::min(room, size);
    std::copy_n(data, n, FBlock.data() + 1 + FCount);
    FCount += int(n);
    data += n;
    size -= n;
    if (FCount == 255) FlushBlock();
  }
}

void TGIFWriter::Finish() {
  if (FCount > 0) FlushBlock();
  FStream.WriteByte(0);
}
