// Byte identity of whole GIF files: GIFs built from fixed generated pictures
// through every colour reduction mode, dither mode and optimisation option
// the model offers (plus transparent frames, disposal 2 and 3 and frames the
// optimiser removes), written as the model saves itself and as the
// conversion saves its copy, must keep the exact bytes they had when these
// hashes were taken. Any change of palette, index, tie, optimisation or
// packaging shows here.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFStream.h"
#include "platform/Bitmap.h"
#include "tests/gif/GifTestSupport.h"

namespace {

uint8_t Clamp(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Camera-like: gradients, noise, a disc and a box that move with the frame.
TBitmap Footage(int width, int height, int number, TPixelFormat format = TPixelFormat::pf24bit) {
  TBitmap picture(width, height, format);
  TTestRandom random(uint32_t(number) + 7);
  const int cx = (number * 5) % width, cy = height / 3 + (number * 2) % (height / 3 + 1);
  const int radius = height / 5 + 1;
  const int bx = (number * 3) % width, by = (height * 2) / 3;
  const int step = format == TPixelFormat::pf32bit ? 4 : 3;
  for (int y = 0; y < height; ++y) {
    uint8_t *row = picture.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      int r = 30 + x * 180 / width, g = 50 + y * 160 / height, b = 200 - (x + y) * 120 / (width + height);
      const int dx = x - cx, dy = y - cy;
      if (dx * dx + dy * dy < radius * radius) {
        r = 230 - 2 * dy;
        g = 140 + dx;
        b = 60;
      } else if (x >= bx && x < bx + width / 6 + 1 && y >= by && y < by + height / 6 + 1) {
        r = 20;
        g = 90 + number % 40;
        b = 240;
      }
      uint8_t *p = row + step * x;
      p[2] = Clamp(r + random.Next(25) - 12);
      p[1] = Clamp(g + random.Next(25) - 12);
      p[0] = Clamp(b + random.Next(25) - 12);
      if (step == 4) p[3] = uint8_t(random.Next(256));
    }
  }
  return picture;
}

// Flat tiles of a few colours and a box that moves. The first three
// pictures are equal, so that merge and crop remove the second and third;
// later every fourth repeats the one before.
TBitmap Cartoon(int width, int height, int number) {
  const int moved = number < 3 ? 0 : number - 2 - number / 4;
  TBitmap picture(width, height);
  static const TColor tiles[] = {RGBColor(250, 250, 240), RGBColor(30, 120, 200), RGBColor(200, 60, 40),
                                 RGBColor(40, 160, 70), RGBColor(90, 90, 90)};
  for (int y = 0; y < height; y += 6)
    for (int x = 0; x < width; x += 6) picture.FillRect({x, y, x + 6, y + 6}, tiles[size_t((x / 6 + 2 * (y / 6)) % 5)]);
  const int x = (moved * 4) % (width - 8), y = (moved * 3) % (height - 6);
  picture.FillRect({x, y, x + 8, y + 6}, RGBColor(255, 220, 0));
  return picture;
}

struct TGoldenCase {
  const char *Name;
  TColorReduction Mode;
  TDitherMode Dither;
  int Bits;
  bool OptimizeColorMap, OptimizeFrames;
  int Frames;
  std::function<void(TGIFImage &gif, int number)> Append;
  // What the optimisation left: frames, and how many of them are
  // transparent (shows which cases remove frames or make them see-through).
  int FramesAfter, TransparentAfter;
  uint64_t SavedHash, CopyHash;
};

uint64_t Fnv1a(const std::vector<uint8_t> &bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3ull;
  return hash;
}

void AddPicture(TGIFImage &gif, const TBitmap &picture) {
  gif.Add(picture);
  if (gif.FrameCount() == 1) gif.Images()[0].AddExtension<TGIFAppExtNSLoop>().SetLoops(0);
}

auto FootageOf(int width, int height, TPixelFormat format = TPixelFormat::pf24bit) {
  return [=](TGIFImage &gif, int number) { AddPicture(gif, Footage(width, height, number, format)); };
}

auto CartoonOf(int width, int height) {
  return [=](TGIFImage &gif, int number) { AddPicture(gif, Cartoon(width, height, number)); };
}

// Cartoon pictures with graphic control extensions: some transparent (their
// index 3 turns see-through), some restored to the background or to the
// previous picture, some with a delay.
void CartoonWithControls(TGIFImage &gif, int number) {
  AddPicture(gif, Cartoon(30, 20, number));
  TGIFFrame &frame = gif.Images()[gif.FrameCount() - 1];
  if (number % 4 == 1) {
    TGIFGraphicControlExtension &control = frame.EnsureGraphicControlExtension();
    control.SetTransparent(true);
    control.SetTransparentColorIndex(3);
  }
  if (number % 5 == 2) frame.EnsureGraphicControlExtension().SetDisposal(TDisposalMethod::dmBackground);
  if (number % 5 == 3) frame.EnsureGraphicControlExtension().SetDisposal(TDisposalMethod::dmPrevious);
  if (number % 3 == 0) frame.EnsureGraphicControlExtension().SetDelay(uint16_t(number));
}

// Small indexed frames with a few local colours at moving places, some
// transparent, some restored, some with an empty local map (on a global map
// set up by the first frame).
void IndexedWithControls(TGIFImage &gif, int number) {
  TTestRandom random(uint32_t(number) * 31 + 5);
  if (number == 0) gif.Header().ColorMap().Assign({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {10, 20, 30}, {90, 90, 90}});
  const int left = number % 3, top = number % 2, width = 9 + number % 4, height = 7 + number % 3;
  std::vector<uint8_t> pixels(size_t(width * height));
  const bool global = number % 3 == 2;
  const int colors = global ? 5 : 6;
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i % 7 < 5 ? (i / 11) % 3 : random.Next(colors));
  std::vector<TGIFColor> map;
  if (!global) map = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {1, 2, 3}, {90, 90, 90}, {200, 200, 10}};
  TGIFFrame &frame = AddIndexedFrame(gif, left, top, width, height, pixels, map);
  if (number == 0) frame.AddExtension<TGIFAppExtNSLoop>().SetLoops(0);
  if (number % 2 == 1) {
    TGIFGraphicControlExtension &control = frame.EnsureGraphicControlExtension();
    control.SetTransparent(true);
    control.SetTransparentColorIndex(uint8_t(global ? 4 : 3));
  }
  if (number % 7 == 4) frame.EnsureGraphicControlExtension().SetDisposal(TDisposalMethod::dmBackground);
  if (number % 7 == 5) frame.EnsureGraphicControlExtension().SetDisposal(TDisposalMethod::dmPrevious);
  if (number % 4 == 3) frame.EnsureGraphicControlExtension().SetDelay(7);
}

