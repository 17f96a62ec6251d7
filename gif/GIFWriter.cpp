#include "gif/GIFWriter.h"

#include <algorithm>

#include "gif/GIFStream.h"
#include "platform/Exception.h"

void TGIFWriter::FlushBlock() {
  FBlock[0] = uint8_t(FCount);
  FStream.Write(FBlock.data(), size_t(FCount) + 1);
  FCount = 0;
}

void TGIFWriter::Finish() {
  if (FCount > 0) FlushBlock();
  FStream.WriteByte(0);
}

std::vector<int> InterlacedRowOrder(int height) {
  std::vector<int> rows;
  rows.reserve(size_t(std::max(height, 0)));
  static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
  return rows;
}

namespace {

constexpr int kMaxCodeBits = 12;
// The dictionary is restarted instead of taking code 4095.
constexpr uint32_t kLastFreeCode = 4095;

// Packs codes least significant bit first into bytes, and hands them on in
// sub-blocks of 255 as they fill.
class TCodePacker {
public:
  explicit TCodePacker(TGIFWriter &writer) : FWriter(writer) {}
  void Put(uint32_t code, int bits) {
    FBuffer |= uint64_t(code) << FBits;
    FBits += bits;
    if (FBits >= 32) {
      for (int i = 0; i < 4; ++i) FBytes[FCount++] = uint8_t(FBuffer >> (8 * i));
      FBuffer >>= 32;
      FBits -= 32;
      if (FCount >= kChunk) Hand(kChunk);
    }
  }
  // The bits that wait, then everything to the writer.
  void Flush() {
    for (; FBits > 0; FBits -= 8, FBuffer >>= 8) FBytes[FCount++] = uint8_t(FBuffer);
    FBits = 0;
    Hand(FCount);
  }

private:
  // Whole sub-blocks of 255 bytes go to the writer in one piece.
  static constexpr size_t kChunk = 255 * 16;
  void Hand(size_t count) {
    for (size_t i = 0; i < count; ++i) FWriter.Write(FBytes[i]);
    FCount -= count;
    std::copy_n(FBytes + count, FCount, FBytes);
  }
  TGIFWriter &FWriter;
  uint64_t FBuffer = 0;
  int FBits = 0;
  size_t FCount = 0;
  uint8_t FBytes[kChunk + 8];
};

inline uint32_t HashKey(uint32_t key, int bits) { return (key * 0x9E3779B1u) >> (32 - bits); }

} // namespace

TLZWEncoder::TLZWEncoder() : FTable(size_t(1) << kHashBits, TEntry{0, 0}), FPairs(size_t(1) << 16, 0) {}

void TLZWEncoder::NewGeneration() {
  if (++FGeneration >= (1u << (32 - 20))) {
    std::fill(FTable.begin(), FTable.end(), TEntry{0, 0});
    std::fill(FPairs.begin(), FPairs.end(), 0u);
    FGeneration = 1;
  }
}

void TLZWEncoder::Encode(TGIFStream &stream, const uint8_t *pixels, int width, int height, bool interlaced,
                         int bitsPerPixel, int colorCount) {
  const bool none = pixels == nullptr || width <= 0 || height <= 0;
  const size_t count = none ? 0 : size_t(width) * size_t(height);
  if (count > 0) {
    const uint8_t highest = *std::max_element(pixels, pixels + count);
    if (int(highest) >= colorCount) throw Exception("Color not in color table");
  }

  const int minCodeSize = std::max(bitsPerPixel, 2);
  stream.WriteByte(uint8_t(minCodeSize));
  TGIFWriter writer(stream);
  TCodePacker packer(writer);

  const uint32_t clearCode = 1u << minCodeSize, endCode = clearCode + 1;
  uint32_t nextCode = clearCode + 2;
  int codeBits = minCodeSize + 1;
  uint32_t limit = (1u << codeBits) - 1;
  // The width grows after a code once the next free code no longer fits;
  // this runs before the new string is entered, so the decoder, one entry
  // behind, widens at the same code.
  auto output = [&](uint32_t code) {
    packer.Put(code, codeBits);
    if (code == clearCode) {
      codeBits = minCodeSize + 1;
      limit = (1u << codeBits) - 1;
    } else if (nextCode > limit) {
      ++codeBits;
      limit = codeBits == kMaxCodeBits ? 4096 : (1u << codeBits) - 1;
    }
  };

  if (count == 0) {
    output(endCode);
    packer.Flush();
    writer.Finish();
    return;
  }

  NewGeneration();
  output(clearCode);
  const std::vector<int> rows = interlaced ? InterlacedRowOrder(height) : std::vector<int>{};
  const uint32_t mask = (1u << kHashBits) - 1;
  TEntry *const table = FTable.data();
  uint32_t generation = FGeneration << 20, pairGeneration = FGeneration;
  uint32_t *const pairs = FPairs.data();
  uint32_t prefix = 0;
  bool first = true;
  for (int r = 0; r < height; ++r) {
    const uint8_t *row = pixels + size_t(interlaced ? rows[size_t(r)] : r) * size_t(width);
    int x = 0;
    if (first) {
      prefix = row[0];
      x = 1;
      first = false;
    }
    for (; x < width; ++x) {
      const uint32_t pixel = row[x];
      const uint32_t key = prefix << 8 | pixel;
      if (prefix < clearCode) {
        uint32_t &pair = pairs[key];
        if (pair >> 12 == pairGeneration) {
          prefix = pair & 0xFFF;
          continue;
        }
        output(prefix);
        prefix = pixel;
        if (nextCode >= kLastFreeCode) {
          output(clearCode);
          NewGeneration();
          generation = FGeneration << 20;
          pairGeneration = FGeneration;
          nextCode = clearCode + 2;
          continue;
        }
        pair = pairGeneration << 12 | nextCode++;
        continue;
      }
      const uint32_t tagged = key | generation;
      uint32_t slot = HashKey(key, kHashBits);
      // Free slots hold a key of an earlier life.
      while (table[slot].Key != tagged && (table[slot].Key & ~0xFFFFFu) == generation) slot = (slot + 1) & mask;
      if (table[slot].Key == tagged) {
        prefix = table[slot].Code;
        continue;
      }
      output(prefix);
      prefix = pixel;
      if (nextCode >= kLastFreeCode) {
        output(clearCode);
        NewGeneration();
        generation = FGeneration << 20;
        pairGeneration = FGeneration;
        nextCode = clearCode + 2;
        continue;
      }
      table[slot] = {tagged, nextCode++};
    }
  }
  output(prefix);
  output(endCode);
  packer.Flush();
  writer.Finish();
}

