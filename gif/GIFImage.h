#pragma once
// The animated GIF held in memory: a header with the logical screen and the
// global colour map, and an ordered list of frames, each an indexed picture
// with its own colour map and extensions. The image owns the whole tree.
//
// Not thread-safe: one image is used by one thread at a time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gif/GIFColorMap.h"
#include "gif/GIFColorReduction.h"
#include "gif/GIFTypes.h"
#include "platform/Bitmap.h"

class TGIFImage;
class TGIFFrame;
class TGIFExtension;
class TGIFGraphicControlExtension;
class TGIFStream;

enum class TGIFSaveStyle { ssAsIs, ssAsCopy };

// Anything that belongs to one GIF image and has a place in its file.
class TGIFItem : public TGIFPersistent {
public:
  explicit TGIFItem(TGIFImage &image) : FImage(&image) {}
  TGIFItem(const TGIFItem &) = delete;
  TGIFItem &operator=(const TGIFItem &) = delete;

  TGIFImage &Image() const { return *FImage; }
  virtual void SaveToStream(TGIFStream &stream) const = 0;
  // The format version the item needs; the base needs 87a.
  virtual TGIFVersion Version() const { return TGIFVersion::gv87a; }

private:
  TGIFImage *FImage;
};

// An ordered list of owned items.
template <class T> class TGIFList : public TGIFPersistent {
public:
  TGIFList() = default;
  // Not the implicit (constexpr) one, which clang instantiates wherever the
  // list is a member: the frame's list of extensions is then destroyed only
  // where TGIFExtension is a complete type.
  ~TGIFList() override {}
  int Count() const { return int(FItems.size()); }
  T &operator[](int index) const { return *FItems.at(size_t(index)); }
  T &Add(std::unique_ptr<T> item) {
    FItems.push_back(std::move(item));
    return *FItems.back();
  }
  void Delete(int index) { FItems.erase(FItems.begin() + index); }
  void Clear() { FItems.clear(); }
  void SaveToStream(TGIFStream &stream) const {
    for (const auto &item : FItems) item->SaveToStream(stream);
  }

private:
  std::vector<std::unique_ptr<T>> FItems;
};

using TGIFExtensionList = TGIFList<TGIFExtension>;

// The logical screen descriptor and the global colour map.
class TGIFHeader : public TGIFItem {
public:
  using TGIFItem::TGIFItem;

  int ScreenWidth() const { return FScreenWidth; }
  int ScreenHeight() const { return FScreenHeight; }
  void SetScreenWidth(int width);
  void SetScreenHeight(int height);
  uint8_t BackgroundColorIndex() const { return FBackgroundColorIndex; }
  void SetBackgroundColorIndex(uint8_t index) { FBackgroundColorIndex = index; }
  uint8_t AspectRatio() const { return FAspectRatio; }
  void SetAspectRatio(uint8_t ratio) { FAspectRatio = ratio; }
  TGIFColorMap &ColorMap() { return FColorMap; }
  const TGIFColorMap &ColorMap() const { return FColorMap; }

  // The packed fields of the screen descriptor, from the global colour map.
  uint8_t Packed() const;
  void Clear();
  // Signature, version, screen descriptor and global colour table.
  void SaveToStream(TGIFStream &stream) const override;

private:
  int FScreenWidth = 0, FScreenHeight = 0;
  uint8_t FBackgroundColorIndex = 0, FAspectRatio = 0;
  TGIFColorMap FColorMap;
};

// One image block: descriptor, local colour map, extensions and pixels (one
// colour index a pixel, rows top to bottom, no padding).
class TGIFFrame : public TGIFItem {
public:
  explicit TGIFFrame(TGIFImage &image);
  ~TGIFFrame() override;

  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // Checks that the frame stays within 0..65535 ("Invalid image size"),
  // allocates width * height zeroed pixels and grows the image's screen to
  // hold the frame.
  void SetBounds(int left, int top, int width, int height);
  bool Empty() const { return (FData.empty() && FCoded.empty()) || FWidth == 0 || FHeight == 0; }
  // No pixels and no size; colour map and extensions stay.
  void Clear();

  // The pixels; empty while the frame is frozen.
  std::vector<uint8_t> &Data() { return FData; }
  const std::vector<uint8_t> &Data() const { return FData; }

