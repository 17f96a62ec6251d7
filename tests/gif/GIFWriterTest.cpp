// The bytes of written GIFs, where the format and the writer's choices fix
// them, checked against hand-worked values and the independent reader.
#include <gtest/gtest.h>

#include <filesystem>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFStream.h"
#include "platform/BitmapFile.h"
#include "platform/Exception.h"
#include "tests/gif/GifTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the parts in the order given, so each expected file can be written as its sections.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Gives the characters of the string, without a terminating zero.
Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

TEST(GIFWriter, OnePixelFrameOfTheWindowIsWrittenByteForByte) {
  // The window's path: mode 8 reduction of a 24-bit picture, loop block on
  // the first frame.
  TGIFImage gif;
  TBitmap picture(1, 1);
  picture.SetPixel(0, 0, RGBColor(10, 200, 30));
  AppendLikeTheWindow(gif, picture);

  // The first 20 entries are a fixed palette. The picture's only colour follows at index 20, which
  // is why the compressed codes contain 20.
  Bytes table = {0, 0, 0, 128, 0, 0, 0, 128, 0, 128, 128, 0, 0, 0, 128, 128, 0, 128, 0, 128, 128,
                 192, 192, 192, 192, 220, 192, 166, 202, 240, 255, 251, 240, 160, 160, 164, 128, 128, 128,
                 255, 0, 0, 0, 255, 0, 255, 255, 0, 0, 0, 255, 255, 0, 255, 0, 255, 255, 255, 255, 255,
                 10, 200, 30};
  // The table is padded with black to 256 entries of 3 bytes each.
  table.resize(768, 0);
  // The layout is the introducer, the label, a length of 11 and the 11 identifier bytes. It is
  // followed by one 3-byte sub-block (0x01, then a loop count of 0 in little endian) and the
  // terminator: 3 + 11 + 5 = 19 bytes.
  const Bytes loopBlock = Concat({{0x21, 0xFF, 0x0B}, Text("NETSCAPE2.0"), {0x03, 0x01, 0x00, 0x00, 0x00}});
  ASSERT_EQ(loopBlock.size(), 19u);
  // Codes 256, 20, 257 in 9 bits each, least significant bit first.
  const Bytes expected = Concat({Text("GIF89a"), {1, 0, 1, 0, 0x77, 0, 0}, loopBlock,
                                 {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x87}, table,
                                 {0x08, 0x04, 0x00, 0x29, 0x04, 0x04, 0x00}, {0x3B}});
  // The expected screen packed byte 0x77 means no global table and 8-bit resolution. The image
  // packed byte 0x87 means a local table of 2^(7+1) = 256 entries. Codes 256, 20 and 257 at 9 bits
  // each fill 27 bits: 256 sets bit 8 (0x01 in byte 1), 20 sets bits 11 and 13 (0x08 and 0x20 in
  // byte 1), and 257 sets bits 18 and 26. That gives 00 29 04 04.
  const Bytes written = SaveToBytes(gif);
  EXPECT_EQ(written, expected) << Hex(written, 0, 40) << " ... " << Hex(written, written.size() - 10);
}

// With only two colours, the code size stays 2. Tracing 4, 0, 1, 5 at 3 bits each: bit 2 and bit 6
// give 0x44, then bits 9 and 11 give 0x0A. The image packed byte 0x80 means a local table of 2
// entries. With no extension and no sorted map, the signature is GIF87a.
TEST(GIFWriter, TwoColorMapStillUsesMinimumCodeSizeTwo) {
  TGIFImage gif;
  AddIndexedFrame(gif, 0, 0, 2, 1, {0, 1}, {{255, 0, 0}, {0, 0, 255}});
  // Codes clear 4, 0, 1, end 5 in 3 bits.
  const Bytes expected = Concat({Text("GIF87a"), {2, 0, 1, 0, 0x77, 0, 0}, {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0x80},
                                 {255, 0, 0, 0, 0, 255}, {0x02, 0x02, 0x44, 0x0A, 0x00}, {0x3B}});
  EXPECT_EQ(SaveToBytes(gif), expected) << Hex(SaveToBytes(gif));
}

