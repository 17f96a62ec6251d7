#pragma once
// The GIF a conversion builds: frames appended one by one, the
// optimisations the user chose run after every frame, the file written at
// the end. The result is exactly that of a TGIFImage on which the window
// calls OptimizeColorMaps() and OptimizeFrames(options) after every Add and
// whose copy (TGIFImage::Assign) it saves; the work per frame and the memory
// are what differ.
//
//   TGIFBuilder gif;
//   gif.SetColorReduction(TColorReduction::rmQuantizeWindows);   // settings, then
//   gif.SetOptimizations(optimizeColorMap, optimize ? ooCrop | ooMerge : 0);
//   gif.Clear();                                                 // at the header
//   TGIFFrame &frame = gif.Add(bitmap);                          // for every frame
//   if (gif.FrameCount() == 1) frame.AddExtension<TGIFAppExtNSLoop>().SetLoops(0);
//   gif.SaveToFile(path);                                        // at the close
//
// The optimisation calls are not made by the caller: SetOptimizations says
// once which of them follow every frame, and they run for the newest frame
// when the next one is added, when Optimize is called, or before a save. Up
// to then the newest frame may still be changed (its extensions, for
// instance); the frames before it may not.
//
// Without colour-map optimisation, only frames that a later optimisation
// can still change keep their pixels: the newest frame and, with frame
// optimisation, the frame it is merged with. The others are frozen into the
// image data their copy writes (TGIFFrame::Freeze), so the memory is about
// the size of the finished file, and the frame pass visits only the frames
// that can change, at a cost that does not depend on how many frames are
// held (see Optimize in GIFBuilder.cpp for why that gives the same GIF).
//
// Colour-map optimisation gives every frame a new colour index at every
// append, and what it chooses depends on the pixels of all frames. While
// every frame is on a full global map of 256 entries (the usual state of a
// conversion of real video after its first frames), the builder keeps how
// often each colour is used, chooses the new map from those counts and the
// new frame's, and notes the table that moves the old frames' indices
// instead of applying it: frames stay frozen in the indices of the append
// that froze them, and get the final indices as the GIF is written (their
// codes relabelled, or coded again where the tables joined two of their
// colours). Frame optimisation has little to do then: no opaque frame can
// take a transparent colour, so only the few frames made transparent before
// the map filled (the first ones, as a video fades in) can merge further;
// they and the frames under them keep their pixels. Outside that state (a
// global map with room, frames on their own maps) both passes run over the
// whole image after every frame, as the window does, on frames that keep
// their pixels. See OptimizeColorMaps in GIFBuilder.cpp.
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>
#include <string>

#include "gif/GIFColorReduction.h"
#include "gif/GIFImage.h"
#include "gif/GIFTypes.h"

class TGIFStream;

class TGIFBuilder {
public:
  TGIFBuilder() = default;
  TGIFBuilder(const TGIFBuilder &) = delete;
  TGIFBuilder &operator=(const TGIFBuilder &) = delete;

  // Reduction of the true-colour pictures appended.
  void SetColorReduction(TColorReduction mode) { FImage.SetColorReduction(mode); }
  void SetDitherMode(TDitherMode mode) { FImage.SetDitherMode(mode); }
  void SetReductionBits(int bits) { FImage.SetReductionBits(bits); }
  // What follows every appended frame: OptimizeColorMaps() when colorMaps,
  // then OptimizeFrames(frameOptions) when frameOptions is not 0. Set while
  // the GIF holds no frame.
  void SetOptimizations(bool colorMaps, TGIFOptimizeOptions frameOptions);

  // No frames, an empty global map; the settings stay.
  void Clear();
  // Appends a picture, reduced with the settings above, or reduced
  // beforehand with ReduceForGIF (a TGIFReductionPool's output). Returns the
  // new frame, which may be changed until the next call that optimises.
  TGIFFrame &Add(const TBitmap &picture);
  TGIFFrame &Add(TIndexedPicture picture);
  // Appends an empty frame for the caller to fill in.
  TGIFFrame &AddFrame();
  // The global colour map, to be set up before the first frame.
  TGIFColorMap &GlobalColorMap();
  // Runs the optimisations for the newest frame if they have not run yet.
  void Optimize();

  int FrameCount() const { return FImage.FrameCount(); }
  // The image as built so far, for reading (frozen frames show no pixels).
  const TGIFImage &Image() const { return FImage; }
  // Frames whose pixels are held uncompressed, and the bytes all frames
  // hold for their pixels.
  int RawFrames() const;
  size_t PixelBytes() const;
  // About the size of the file (saved as a copy) the frames so far make:
  // the image data of frozen frames as coded, frames still held as pixels
  // at the rate of the frozen ones (one byte a pixel while none is frozen),
  // with the descriptors, colour maps and delays.
  int64_t FileBytesSoFar() const;
  // Frames appended while colour-map optimisation ran on kept counts.
  int CountedAppends() const { return FCountedAppends; }

  // ssAsCopy (the window's file) writes what saving a copy of the image
  // writes, without making the copy; ssAsIs what saving the image writes.
  void SaveToStream(TGIFStream &stream, TGIFSaveStyle style = TGIFSaveStyle::ssAsCopy);
  void SaveToFile(const std::string &path, TGIFSaveStyle style = TGIFSaveStyle::ssAsCopy);

private:
  void OptimizeFrames();
  void OptimizeColorMaps();
  // The steady colour-map state: whether the image is in it, entering it,
  // one append in it, leaving it.
  bool Steady() const;
  void EnterSteady();
  bool AppendSteady(TGIFFrame &frame);
  static bool CountSteady(TGIFFrame &frame, std::array<uint64_t, 256> &counts, std::bitset<256> *colors);
  static bool Distinct(const std::array<uint8_t, 256> &table, const std::bitset<256> &colors);
  void MergeSteady();
  // Per frame held, the tables of the appends since it was coded composed
  // (index into the result, SIZE_MAX for none).
  std::vector<std::array<uint8_t, 256>> ComposedTables(std::vector<size_t> &tableOf) const;
  // Leaves the state with every frame raw in the current indices.
  void LeaveSteady();
  // Saves with the frames brought to the current indices on the way out.
  void SaveSteady(TGIFStream &stream, TGIFSaveStyle style);

  TGIFImage FImage;
  bool FColorMaps = false;
  TGIFOptimizeOptions FFrameOptions = 0;
  bool FPending = false; // the newest frame has not been optimised
  int FFirstRaw = 0;     // the frames before it are frozen
  // In the steady colour-map state: how often each global colour is used;
  // per append, the table from the indices before it to those after it;
  // per frame before the newest, the number of tables its pixels have seen.
  bool FSteady = false;
  std::array<uint64_t, 256> FCounts{};
  std::vector<std::array<uint8_t, 256>> FTables;
  std::vector<size_t> FSeen;
  // Per frame, the colours it showed when it was coded: a table that keeps
  // them apart lets its codes be relabelled instead of coded again.
  std::vector<std::bitset<256>> FColors;
  // Whether frames are transparent; the frames held raw in the current
  // indices (the transparent ones and those they are merged with), in order.
  bool FTransparency = false;
  std::vector<int> FRaw;
  int FCountedAppends = 0;
};
