/*
 * Keeps up to 256 colours with a count and a sorted flag; writing pads the table to a power of two
 * with black, sized by ColorTableBits.
 */
#include "gif/GIFColorMap.h"

#include "gif/GIFStream.h"
#include "platform/Exception.h"
#include "platform/Format.h"

// Doubles from 2 until the table holds count: 5 colours take bits 1, 2, 3, so 8 entries; 1 or 2
// colours both give 1 bit.
int ColorTableBits(int count) {
  if (count <= 0) return 0;
  int bits = 1;
  while ((1 << bits) < count) ++bits;
  return bits;
}

void TGIFColorMap::SetColor(int index, TGIFColor color) {
  if (index < 0 || index >= FCount) throw Exception(Format("Color index %d out of range", index));
  FColors[size_t(index)] = color;
}

int TGIFColorMap::Add(TGIFColor color) {
  if (FCount >= kMaxColors) throw Exception("Color table overflow");
  FColors[size_t(FCount)] = color;
  return FCount++;
}

void TGIFColorMap::Clear() {
  FCount = 0;
  FSorted = false;
}

void TGIFColorMap::Assign(const std::vector<TGIFColor> &colors) {
  if (colors.size() > size_t(kMaxColors)) throw Exception("Color table overflow");
  for (size_t i = 0; i < colors.size(); ++i) FColors[i] = colors[i];
  FCount = int(colors.size());
  FSorted = false;
}

void TGIFColorMap::Assign(const TGIFColorMap &source) {
  FColors = source.FColors;
  FCount = source.FCount;
  FSorted = source.FSorted;
}

int TGIFColorMap::BitsPerPixel() const { return ColorTableBits(FCount); }

void TGIFColorMap::SaveToStream(TGIFStream &stream) const {
  if (FCount == 0) return;
  const int entries = 1 << BitsPerPixel();
  // Zero-filled so entries past Count are black: 5 colours write 8 entries, 24 bytes, the last 9
  // zero.
  std::array<uint8_t, 3 * kMaxColors> bytes{};
  for (int i = 0; i < FCount; ++i) {
    bytes[size_t(3 * i)] = FColors[size_t(i)].Red;
    bytes[size_t(3 * i + 1)] = FColors[size_t(i)].Green;
    bytes[size_t(3 * i + 2)] = FColors[size_t(i)].Blue;
  }
  stream.Write(bytes.data(), size_t(3 * entries));
}
