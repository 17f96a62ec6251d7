#include "gif/GIFLZW.h"

#include <algorithm>
#include <cstring>

#include "gif/GIFStream.h"
#include "gif/GIFWriter.h"
#include "platform/Exception.h"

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

// The hash of a string of pixels, built a pixel at a time from that of the
// string one shorter (0 for none): it depends on the pixels alone, so the
// slot of the next look-up is known before the look-up before it has
// answered, and the processor can run several look-ups at once. The
// constant added keeps 0 from being a fixed point: without it every run of
// index 0 (the most used colour once colour maps are sorted by use, often
// a flat area) would hash to one slot and its strings queue up there, each
// look-up probing past all the shorter ones.
inline uint32_t ExtendHash(uint32_t hash, uint32_t pixel) { return (hash ^ pixel) * 0x9E3779B1u + 0x7F4A7C15u; }

} // namespace

// Entering a string never allocates: a failure there would leave a taken
// slot that the next restart misses.
TLZWEncoder::TLZWEncoder() : FTable(size_t(1) << kHashBits, 0) { FTaken.reserve(size_t(1) << kMaxCodeBits); }

void TLZWEncoder::Encode(TGIFStream &stream, const uint8_t *pixels, int width, int height, bool interlaced,
                         int bitsPerPixel, int colorCount) {
  const bool none = pixels == nullptr || width <= 0 || height <= 0;
  const size_t count = none ? 0 : size_t(width) * size_t(height);
  if (count > 0) {
    const uint8_t highest = *std::max_element(pixels, pixels + count);
    if (int(highest) >= colorCount) throw Exception("Color not in color table");
  }

  const int minCodeSize = std::max(bitsPerPixel, 2);
  // At most a code per pixel, a clear code per 3837 codes and three more,
  // each of 12 bits at most: two bytes a code leave room for the 4-byte
  // stores.
  FPacked.resize((count + count / 2048 + 8) * 2);
  uint8_t *out = FPacked.data();
  uint64_t buffer = 0;
  int bits = 0;

  const uint32_t clearCode = 1u << minCodeSize, endCode = clearCode + 1;
  uint32_t nextCode = clearCode + 2;
  int codeBits = minCodeSize + 1;
  uint32_t limit = (1u << codeBits) - 1;
  // Puts `width` bits of `code`, least significant bit first, into the
  // buffer, and 32 bits at a time out of it: the 4 bytes are stored every
  // time and kept once complete, which saves a branch.
  auto put = [&](uint32_t code, int width) {
    buffer |= uint64_t(code) << bits;
    bits += width;
    const uint32_t word = uint32_t(buffer);
    std::memcpy(out, &word, 4);
    const int full = bits >= 32 ? 32 : 0;
    out += full / 8;
    buffer >>= full;
    bits -= full;
  };
  // The width grows after a code once the next free code no longer fits;
  // this runs before the new string is entered, so the decoder, one entry
  // behind, widens at the same code.
  auto widen = [&] {
    if (nextCode <= limit) return;
    ++codeBits;
    limit = codeBits == kMaxCodeBits ? 4096 : (1u << codeBits) - 1;
  };
  auto clear = [&] {
    put(clearCode, codeBits);
    codeBits = minCodeSize + 1;
    limit = (1u << codeBits) - 1;
  };
  uint32_t *const table = FTable.data();
  const uint32_t mask = (1u << kHashBits) - 1;
  // Empties the slots the strings took, far fewer than the whole table.
  auto restart = [&] {
    for (const uint32_t slot : FTaken) table[slot] = 0;
    FTaken.clear();
    nextCode = clearCode + 2;
  };

  if (count > 0) {
    restart();
    clear();
    // The pixels in the order they are coded: rows one after the other, as
    // stored unless interlaced.
    std::vector<uint8_t> reordered;
    const uint8_t *p = pixels;
    if (interlaced) {
      reordered.resize(count);
      const std::vector<int> rows = InterlacedRowOrder(height);
      for (size_t r = 0; r < rows.size(); ++r)
        std::copy_n(pixels + size_t(rows[r]) * size_t(width), size_t(width), reordered.data() + r * size_t(width));
      p = reordered.data();
    }
    const uint8_t *const end = p + count;
    uint32_t prefix = *p++, hash = ExtendHash(0, prefix);
    for (; p != end; ++p) {
      const uint32_t pixel = *p;
      const uint32_t key = prefix << 8 | pixel;
      hash = ExtendHash(hash, pixel);
      uint32_t slot = hash >> (32 - kHashBits), entry = table[slot];
      if (entry >> 12 != key && entry != 0) [[unlikely]] {
        do
          slot = (slot + 1) & mask;
        while ((entry = table[slot]) != 0 && entry >> 12 != key);
      }
      if (entry != 0) {
        prefix = entry & 0xFFF;
        continue;
      }
      // Not in the dictionary: out goes the string so far, and the new one
      // is entered where the search stopped.
      put(prefix, codeBits);
      widen();
      prefix = pixel;
      hash = ExtendHash(0, pixel);
      if (nextCode >= kLastFreeCode) [[unlikely]] {
        clear();
        restart();
        continue;
      }
      table[slot] = key << 12 | nextCode++;
      FTaken.push_back(slot);
    }
    put(prefix, codeBits);
    widen();
  }
  put(endCode, codeBits);
  for (; bits > 0; bits -= 8, buffer >>= 8) *out++ = uint8_t(buffer);

  stream.WriteByte(uint8_t(minCodeSize));
  TGIFWriter writer(stream);
  writer.Write(FPacked.data(), size_t(out - FPacked.data()));
  writer.Finish();
}

