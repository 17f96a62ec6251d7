// The LZW coding of image data: the dictionary's limits, reuse of an
// encoder, interlaced rows, checked through the independent reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>

#include "gif/GIFImage.h"
#include "gif/GIFLZW.h"
#include "gif/GIFStream.h"
#include "platform/Exception.h"
#include "tests/gif/GifTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(GIFLZW, FullDictionaryIsClearedInsteadOfTakingCode4095) {
  TGIFImage gif;
  Bytes pixels(200 * 100);
  std::mt19937 random(7);
  for (uint8_t &p : pixels) p = uint8_t(random() % 256);
  AddIndexedFrame(gif, 0, 0, 200, 100, pixels, Ramp(256));
  const TDecodedGIF decoded = DecodeGIF(SaveToBytes(gif));
  ASSERT_EQ(decoded.Frames.size(), 1u);
  const TDecodedFrame &frame = decoded.Frames[0];
  EXPECT_EQ(frame.Pixels, pixels);
  int clears = 0, widest = 0;
  for (size_t i = 0; i < frame.Codes.size(); ++i) {
    const TDecodedCode &code = frame.Codes[i];
    widest = std::max(widest, code.Bits);
    EXPECT_LT(code.Code, 4095) << "at code " << i;
    if (code.Code != 256 || i == 0) continue;
    ++clears;
    // The decoder, one entry behind the encoder, has just entered 4094.
    EXPECT_EQ(code.NextFree, 4095) << "clear at code " << i;
    EXPECT_EQ(code.Bits, 12);
    // After a clear the codes are 9 bits wide again.
    ASSERT_LT(i + 1, frame.Codes.size());
    EXPECT_EQ(frame.Codes[i + 1].Bits, 9);
  }
  EXPECT_GE(clears, 3);
  EXPECT_EQ(widest, 12);
}

// An encoder keeps its dictionary's memory from picture to picture; nothing
// of one picture's strings may reach the next one's codes.
TEST(GIFLZW, AnEncoderUsedAgainWritesWhatAFreshOneWrites) {
  std::mt19937 random(11);
  const auto picture = [&](int colors) {
    Bytes pixels(120 * 90);
    for (uint8_t &p : pixels) p = uint8_t(random() % unsigned(colors));
    return pixels;
  };
  const auto encode = [](TLZWEncoder &encoder, const Bytes &pixels) {
    TGIFMemoryStream stream;
    encoder.Encode(stream, pixels.data(), 120, 90, false, 8, 256);
    return stream.Bytes();
  };
  // Full dictionaries, then few colours, whose strings are many and long.
  const std::vector<Bytes> pictures = {picture(256), picture(4), picture(256), picture(3)};
  TLZWEncoder reused;
  for (size_t i = 0; i < pictures.size(); ++i) {
    TLZWEncoder fresh;
    EXPECT_EQ(encode(reused, pictures[i]), encode(fresh, pictures[i])) << "picture " << i;
  }
}

TEST(GIFLZW, InterlacedFramesAreStoredInPassOrder) {
  TGIFImage gif;
  Bytes pixels(5 * 11);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i / 5); // one value a row
  AddIndexedFrame(gif, 0, 0, 5, 11, pixels, Ramp(16)).SetInterlaced(true);
  const TDecodedGIF decoded = DecodeGIF(SaveToBytes(gif));
  ASSERT_EQ(decoded.Frames.size(), 1u);
  EXPECT_TRUE(decoded.Frames[0].Interlaced);
  // The reader puts the rows back; stored order was 0 8 4 2 6 10 1 3 5 7 9.
  EXPECT_EQ(decoded.Frames[0].Pixels, pixels);
}

// Relabelling a coded block must give the very bytes the encoder writes for
// the relabelled pixels: pictures whose dictionary fills and restarts, long
// runs of one index, few colours with a small minimum code size; maps that
// permute, that shift every index by one, that swap the first and last.
TEST(GIFLZW, RelabelledCodesAreTheCodesOfTheRelabelledPixels) {
  std::mt19937 random(5);
  struct Case {
    const char *name;
    int bits, colors;
    std::function<uint8_t(size_t)> pixel;
  };
  const Case cases[] = {
      {"busy", 8, 256, [&](size_t) { return uint8_t(random() % 256); }},
      {"runs of index 0", 8, 256, [&](size_t i) { return uint8_t(i % 997 < 900 ? 0 : random() % 256); }},
      {"a few colours", 2, 4, [&](size_t i) { return uint8_t((i / 7 + random() % 2) % 3); }},
      {"one colour", 8, 256, [](size_t) { return uint8_t(0); }},
  };
  for (const Case &c : cases) {
    Bytes pixels(150 * 101);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = c.pixel(i);
    std::array<uint8_t, 256> permuted, shifted, moved;
    for (size_t i = 0; i < 256; ++i) permuted[i] = uint8_t(i);
    std::shuffle(permuted.begin(), permuted.begin() + c.colors, random);
    for (size_t i = 0; i < 256; ++i) shifted[i] = uint8_t((i + 1) % size_t(c.colors));
    moved = permuted;
    std::swap(moved[0], moved[size_t(c.colors - 1)]);
    for (const std::array<uint8_t, 256> *map : {&permuted, &shifted, &moved}) {
      SCOPED_TRACE(c.name);
      TGIFMemoryStream coded, expected;
      TLZWEncoder().Encode(coded, pixels.data(), 150, 101, false, c.bits, c.colors);
      Bytes relabelledPixels = pixels;
      for (uint8_t &p : relabelledPixels) p = (*map)[p];
      TLZWEncoder().Encode(expected, relabelledPixels.data(), 150, 101, false, c.bits, c.colors);
      EXPECT_EQ(RelabelImageData(coded.Bytes(), *map, c.colors), expected.Bytes());
    }
  }
}

TEST(GIFLZW, RelabellingRefusesWhatItCannotWrite) {
  const Bytes pixels = {0, 1, 2, 1, 0, 3};
  TGIFMemoryStream coded;
  TLZWEncoder().Encode(coded, pixels.data(), 3, 2, false, 2, 4);
  std::array<uint8_t, 256> map{};
  for (size_t i = 0; i < 256; ++i) map[i] = uint8_t(i);
  map[3] = 4; // past the table of four colours
  EXPECT_THROW(RelabelImageData(coded.Bytes(), map, 4), Exception);
  map[3] = 3;
  EXPECT_EQ(RelabelImageData(coded.Bytes(), map, 4), coded.Bytes());
  Bytes cut = coded.Bytes();
  cut.resize(cut.size() - 2);
  EXPECT_THROW(RelabelImageData(cut, map, 4), Exception);
}

} // namespace