  // How the image data are coded: the bits per pixel that give the minimum
  // code size, and the colours a pixel must stay below.
  struct TCoding {
    int Bits = 0, Colors = 0;
    bool operator==(const TCoding &) const = default;
  };
  // As the frame is saved, or as its copy (TGIFImage::Assign) is saved.
  TCoding Coding(TGIFSaveStyle style) const;
  // A frozen frame holds its pixels as the image data block a save of its
  // copy writes, which is usually far smaller; nothing may read or change
  // its pixels until it is thawed. Interlaced frames, and frames whose
  // pixels do not fit their colour map, stay as they are.
  void Freeze();
  void Thaw();
  bool Frozen() const { return !FCoded.empty(); }
  // The size of a frozen frame's image data block; 0 for a raw frame.
  size_t CodedBytes() const { return FCoded.size(); }
  // Bytes held for the pixels, coded or not.
  size_t PixelBytes() const { return FData.capacity() + FCoded.capacity(); }
  uint8_t Pixel(int x, int y) const { return FData[size_t(y) * size_t(FWidth) + size_t(x)]; }

  bool Interlaced() const { return (FPacked & 0x40) != 0; }
  void SetInterlaced(bool interlaced);
  // The descriptor's packed fields: interlace and bit 4 as stored, the rest
  // from the local colour map (or from the map written as the local one).
  uint8_t Packed() const { return PackedFor(FLocalColorMap); }
  uint8_t PackedFor(const TGIFColorMap &localMap) const;

  TGIFColorMap &LocalColorMap() { return FLocalColorMap; }
  const TGIFColorMap &LocalColorMap() const { return FLocalColorMap; }
  // The local map when it holds colours or the global map is empty; the
  // global map otherwise.
  const TGIFColorMap &ActiveColorMap() const;
  TGIFColorMap &ActiveColorMap();

  const TGIFExtensionList &Extensions() const { return FExtensions; }
  // Creates an extension of type T for this frame as its last extension.
  template <class T> T &AddExtension() {
    auto extension = std::make_unique<T>(*this);
    T &added = *extension;
    AddExtension(std::move(extension));
    return added;
  }
  // Appends an extension made for this frame (see TGIFExtension::CloneFor).
  void AddExtension(std::unique_ptr<TGIFExtension> extension);
  void DeleteExtension(int index);
  // At most one per frame; nullptr when the frame has none.
  TGIFGraphicControlExtension *GraphicControlExtension() const { return FGraphicControlExtension; }
  // The frame's graphic control extension, created (all zero) when missing.
  TGIFGraphicControlExtension &EnsureGraphicControlExtension();
  bool Transparent() const;
  int TransparentIndex() const;
  int Delay() const;

  // Copies descriptor, pixels and extensions of source; the active colour
  // map of source becomes this frame's local map.
  void Assign(const TGIFFrame &source);

  TGIFVersion Version() const override;
  void SaveToStream(TGIFStream &stream) const override { SaveToStream(stream, TGIFSaveStyle::ssAsIs); }
  // With imageData, that block is written as the frame's image data.
  void SaveToStream(TGIFStream &stream, TGIFSaveStyle style, const std::vector<uint8_t> *imageData = nullptr) const;
  // The image data block the frame's pixels make once every index p is
  // replaced by map[p], coded as a save in `style` codes it. Reads the frame
  // and the image's header only, so frames can be done on several threads.
  // distinct: the caller knows that map gives the frame's indices distinct
  // values, so a frozen frame's codes are relabelled rather than decoded
  // and coded again (the same bytes, see RelabelImageData).
  std::vector<uint8_t> RemappedImageData(const std::array<uint8_t, 256> &map, TGIFSaveStyle style,
                                         bool distinct = false) const;

private:
  int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  uint8_t FPacked = 0;
  std::vector<uint8_t> FData;
  std::vector<uint8_t> FCoded; // the image data block of a frozen frame
  TCoding FCodedWith;
  TGIFColorMap FLocalColorMap;
  TGIFExtensionList FExtensions;
  TGIFGraphicControlExtension *FGraphicControlExtension = nullptr;
};

class TGIFImageList : public TGIFList<TGIFFrame> {};