std::vector<uint8_t> DecodeImageData(const std::vector<uint8_t> &block, int width, int height) {
  const auto corrupt = [] { return Exception("Corrupt image data"); };
  if (block.empty() || block[0] < 2 || block[0] > 8) throw corrupt();
  // The sub-blocks joined.
  std::vector<uint8_t> data;
  size_t at = 1;
  for (;;) {
    if (at >= block.size()) throw corrupt();
    const size_t size = block[at++];
    if (size == 0) break;
    if (at + size > block.size()) throw corrupt();
    data.insert(data.end(), block.begin() + long(at), block.begin() + long(at + size));
    at += size;
  }
  const size_t count = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
  std::vector<uint8_t> pixels;
  pixels.reserve(count);
  const int minCodeSize = block[0];
  const uint32_t clearCode = 1u << minCodeSize, endCode = clearCode + 1;
  // Each code's string as its last pixel and the code before it.
  std::vector<uint16_t> prefix(4096);
  std::vector<uint8_t> suffix(4096), first(4096);
  std::vector<uint8_t> string;
  for (uint32_t c = 0; c < clearCode; ++c) suffix[c] = first[c] = uint8_t(c);
  uint32_t nextCode = clearCode + 2, codeBits = uint32_t(minCodeSize) + 1, previous = endCode;
  uint64_t buffer = 0;
  int bits = 0;
  size_t byte = 0;
  for (;;) {
    while (bits < int(codeBits)) {
      if (byte >= data.size()) throw corrupt();
      buffer |= uint64_t(data[byte++]) << bits;
      bits += 8;
    }
    const uint32_t code = uint32_t(buffer & ((1u << codeBits) - 1));
    buffer >>= codeBits;
    bits -= int(codeBits);
    if (code == clearCode) {
      nextCode = clearCode + 2;
      codeBits = uint32_t(minCodeSize) + 1;
      previous = endCode;
      continue;
    }
    if (code == endCode) break;
    if (previous == endCode) {
      if (code >= clearCode) throw corrupt();
      pixels.push_back(uint8_t(code));
      previous = code;
      continue;
    }
    if (code > nextCode || (code == nextCode && nextCode >= 4096)) throw corrupt();
    // The string of a code not yet entered is the previous string and its
    // own first pixel.
    const uint8_t head = code == nextCode ? first[previous] : first[code];
    if (nextCode < 4096) {
      prefix[nextCode] = uint16_t(previous);
      suffix[nextCode] = head;
      first[nextCode] = first[previous];
      ++nextCode;
      if (nextCode == (1u << codeBits) && codeBits < 12) ++codeBits;
    }
    string.clear();
    uint32_t c = code;
    for (; c >= clearCode; c = prefix[c]) string.push_back(suffix[c]);
    string.push_back(uint8_t(c));
    if (pixels.size() + string.size() > count) throw corrupt();
    pixels.insert(pixels.end(), string.rbegin(), string.rend());
    previous = code;
  }
  if (pixels.size() != count) throw corrupt();
  return pixels;
}
