#pragma once
// Data sub-blocks: the packaging of the LZW codes of a GIF's image data
// (GIFLZW) into blocks of at most 255 bytes.
#include <array>
#include <cstddef>
#include <cstdint>

class TGIFStream;

// Collects bytes into sub-blocks of 255: each full block goes out as the
// byte 255 and its bytes; Finish writes the last partial block and the
// zero-length terminator.
class TGIFWriter {
public:
  explicit TGIFWriter(TGIFStream &stream) : FStream(stream) {}
  void Write(uint8_t value) {
    FBlock[size_t(++FCount)] = value;
    if (FCount == 255) FlushBlock();
  }
  void Write(const uint8_t *data, size_t size);
  void Finish();

private:
  void FlushBlock();
  TGIFStream &FStream;
  std::array<uint8_t, 256> FBlock{};
  int FCount = 0;
};