// The whole GIF and the settings used when pictures are appended.
class TGIFImage : public TGIFPersistent {
public:
  TGIFImage();
  ~TGIFImage() override;
  TGIFImage(const TGIFImage &) = delete;
  TGIFImage &operator=(const TGIFImage &) = delete;

  TGIFHeader &Header() { return FHeader; }
  const TGIFHeader &Header() const { return FHeader; }
  TGIFImageList &Images() { return FImages; }
  const TGIFImageList &Images() const { return FImages; }
  int FrameCount() const { return FImages.Count(); }

  // No frames, no global colours, a 0 x 0 screen.
  void Clear();
  // Appends an empty frame.
  TGIFFrame &AddFrame();
  // Appends a picture as a new frame. An 8-bit bitmap keeps its palette and
  // indices; any other is reduced to 256 colours with the image's colour
  // reduction, dither mode and reduction bits. On failure nothing changes.
  TGIFFrame &Add(const TBitmap &bitmap);
  // Appends a picture reduced beforehand with ReduceForGIF (for example on
  // a TGIFReductionPool): the same frame as Add(bitmap) gives.
  TGIFFrame &Add(TIndexedPicture picture);
  // Appends a copy of a frame, or of every frame of another image; any
  // other object fails with "Object type not supported for operation".
  void Add(const TGIFPersistent &source);
  // Makes this image a copy of source (frame by frame, each frame with its
  // active colour map as its own local map).
  void Assign(const TGIFImage &source);

  // The highest version of the frames; gvUnknown without frames.
  TGIFVersion Version() const;
  // The largest bits per pixel among the global and all local colour maps.
  int MaxColorBits() const;

  // ssAsCopy writes what saving Assign's copy of the image writes (every
  // frame with its active colour map as its local map), without the copy.
  void SaveToStream(TGIFStream &stream, TGIFSaveStyle style = TGIFSaveStyle::ssAsIs) const;
  void SaveToFile(const std::string &path, TGIFSaveStyle style = TGIFSaveStyle::ssAsIs) const;
  // The same, with the image data of frame i taken from imageData(i) where
  // it returns a block (it is called for the frames in order).
  using TImageDataSource = std::function<const std::vector<uint8_t> *(int frame)>;
  void SaveToStream(TGIFStream &stream, TGIFSaveStyle style, const TImageDataSource &imageData) const;

  void OptimizeColorMaps();
  void OptimizeFrames(TGIFOptimizeOptions options);

  // Settings.
  TColorReduction ColorReduction() const { return FColorReduction; }
  void SetColorReduction(TColorReduction mode) { FColorReduction = mode; }
  int ReductionBits() const { return FReductionBits; }
  void SetReductionBits(int bits);
  TDitherMode DitherMode() const { return FDitherMode; }
  void SetDitherMode(TDitherMode mode) { FDitherMode = mode; }
  // Drawing settings: kept and copied, not used by the file.
  bool Animate() const { return FAnimate; }
  void SetAnimate(bool animate) { FAnimate = animate; }
  int AnimationLoop() const { return FAnimationLoop; }
  void SetAnimationLoop(int loop) { FAnimationLoop = loop; }
  int AnimationSpeed() const { return FAnimationSpeed; }
  void SetAnimationSpeed(int speed) { FAnimationSpeed = speed; }
  bool DrawDither() const { return FDrawDither; }
  void SetDrawDither(bool dither) { FDrawDither = dither; }
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool transparent) { FTransparent = transparent; }
  TColor BackgroundColor() const { return FBackgroundColor; }
  void SetBackgroundColor(TColor color) { FBackgroundColor = color; }

  // Events; the sender comes first.
  std::function<void(TGIFImage &sender, const std::string &message)> OnWarning;
  std::function<void(TGIFImage &sender)> OnChange;
  void Warning(const std::string &message);
  void Changed();

private:
  TGIFHeader FHeader;
  TGIFImageList FImages;
  TColorReduction FColorReduction = TColorReduction::rmQuantize;
  int FReductionBits = 8;
  TDitherMode FDitherMode = TDitherMode::dmFloydSteinberg;
  bool FAnimate = false;
  int FAnimationLoop = 1;
  int FAnimationSpeed = 100;
  bool FDrawDither = false;
  bool FTransparent = true;
  TColor FBackgroundColor = RGBColor(255, 255, 255);
};