// The screen packed byte 0x91 is the global flag, a resolution of 1 and a size of 1, so 4 entries.
// For pixel 2, the codes 4, 2, 5 set bits 2, 4, 6 and 8, giving 0x54 and 0x01. For pixel 0, they
// give 0x44 and 0x01. The image packed byte 0x00 means no local table.
TEST(GIFWriter, FramesOnTheGlobalMapWriteNoLocalTables) {
  TGIFImage gif;
  gif.Header().ColorMap().Assign({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  for (uint8_t pixel : {2, 0}) AddIndexedFrame(gif, 0, 0, 1, 1, {pixel}, {});
  // Three colours take a table of four; codes 4, pixel, 5 in 3 bits.
  const Bytes expected = Concat({Text("GIF87a"), {1, 0, 1, 0, 0x91, 0, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0},
                                 {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x00}, {0x02, 0x02, 0x54, 0x01, 0x00},
                                 {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x00}, {0x02, 0x02, 0x44, 0x01, 0x00}, {0x3B}});
  EXPECT_EQ(SaveToBytes(gif), expected) << Hex(SaveToBytes(gif));
}

TEST(GIFWriter, PackedFieldsFollowTheColorMaps) {
  struct Case {
    int globalColors;
    bool globalSorted;
    int localColors;
    bool localSorted, interlaced;
    uint8_t screenPacked, imagePacked;
  };
  // In these cases the resolution field always equals the size field of the global table, and both
  // are 7 without one. A sorted flag adds 0x08 on the screen and 0x20 on the image, and
  // interlacing adds 0x40. For example, 5 local colours, interlaced, give 0x80 | 0x40 | 2 = 0xC2,
  // which means 8 entries.
  const Case cases[] = {
      {0, false, 256, false, false, 0x77, 0x87}, {0, false, 256, true, false, 0x77, 0xA7},
      {256, true, 0, false, false, 0xFF, 0x00},  {2, true, 0, false, false, 0x88, 0x00},
      {3, false, 5, false, true, 0x91, 0xC2},    {0, false, 1, false, false, 0x77, 0x80},
  };
  for (const Case &c : cases) {
    TGIFImage gif;
    gif.Header().ColorMap().Assign(Ramp(c.globalColors));
    gif.Header().ColorMap().SetSorted(c.globalSorted);
    TGIFFrame &frame = gif.AddFrame();
    frame.SetBounds(0, 0, 3, 9);
    frame.LocalColorMap().Assign(Ramp(c.localColors));
    frame.LocalColorMap().SetSorted(c.localSorted);
    frame.SetInterlaced(c.interlaced);
    const Bytes bytes = SaveToBytes(gif);
    const TDecodedGIF decoded = DecodeGIF(bytes);
    SCOPED_TRACE(testing::Message() << "global " << c.globalColors << " local " << c.localColors);
    EXPECT_EQ(decoded.Packed, c.screenPacked);
    ASSERT_EQ(decoded.Frames.size(), 1u);
    EXPECT_EQ(decoded.Frames[0].Packed, c.imagePacked);
    // Tables are padded to a power of two with black.
    const size_t globalEntries = c.globalColors ? size_t(1) << ((c.screenPacked & 7) + 1) : 0;
    EXPECT_EQ(decoded.GlobalTable.size(), globalEntries);
    for (size_t i = size_t(c.globalColors); i < globalEntries; ++i) EXPECT_EQ(decoded.GlobalTable[i], TGIFColor{});
    EXPECT_EQ(decoded.Frames[0].Pixels, frame.Data());
    // Either sorted map alone moves the signature to GIF89a.
    EXPECT_EQ(decoded.Signature, c.globalSorted || c.localSorted ? "GIF89a" : "GIF87a");
  }
}

TEST(GIFWriter, CompressedDataAreCutIntoBlocksOf255) {
  // n distinct pixels with no pair repeated give clear, n codes and end, all
  // 9 bits wide: ceil(9 (n + 2) / 8) data bytes.
  struct Case {
    int pixels;
    std::vector<int> blocks;
  };
  // Applying ceil(9(n + 2) / 8): 223 pixels give 254 bytes, one block; 224 give 255, still one
  // block; 225 give 256, split into 255 and 1; a single pixel gives 4.
  for (const Case &c : {Case{223, {254}}, Case{224, {255}}, Case{225, {255, 1}}, Case{1, {4}}}) {
    TGIFImage gif;
    Bytes pixels(size_t(c.pixels));
    for (int i = 0; i < c.pixels; ++i) pixels[size_t(i)] = uint8_t(i);
    AddIndexedFrame(gif, 0, 0, c.pixels, 1, pixels, Ramp(256));
    const Bytes bytes = SaveToBytes(gif);
    const TDecodedGIF decoded = DecodeGIF(bytes);
    ASSERT_EQ(decoded.Frames.size(), 1u);
    EXPECT_EQ(decoded.Frames[0].SubBlockSizes, c.blocks) << c.pixels;
    EXPECT_EQ(decoded.Frames[0].Pixels, pixels);
    // The data end with exactly one zero block, then the trailer.
    ASSERT_GE(bytes.size(), 3u);
    // The last data byte is not zero, so the single zero block comes just before the 0x3B trailer.
    EXPECT_NE(bytes[bytes.size() - 3], 0) << c.pixels;
    EXPECT_EQ(bytes[bytes.size() - 2], 0);
    EXPECT_EQ(bytes.back(), 0x3B);
  }
}

TEST(GIFWriter, ExtensionsAreWrittenInOrderBeforeTheirImage) {
  TGIFImage gif;
  TGIFFrame &frame = AddIndexedFrame(gif, 0, 0, 1, 1, {1}, {{0, 0, 0}, {9, 9, 9}});
  TGIFGraphicControlExtension &control = frame.AddExtension<TGIFGraphicControlExtension>();
  control.SetDisposal(TDisposalMethod::dmBackground);
  control.SetTransparent(true);
  control.SetTransparentColorIndex(1);
  control.SetDelay(0x0102);
  TGIFAppExtNSLoop &loop = frame.AddExtension<TGIFAppExtNSLoop>();
  loop.SetLoops(3);
  loop.SetBufferSize(0x04030201);
  frame.AddExtension<TGIFCommentExtension>().SetText(std::string(300, 'c'));
  TGIFUnknownAppExtension &app = frame.AddExtension<TGIFUnknownAppExtension>();
  app.SetIdentifier("ABCDEFGH", "xyz");
  app.SetData({1, 2, 3});

  // The control block's packed byte 0x09 is disposal 2 shifted left by 2, plus the transparency
  // flag. The delay 0x0102 and the buffer size 0x04030201 are stored low byte first. The
  // 300-character comment is split into sub-blocks of 255 and 45. The unknown application block is
  // written as an 8-byte identifier plus a 3-byte code.
  const Bytes expected = Concat({
      {0x21, 0xF9, 0x04, 0x09, 0x02, 0x01, 0x01, 0x00},
      {0x21, 0xFF, 0x0B}, Text("NETSCAPE2.0"), {0x03, 0x01, 0x03, 0x00, 0x05, 0x02, 0x01, 0x02, 0x03, 0x04, 0x00},
      {0x21, 0xFE, 0xFF}, Text(std::string(255, 'c')), {45}, Text(std::string(45, 'c')), {0x00},
      {0x21, 0xFF, 0x0B}, Text("ABCDEFGHxyz"), {0x03, 1, 2, 3, 0x00},
      {0x2C},
  });
  const Bytes bytes = SaveToBytes(gif);
  // The check skips 13 bytes: the 6-byte signature and the 7-byte screen descriptor. There is no
  // global table to skip, since the frame carries its own.
  const Bytes afterHeader(bytes.begin() + 13, bytes.begin() + 13 + long(expected.size()));
  EXPECT_EQ(afterHeader, expected) << Hex(afterHeader, 0, 80);
  // Having extensions is enough to make the signature GIF89a.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
}

// A frame with no pixels still writes its loop block, which the reader counts before the one real
// image.
TEST(GIFWriter, EmptyFrameWritesItsExtensionsOnly) {
  TGIFImage gif;
  gif.AddFrame().AddExtension<TGIFAppExtNSLoop>();
  AddIndexedFrame(gif, 0, 0, 1, 1, {0}, {{5, 5, 5}});
  const TDecodedGIF decoded = DecodeGIF(SaveToBytes(gif));
  ASSERT_EQ(decoded.Frames.size(), 1u);
  EXPECT_EQ(decoded.LoopBlocks, 1);
  EXPECT_EQ(decoded.Frames[0].ExtensionsBefore, 1);
}

TEST(GIFWriter, RefusesWhatCannotBeWritten) {
  TGIFImage empty;
  TGIFMemoryStream stream;
  try {
    empty.SaveToStream(stream);
    FAIL() << "saved an image without frames";
  } catch (const Exception &e) {
    EXPECT_STREQ(e.what(), "Cannot save empty GIF");
  }

  // A pixel beyond the frame's own colours, on a local and on the global map.
  TGIFImage local;
  // Both images are padded to a table of four, yet index 3 is refused. The check is against the
  // colours given, not the padded table size.
  AddIndexedFrame(local, 0, 0, 2, 1, {0, 2}, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}});
  local.Images()[0].Data()[1] = 3;
  TGIFImage global;
  global.Header().ColorMap().Assign({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}});
  AddIndexedFrame(global, 0, 0, 2, 1, {0, 3}, {});
  for (TGIFImage *image : {&local, &global}) {
    TGIFMemoryStream out;
    try {
      image->SaveToStream(out);
      FAIL() << "wrote a pixel outside the colour table";
    } catch (const Exception &e) {
      EXPECT_STREQ(e.what(), "Color not in color table");
    }
  }
}

// A successful save produces a file identical to the stream bytes.
TEST(GIFWriter, SaveToFileWritesTheStreamOrNothing) {
  TTempFolder folder;
  TGIFImage gif;
  AddIndexedFrame(gif, 0, 0, 2, 2, {0, 1, 1, 0}, {{0, 0, 0}, {255, 255, 255}});
  const std::string path = folder / "out.gif";
  gif.SaveToFile(path);
  EXPECT_EQ(ReadWholeFile(path), SaveToBytes(gif));

  // A failure half way leaves the earlier file untouched and no stray file.
  AddIndexedFrame(gif, 0, 0, 1, 1, {7}, {{0, 0, 0}});
  // The added frame uses index 7 with only one colour, so saving it throws.
  EXPECT_THROW(gif.SaveToFile(path), Exception);
  gif.Images().Delete(1);
  EXPECT_EQ(ReadWholeFile(path), SaveToBytes(gif));
  // The folder holds only out.gif, so the failed save left no partial file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
  EXPECT_THROW(gif.SaveToFile(folder / "missing/out.gif"), Exception);
}

} // namespace
