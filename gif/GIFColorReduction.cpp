/*
 * Turns a bitmap into one palette index per pixel plus a palette, for a GIF frame. A picture that
 * is not 8-bit is read as 24 or 32 bits, given a palette by reduction mode, and mapped by nearest
 * colour or Floyd-Steinberg through a TColorLookup built on that palette. An 8-bit bitmap's
 * indices and palette are simply copied. The batch ReduceForGIF builds each Floyd-Steinberg
 * picture's palette first, then maps them all in one DitherFloydSteinberg call, and stores each
 * job's failure in its Error rather than throwing.
 */
#include "gif/GIFColorReduction.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

#include "gif/GIFColorLookup.h"
#include "gif/GIFDither.h"
#include "gif/GIFQuantizer.h"
#include "platform/Bitmap.h"
#include "platform/Exception.h"
#include "platform/Format.h"

namespace {

constexpr int kOctreeColorBits = 6;
// 20 static colours plus at most 236 of the picture's own fill exactly 256 entries.
constexpr int kQuantizeWindowsColors = 236;

// 24- and 32-bit pictures are read in place; the 15- and 16-bit formats are
// widened to 24 bits first.
const TBitmap &TrueColorOf(const TBitmap &picture, TBitmap &widened) {
  // The result may be widened itself, so the caller keeps widened alive for as long as it uses the
  // returned reference.
  const TPixelFormat format = picture.PixelFormat();
  if (format == TPixelFormat::pf24bit || format == TPixelFormat::pf32bit) return picture;
  if (format == TPixelFormat::pf8bit) throw Exception("An 8-bit picture is already indexed");
  widened = TBitmap(picture.Width(), picture.Height(), TPixelFormat::pf24bit);
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) widened.SetPixel(x, y, picture.Pixel(x, y));
  return widened;
}

std::vector<TGIFColor> QuantizedColors(const TBitmap &truecolor, int maxColors) {
  TColorQuantizer quantizer(maxColors, kOctreeColorBits);
  quantizer.ProcessPicture(truecolor);
  return quantizer.ColorTable();
}

// The result's size and palette, its pixels still to be mapped.
TIndexedPicture Unmapped(const TBitmap &truecolor, const std::vector<TGIFColor> &palette) {
  TIndexedPicture result;
  result.Width = truecolor.Width();
  result.Height = truecolor.Height();
  result.Palette = palette;
  // The size_t product keeps width * height from overflowing int; the indices stay 0 until they
  // are mapped.
  result.Pixels.resize(size_t(result.Width) * size_t(result.Height));
  return result;
}

void CheckDither(TDitherMode dither) {
  if (dither != TDitherMode::dmNearest && dither != TDitherMode::dmFloydSteinberg)
    throw Exception(Format("Dither mode %d is not supported", int(dither)));
}

void MapNearest(const TBitmap &truecolor, TColorLookup &lookup, uint8_t *indices) {
  TDitherEngine engine(truecolor.Width(), lookup);
  // truecolor is 24 or 32 bits here, hence 4 bytes a pixel for 32-bit and 3 otherwise.
  const int step = truecolor.PixelFormat() == TPixelFormat::pf32bit ? 4 : 3;
  for (int y = 0; y < truecolor.Height(); ++y)
    engine.DitherLine(truecolor.ScanLine(y), step, indices + size_t(y) * size_t(truecolor.Width()));
}

TIndexedPicture MapTrueColor(const TBitmap &truecolor, const std::vector<TGIFColor> &palette,
                             TDitherMode dither) {
  TIndexedPicture result = Unmapped(truecolor, palette);
  // A zero-size picture returns before CheckDither, so its dither mode is never checked and no
  // lookup is built for it.
  if (result.Pixels.empty()) return result;
  CheckDither(dither);
  TColorLookup lookup(palette);
  if (dither == TDitherMode::dmNearest) {
    MapNearest(truecolor, lookup, result.Pixels.data());
  } else {
    const TDitherJob job{&truecolor, &lookup, result.Pixels.data()};
    DitherFloydSteinberg(std::span(&job, 1));
  }
  return result;
}

std::vector<TGIFColor> PaletteFor(const TBitmap &truecolor, TColorReduction mode, int bits) {
  std::vector<TGIFColor> palette;
  switch (mode) {
  case TColorReduction::rmWindows20: palette.assign(kStaticColors.begin(), kStaticColors.end()); break;
  case TColorReduction::rmQuantize:
    palette = QuantizedColors(truecolor, 1 << bits);
    // Keeps the palette non-empty when the quantizer yields no colours.
    if (palette.empty()) palette.push_back({0, 0, 0});
    break;
  case TColorReduction::rmQuantizeWindows: palette = QuantizeWindowsPalette(truecolor, bits); break;
  default: throw Exception(Format("Color reduction mode %d is not supported", int(mode)));
  }
  return palette;
}

} // namespace

