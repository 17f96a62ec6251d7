#pragma once
// LZW coding of GIF image data: the encoder that writes a frame's image data
// block (minimum code size, codes packed least significant bit first, cut
// into sub-blocks by TGIFWriter), the decoder that reads one back, and the
// relabelling of a coded block's colour indices without coding it again.
// An encoder object codes any number of frames, one at a time, keeping its
// dictionary's memory from one to the next.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class TGIFStream;

class TLZWEncoder {
public:
  TLZWEncoder();

  // Writes one image data block for width x height pixels (rows top to
  // bottom; written in interlace order when asked): the minimum code size
  // (bitsPerPixel, at least 2), the codes in sub-blocks, the terminator.
  // A pixel not below colorCount fails with "Color not in color table"
  // before anything is written.
  void Encode(TGIFStream &stream, const uint8_t *pixels, int width, int height, bool interlaced,
              int bitsPerPixel, int colorCount);

private:
  // The dictionary: an open-addressed hash table of (prefix code * 256 +
  // pixel) << 12 | code, 0 for a free slot (no string has code 0), emptied
  // at every clear code. It holds at most 4096 - 258 strings in 32768 slots,
  // so most look-ups end at their first slot. A string's first slot comes
  // from a hash of its pixels, not of its prefix's code, so no look-up's
  // address waits for the answer of the one before it.
  static constexpr int kHashBits = 15;
  std::vector<uint32_t> FTable;
  // The slots taken since the last clear.
  std::vector<uint32_t> FTaken;
  // The codes packed into bytes, before they are cut into sub-blocks.
  std::vector<uint8_t> FPacked;
};

// Reads back one image data block as TLZWEncoder writes it (minimum code
// size, sub-blocks, terminator) into width * height indices in stored row
// order. Data that do not make such a block fail with "Corrupt image data".
std::vector<uint8_t> DecodeImageData(const std::vector<uint8_t> &block, int width, int height);

// The image data block TLZWEncoder writes for the same pixels with every
// index p replaced by map[p], made from the block without decoding it.
// Only for a map that gives the indices in the block distinct values: LZW
// then builds the same strings in the same order, so only the codes of
// single pixels change, each keeping its width. A value not below
// colorCount (or the clear code) fails with "Color not in color table".
// Data that do not make a block fail with "Corrupt image data".
std::vector<uint8_t> RelabelImageData(const std::vector<uint8_t> &block, const std::array<uint8_t, 256> &map,
                                      int colorCount);

// Rows in the order an interlaced picture is stored: every 8th row from 0,
// every 8th from 4, every 4th from 2, every 2nd from 1.
std::vector<int> InterlacedRowOrder(int height);