namespace {

Exception Corrupt() { return Exception("Corrupt image data"); }

// The codes of an image data block: the sub-blocks joined, with room for
// a 64-bit read past the end, and where each sub-block's bytes start.
struct TCodeBytes {
  int MinCodeSize = 0;
  std::vector<uint8_t> Data;
  size_t Bytes = 0;
  std::vector<std::pair<size_t, size_t>> Blocks; // (offset in the block, size)
};

TCodeBytes JoinSubBlocks(const std::vector<uint8_t> &block) {
  if (block.empty() || block[0] < 2 || block[0] > 8) throw Corrupt();
  TCodeBytes codes;
  codes.MinCodeSize = block[0];
  codes.Data.reserve(block.size() + 8);
  size_t at = 1;
  for (;;) {
    if (at >= block.size()) throw Corrupt();
    const size_t size = block[at++];
    if (size == 0) break;
    if (at + size > block.size()) throw Corrupt();
    codes.Blocks.emplace_back(at, size);
    codes.Data.insert(codes.Data.end(), block.begin() + long(at), block.begin() + long(at + size));
    at += size;
  }
  codes.Bytes = codes.Data.size();
  codes.Data.resize(codes.Bytes + 8, 0);
  return codes;
}

// Reads the codes up to the end code with the widths the encoder wrote
// them in, and calls visit(code, bit, width, fresh, nextCode) for each code
// of pixels: `fresh` for the first after a clear code, which enters no
// string; otherwise the string of nextCode (when below 4096) is entered by
// this code. Codes that no encoder could have written fail.
template <class Visit> void WalkCodes(const TCodeBytes &codes, Visit &&visit) {
  const uint32_t clearCode = 1u << codes.MinCodeSize, endCode = clearCode + 1;
  uint32_t nextCode = clearCode + 2, codeBits = uint32_t(codes.MinCodeSize) + 1;
  bool fresh = true;
  size_t bit = 0;
  for (;;) {
    if (bit + codeBits > codes.Bytes * 8) throw Corrupt();
    uint64_t word;
    std::memcpy(&word, codes.Data.data() + bit / 8, 8);
    const uint32_t code = uint32_t(word >> (bit % 8)) & ((1u << codeBits) - 1);
    const size_t at = bit;
    bit += codeBits;
    if (code == clearCode) {
      nextCode = clearCode + 2;
      codeBits = uint32_t(codes.MinCodeSize) + 1;
      fresh = true;
      continue;
    }
    if (code == endCode) return;
    if (fresh ? code >= clearCode : code > nextCode || (code == nextCode && nextCode >= 4096)) throw Corrupt();
    visit(code, at, codeBits, fresh, nextCode);
    if (!fresh && nextCode < 4096) {
      ++nextCode;
      if (nextCode == (1u << codeBits) && codeBits < 12) ++codeBits;
    }
    fresh = false;
  }
}

} // namespace

std::vector<uint8_t> DecodeImageData(const std::vector<uint8_t> &block, int width, int height) {
  const TCodeBytes codes = JoinSubBlocks(block);
  const size_t count = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
  std::vector<uint8_t> pixels(count);
  uint8_t *out = pixels.data(), *const end = out + count;
  const uint32_t clearCode = 1u << codes.MinCodeSize;
  // Each code's string: the code before it, its last pixel, its first
  // pixel and its length. Strings are written from their end backwards.
  uint16_t prefix[4096], length[4096];
  uint8_t suffix[4096], first[4096];
  for (uint32_t c = 0; c < clearCode; ++c) {
    suffix[c] = first[c] = uint8_t(c);
    length[c] = 1;
  }
  uint32_t previous = 0;
  WalkCodes(codes, [&](uint32_t code, size_t, uint32_t, bool fresh, uint32_t nextCode) {
    // The string of a code not yet entered is the previous string and its
    // own first pixel.
    if (!fresh && nextCode < 4096) {
      prefix[nextCode] = uint16_t(previous);
      suffix[nextCode] = code == nextCode ? first[previous] : first[code];
      first[nextCode] = first[previous];
      length[nextCode] = uint16_t(length[previous] + 1);
    }
    const size_t size = length[code];
    if (size > size_t(end - out)) throw Corrupt();
    uint32_t c = code;
    for (uint8_t *p = out + size - 1; p > out; --p, c = prefix[c]) *p = suffix[c];
    *out = uint8_t(c);
    out += size;
    previous = code;
  });
  if (out != end) throw Corrupt();
  return pixels;
}

std::vector<uint8_t> RelabelImageData(const std::vector<uint8_t> &block, const std::array<uint8_t, 256> &map,
                                      int colorCount) {
  TCodeBytes codes = JoinSubBlocks(block);
  const uint32_t clearCode = 1u << codes.MinCodeSize;
  const uint32_t limit = std::min(uint32_t(std::max(colorCount, 0)), clearCode);
  uint8_t *const data = codes.Data.data();
  WalkCodes(codes, [&](uint32_t code, size_t bit, uint32_t width, bool, uint32_t) {
    if (code >= clearCode) return;
    const uint32_t value = map[code];
    if (value >= limit) throw Exception("Color not in color table");
    // The new value in the old one's bits.
    uint64_t word;
    std::memcpy(&word, data + bit / 8, 8);
    const unsigned shift = unsigned(bit % 8);
    word = (word & ~(((uint64_t(1) << width) - 1) << shift)) | uint64_t(value) << shift;
    std::memcpy(data + bit / 8, &word, 8);
  });
  std::vector<uint8_t> relabelled = block;
  size_t from = 0;
  for (const auto &[at, size] : codes.Blocks) {
    std::copy_n(data + from, size, relabelled.begin() + long(at));
    from += size;
  }
  return relabelled;
}
