#pragma once
// Reduction of a true-colour picture to an indexed one of at most 256
// colours, as done for every frame appended to a GIF.
#include <array>
#include <cstdint>
#include <exception>
#include <span>
#include <vector>

#include "gif/GIFTypes.h"

class TBitmap;

// One palette index a pixel, rows top to bottom, no padding.
struct TIndexedPicture {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Pixels;
  std::vector<TGIFColor> Palette;
};

// The 20 static colours of the platform's default palette, in its order.
inline constexpr std::array<TGIFColor, 20> kStaticColors = {{
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
}};

// The palette mode 8 builds: the static colours, then up to 2^bits colours
// (at most 236) of the picture's octree with colour bits 6, then black up to
// 256 entries.
std::vector<TGIFColor> QuantizeWindowsPalette(const TBitmap &picture, int bits = 8);

// Reduces a picture of any format but 8-bit. Modes rmWindows20, rmQuantize
// (2^bits colours) and rmQuantizeWindows with dither modes dmNearest and
// dmFloydSteinberg are implemented; others throw.
TIndexedPicture ReduceColors(const TBitmap &picture, TColorReduction mode, TDitherMode dither, int bits);

// Maps a picture to the given palette (1 to 256 colours).
TIndexedPicture MapToPalette(const TBitmap &picture, const std::vector<TGIFColor> &palette,
                             TDitherMode dither);

// An 8-bit bitmap's own indices and its 256-entry palette.
TIndexedPicture IndexedPictureOf(const TBitmap &picture);

// What a GIF makes of a picture it appends: nothing for an empty picture,
// an 8-bit bitmap's own palette and indices, any other reduced with the
// given settings. Safe to call on several threads at once.
TIndexedPicture ReduceForGIF(const TBitmap &picture, TColorReduction mode, TDitherMode dither, int bits);

// One picture of a batch for the ReduceForGIF below: its result, or the
// exception its reduction raised.
struct TReductionJob {
  const TBitmap *Picture = nullptr;
  TIndexedPicture Result;
  std::exception_ptr Error;
};
// Reduces every picture exactly as ReduceForGIF reduces it alone, faster:
// pictures of one size are mapped together (DitherFloydSteinberg).
void ReduceForGIF(std::span<TReductionJob> jobs, TColorReduction mode, TDitherMode dither, int bits);
