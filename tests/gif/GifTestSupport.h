#pragma once
// Test helpers for the GIF layer: a GIF reader with its own LZW decoder
// (written from the file format, independent of the writer), a compositor
// that shows frames as a viewer does, FFmpeg's GIF decoder reached through
// the binding tables, and picture generators.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gif/GIFTypes.h"
#include "platform/Bitmap.h"

class TGIFImage;
class TGIFFrame;

struct TDecodedCode {
  int Code;
  int Bits;     // width it was read with
  int NextFree; // the decoder's next free code when it was read
};

struct TDecodedFrame {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  uint8_t Packed = 0;
  bool Interlaced = false;
  std::vector<TGIFColor> LocalTable; // as stored, padding included
  bool HasControl = false;
  int Disposal = 0, Delay = 0;
  bool Transparent = false;
  int TransparentIndex = 0;
  int MinCodeSize = 0;
  std::vector<int> SubBlockSizes;
  std::vector<TDecodedCode> Codes;
  std::vector<uint8_t> Pixels; // rows top to bottom
  int ExtensionsBefore = 0;    // extension blocks between the previous image and this one
};

struct TDecodedGIF {
  std::string Signature; // "GIF89a" or "GIF87a"
  int ScreenWidth = 0, ScreenHeight = 0;
  uint8_t Packed = 0, Background = 0, Aspect = 0;
  std::vector<TGIFColor> GlobalTable;
  int LoopCount = -1;      // from a NETSCAPE2.0 block, -1 without one
  int LoopBlockFrame = -1; // the frame the loop block precedes
  int LoopBlocks = 0;
  std::vector<TDecodedFrame> Frames;

  // The colour of a pixel of frame f as a viewer looks it up.
  const std::vector<TGIFColor> &TableOf(const TDecodedFrame &frame) const {
    return frame.LocalTable.empty() ? GlobalTable : frame.LocalTable;
  }
};

// Parses a whole GIF; a malformed stream fails the current test (and returns
// what was read).
TDecodedGIF DecodeGIF(const std::vector<uint8_t> &bytes);
TDecodedGIF DecodeGIFFile(const std::string &path);

// Canvas pixels: 0 where nothing has been drawn (background), otherwise
// 0xFF000000 | red << 16 | green << 8 | blue.
struct TCanvas {
  int Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;
  int Delay = 0;
  bool operator==(const TCanvas &other) const {
    return Width == other.Width && Height == other.Height && Pixels == other.Pixels;
  }
};

// What a viewer shows after each frame, with the disposal rules applied
// between frames.
std::vector<TCanvas> Composite(const TDecodedGIF &gif);
// Consecutive equal canvases folded into one (delays added): the pictures a
// viewer shows one after another.
std::vector<TCanvas> DistinctPictures(const std::vector<TCanvas> &canvases);
// The frame number (of the test media's pattern) that a viewer shows after
// each frame.
std::vector<int> ShownFrameNumbers(const TDecodedGIF &gif);

std::vector<uint8_t> SaveToBytes(const TGIFImage &image);

// Appends a picture as the window does: mode 8 reduction with
// Floyd-Steinberg, and the loop extension (loop forever) on the first frame.
void AppendLikeTheWindow(TGIFImage &gif, const TBitmap &picture);

// Appends a frame with the given bounds, pixels and local colour map (none:
// the frame uses the global map).
TGIFFrame &AddIndexedFrame(TGIFImage &image, int left, int top, int width, int height,
                           const std::vector<uint8_t> &pixels, const std::vector<TGIFColor> &colors);

// count colours, all different: red rises, green falls, blue steps by 7.
std::vector<TGIFColor> Ramp(int count);

// A generator of the tests' own, so that generated pictures and animations
// do not depend on the standard library's distributions.
class TTestRandom {
public:
  explicit TTestRandom(uint32_t seed) : FState(seed * 2654435761u + 12345u) {}
  // 0 to range - 1.
  int Next(int range) {
    FState = FState * 1664525u + 1013904223u;
    return int((FState >> 12) % uint32_t(range));
  }

private:
  uint32_t FState;
};

// A generated true-colour picture: soft gradients plus noise of +-noise.
TBitmap GradientPicture(int width, int height, uint32_t seed, int noise = 24);

// Frames decoded by FFmpeg's GIF decoder, as 0xAARRGGBB pixels.
struct TFFmpegFrame {
  int Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;
};
std::vector<TFFmpegFrame> DecodeWithFFmpeg(const std::string &path);

// Hex dump for failure messages.
std::string Hex(const std::vector<uint8_t> &bytes, size_t from = 0, size_t count = 64);