using enum TColorReduction;
using enum TDitherMode;

const TGoldenCase kCases[] = {
    // The conversion's path: mode 8, Floyd-Steinberg, 8 bits, each option.
    {"Mode8FootageOne", rmQuantizeWindows, dmFloydSteinberg, 8, false, false, 1, FootageOf(64, 48), 1, 0,
     0x3727dd14d0ed3fec, 0x3727dd14d0ed3fec},
    {"Mode8FootagePlain", rmQuantizeWindows, dmFloydSteinberg, 8, false, false, 4, FootageOf(64, 48), 4, 0,
     0x16dcbf8de8291985, 0x16dcbf8de8291985},
    {"Mode8FootageColorMap", rmQuantizeWindows, dmFloydSteinberg, 8, true, false, 4, FootageOf(64, 48), 4, 0,
     0x3a1a37ef94b85561, 0x29380cb2262e06bb},
    {"Mode8FootageFrames", rmQuantizeWindows, dmFloydSteinberg, 8, false, true, 4, FootageOf(64, 48), 4, 0,
     0x16dcbf8de8291985, 0x16dcbf8de8291985},
    {"Mode8FootageBoth", rmQuantizeWindows, dmFloydSteinberg, 8, true, true, 6, FootageOf(64, 48), 6, 0,
     0x823e4467d00d25, 0xed6017a7cf9e6cb1},
    {"Mode8FootageOddSize", rmQuantizeWindows, dmFloydSteinberg, 8, true, true, 3, FootageOf(37, 19), 3, 0,
     0xa5c4c8fac2485331, 0xceeb27d5de455ac1},
    {"Mode8FootageTiny", rmQuantizeWindows, dmFloydSteinberg, 8, true, true, 3, FootageOf(1, 1), 3, 0,
     0x7abb380367f02843, 0xd2cf4520fae5d523},
    {"Mode8Footage32Bit", rmQuantizeWindows, dmFloydSteinberg, 8, false, false, 2,
     FootageOf(40, 30, TPixelFormat::pf32bit), 2, 0, 0x735644d1e45cff54, 0x735644d1e45cff54},
    {"Mode8FootageLarge", rmQuantizeWindows, dmFloydSteinberg, 8, true, true, 3, FootageOf(320, 240), 3, 0,
     0x3421f56e7e8bb184, 0x2ed789188090364a},
    {"Mode8CartoonPlain", rmQuantizeWindows, dmFloydSteinberg, 8, false, false, 9, CartoonOf(40, 30), 9, 0,
     0xc6144f941333b8f6, 0xc6144f941333b8f6},
    {"Mode8CartoonColorMap", rmQuantizeWindows, dmFloydSteinberg, 8, true, false, 9, CartoonOf(40, 30), 9, 0,
     0x2561753123ef2897, 0xac4d7d998bc0a8d0},
    {"Mode8CartoonFrames", rmQuantizeWindows, dmFloydSteinberg, 8, false, true, 9, CartoonOf(40, 30), 9, 0,
     0xc6144f941333b8f6, 0xc6144f941333b8f6},
    {"Mode8CartoonBoth", rmQuantizeWindows, dmFloydSteinberg, 8, true, true, 12, CartoonOf(40, 30), 10, 9,
     0xcbd6c9471eb425cc, 0x76652d6b343c4cf4},
    {"Mode8ControlsColorMap", rmQuantizeWindows, dmFloydSteinberg, 8, true, false, 11, CartoonWithControls, 11, 0,
     0x35f1b5aa6eb7b3d3, 0xe2f13db0e5d20aa4},
    {"Mode8ControlsFrames", rmQuantizeWindows, dmFloydSteinberg, 8, false, true, 11, CartoonWithControls, 10, 2,
     0xebda2e7664ffb788, 0xebda2e7664ffb788},
    {"Mode8ControlsBoth", rmQuantizeWindows, dmFloydSteinberg, 8, true, true, 11, CartoonWithControls, 10, 5,
     0xee014deb707ffd68, 0xfd9e858d53266a18},
    {"IndexedFrames", rmQuantizeWindows, dmFloydSteinberg, 8, false, true, 10, IndexedWithControls, 10, 8,
     0xfda0ab2baa5efda0, 0xbc187e4ff59c34f8},
    {"IndexedBoth", rmQuantizeWindows, dmFloydSteinberg, 8, true, true, 10, IndexedWithControls, 10, 8,
     0xfa6b2aedbde85ae0, 0x61e836983b22bb18},
    {"IndexedColorMap", rmQuantizeWindows, dmFloydSteinberg, 8, true, false, 10, IndexedWithControls, 10, 5,
     0x25ea9f3657091494, 0x84a72e1a84c96308},
    // The other implemented modes.
    {"Mode8Nearest", rmQuantizeWindows, dmNearest, 8, false, false, 2, FootageOf(64, 48), 2, 0, 0x8b1a82908123d655,
     0x8b1a82908123d655},
    {"Mode8Bits5", rmQuantizeWindows, dmFloydSteinberg, 5, true, true, 3, FootageOf(48, 32), 3, 2, 0x511f4848a5a48ec8,
     0xccaca4daee568c45},
    {"QuantizeFloyd", rmQuantize, dmFloydSteinberg, 8, false, false, 2, FootageOf(64, 48), 2, 0, 0x58fc0184e293cfea,
     0x58fc0184e293cfea},
    {"QuantizeNearest", rmQuantize, dmNearest, 8, true, true, 3, FootageOf(64, 48), 3, 0, 0x235aaa092eb03dd,
     0xaca35617518cc9aa},
    {"Quantize4Bits", rmQuantize, dmFloydSteinberg, 4, true, true, 3, FootageOf(48, 32), 3, 0, 0xb91df80c8f6f1d66,
     0x62136ba0f5f2df4c},
    {"Quantize1Bit", rmQuantize, dmNearest, 1, false, false, 2, FootageOf(48, 32), 2, 0, 0xb2cc18e086957533,
     0xb2cc18e086957533},
    {"Windows20Floyd", rmWindows20, dmFloydSteinberg, 8, false, false, 2, FootageOf(64, 48), 2, 0, 0x8050a2aac7a62432,
     0x8050a2aac7a62432},
    {"Windows20Nearest", rmWindows20, dmNearest, 8, true, true, 3, FootageOf(64, 48), 3, 2, 0xa40cdeb1b6707c74,
     0x7ccb688635b420f3},
};