std::vector<TGIFColor> QuantizeWindowsPalette(const TBitmap &picture, int bits) {
  if (bits < 1 || bits > 8) throw Exception(Format("Invalid reduction bits %d", bits));
  TBitmap widened;
  const std::vector<TGIFColor> colors =
      QuantizedColors(TrueColorOf(picture, widened), std::min(1 << bits, kQuantizeWindowsColors));
  std::vector<TGIFColor> palette(kStaticColors.begin(), kStaticColors.end());
  palette.insert(palette.end(), colors.begin(), colors.end());
  // Entries after the last picture colour stay black: a later entry never
  // wins a tie against the black at index 0, so they are never chosen.
  palette.resize(256, TGIFColor{0, 0, 0});
  return palette;
}

TIndexedPicture MapToPalette(const TBitmap &picture, const std::vector<TGIFColor> &palette,
                             TDitherMode dither) {
  TBitmap widened;
  return MapTrueColor(TrueColorOf(picture, widened), palette, dither);
}

TIndexedPicture ReduceColors(const TBitmap &picture, TColorReduction mode, TDitherMode dither, int bits) {
  // Checked before the pixel format, so bad bits are reported ahead of an 8-bit picture's error.
  if (bits < 1 || bits > 8) throw Exception(Format("Invalid reduction bits %d", bits));
  TBitmap widened;
  const TBitmap &truecolor = TrueColorOf(picture, widened);
  return MapTrueColor(truecolor, PaletteFor(truecolor, mode, bits), dither);
}

TIndexedPicture IndexedPictureOf(const TBitmap &picture) {
  if (picture.PixelFormat() != TPixelFormat::pf8bit) throw Exception("The picture is not indexed");
  TIndexedPicture result;
  result.Width = picture.Width();
  result.Height = picture.Height();
  result.Pixels.resize(size_t(result.Width) * size_t(result.Height));
  for (int y = 0; y < result.Height; ++y)
    std::memcpy(result.Pixels.data() + size_t(y) * size_t(result.Width), picture.ScanLine(y), size_t(result.Width));
  result.Palette.reserve(256);
  for (const TPaletteEntry &e : picture.Palette()) result.Palette.push_back({e.Red, e.Green, e.Blue});
  return result;
}

TIndexedPicture ReduceForGIF(const TBitmap &picture, TColorReduction mode, TDitherMode dither, int bits) {
  if (picture.Empty()) return {};
  if (picture.PixelFormat() == TPixelFormat::pf8bit) return IndexedPictureOf(picture);
  return ReduceColors(picture, mode, dither, bits);
}

void ReduceForGIF(std::span<TReductionJob> jobs, TColorReduction mode, TDitherMode dither, int bits) {
  // Each picture's palette, or its failure; the Floyd-Steinberg mappings
  // then all at once.
  struct TPending {
    TReductionJob *Job;
    TBitmap Widened;
    std::unique_ptr<TColorLookup> Lookup;
  };
  std::vector<TPending> pending;
  pending.reserve(jobs.size());
  for (TReductionJob &job : jobs) {
    // Cleared first, so a job never keeps an earlier result or error.
    job.Result = {};
    job.Error = nullptr;
    try {
      const TBitmap &picture = *job.Picture;
      // Only non-empty, non-8-bit pictures under Floyd-Steinberg are deferred; every other
      // picture, unsupported dither modes included, finishes here on the single-picture path.
      if (picture.Empty() || picture.PixelFormat() == TPixelFormat::pf8bit || dither != TDitherMode::dmFloydSteinberg) {
        job.Result = ReduceForGIF(picture, mode, dither, bits);
        continue;
      }
      // Checked before TrueColorOf, as in ReduceColors, so a deferred job fails with the same
      // exception it would raise alone.
      if (bits < 1 || bits > 8) throw Exception(Format("Invalid reduction bits %d", bits));
      TPending p{&job, TBitmap(), nullptr};
      const TBitmap &truecolor = TrueColorOf(picture, p.Widened);
      job.Result = Unmapped(truecolor, PaletteFor(truecolor, mode, bits));
      // The lookup sits behind a unique_ptr, so its address stays put when p moves into pending.
      p.Lookup = std::make_unique<TColorLookup>(job.Result.Palette);
      pending.push_back(std::move(p));
    } catch (...) {
      job.Result = {};
      job.Error = std::current_exception();
    }
  }
  std::vector<TDitherJob> mappings;
  for (TPending &p : pending) {
    // Widened is empty when TrueColorOf handed back the original picture; truecolor above may
    // refer to the moved-from p.Widened, so the picture is found again here.
    const TBitmap &picture = p.Widened.Empty() ? *p.Job->Picture : p.Widened;
    mappings.push_back({&picture, p.Lookup.get(), p.Job->Result.Pixels.data()});
  }
  try {
    DitherFloydSteinberg(mappings);
  } catch (...) {
    // A failure of the joint dither goes to every deferred job, each with an empty result and the
    // same exception; jobs finished earlier keep their own outcome.
    for (TPending &p : pending) {
      p.Job->Result = {};
      p.Job->Error = std::current_exception();
    }
  }
}
