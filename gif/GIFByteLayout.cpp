#include "gif/GIFByteLayout.h"

#include <cstring>

#include "platform/Exception.h"

namespace {

class TReader {
public:
  TReader(const uint8_t *data, size_t size) : FData(data), FSize(size) {}
  size_t Position() const { return FPosition; }
  uint8_t Byte() {
    Need(1);
    return FData[FPosition++];
  }
  void Skip(size_t count) {
    Need(count);
    FPosition += count;
  }
  // Data sub-blocks up to and including the empty one that ends them.
  void SkipSubBlocks() {
    for (uint8_t length = Byte(); length != 0; length = Byte()) Skip(length);
  }

private:
  void Need(size_t count) const {
    if (FSize - FPosition < count) throw Exception("The GIF ends inside a block");
  }
  const uint8_t *FData;
  size_t FSize, FPosition = 0;
};

// Bytes of the colour table a packed field announces.
size_t ColorTableBytes(uint8_t packed) { return packed & 0x80 ? 3u << ((packed & 7) + 1) : 0; }

} // namespace

TGIFByteLayout GIFByteLayout(const uint8_t *data, size_t size) {
  if (size < 13 || (memcmp(data, "GIF87a", 6) != 0 && memcmp(data, "GIF89a", 6) != 0))
    throw Exception("Not a GIF");
  TReader reader(data, size);
  reader.Skip(10);
  const uint8_t screenPacked = reader.Byte();
  reader.Skip(2 + ColorTableBytes(screenPacked));
  TGIFByteLayout layout;
  layout.Head = reader.Position();
  size_t blockStart = reader.Position(); // where the current image's share began
  int delay = 0;                         // of the graphic control extension before the image
  for (;;) {
    const uint8_t introducer = reader.Byte();
    if (introducer == 0x3B) {
      layout.Tail = reader.Position() - blockStart;
      return layout;
    }
    if (introducer == 0x21) {
      if (reader.Byte() == 0xF9) { // graphic control: packed field, delay, transparent index
        const uint8_t length = reader.Byte();
        if (length < 4) throw Exception("The GIF's graphic control block is short");
        reader.Skip(1);
        delay = reader.Byte();
        delay |= reader.Byte() << 8;
        reader.Skip(length - 3u);
      }
      reader.SkipSubBlocks();
    } else if (introducer == 0x2C) {
      reader.Skip(8);
      const uint8_t packed = reader.Byte();
      reader.Skip(ColorTableBytes(packed) + 1); // table and LZW code size
      reader.SkipSubBlocks();
      layout.Images.push_back(reader.Position() - blockStart);
      layout.Delays.push_back(delay);
      delay = 0;
      blockStart = reader.Position();
    } else {
      throw Exception("Not a GIF block");
    }
  }
}