void PrintTo(const TGoldenCase &c, std::ostream *out) { *out << c.Name; }

class GIFGolden : public testing::TestWithParam<TGoldenCase> {};

TEST_P(GIFGolden, BytesAreUnchanged) {
  const TGoldenCase &c = GetParam();
  TGIFImage gif;
  gif.SetColorReduction(c.Mode);
  gif.SetDitherMode(c.Dither);
  gif.SetReductionBits(c.Bits);
  gif.Clear();
  for (int n = 0; n < c.Frames; ++n) {
    c.Append(gif, n);
    if (c.OptimizeColorMap) gif.OptimizeColorMaps();
    if (c.OptimizeFrames) gif.OptimizeFrames(ooCrop | ooMerge);
  }
  const std::vector<uint8_t> saved = SaveToBytes(gif);
  int transparent = 0;
  for (int i = 0; i < gif.FrameCount(); ++i) transparent += gif.Images()[i].Transparent();
  EXPECT_EQ(gif.FrameCount(), c.FramesAfter);
  EXPECT_EQ(transparent, c.TransparentAfter);
  TGIFImage copy;
  copy.Assign(gif);
  const std::vector<uint8_t> copied = SaveToBytes(copy);
  // Saving as a copy writes the copy's bytes without making it.
  TGIFMemoryStream asCopy;
  gif.SaveToStream(asCopy, TGIFSaveStyle::ssAsCopy);
  EXPECT_EQ(asCopy.Bytes(), copied);
  // Whatever the hashes say, the files must be well formed.
  EXPECT_FALSE(DecodeGIF(saved).Frames.empty());
  EXPECT_FALSE(DecodeGIF(copied).Frames.empty());
  EXPECT_EQ(Fnv1a(saved), c.SavedHash) << std::hex << "0x" << Fnv1a(saved) << ", 0x" << Fnv1a(copied);
  EXPECT_EQ(Fnv1a(copied), c.CopyHash) << std::hex << "0x" << Fnv1a(saved) << ", 0x" << Fnv1a(copied);
}

INSTANTIATE_TEST_SUITE_P(Cases, GIFGolden, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TGoldenCase> &info) { return std::string(info.param.Name); });

} // namespace
