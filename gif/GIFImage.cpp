/*
 * Builds, copies and writes a whole GIF: the header with the logical screen and the global map,
 * then each frame, then the trailer. Frames come from bitmaps, from pictures reduced beforehand,
 * or from frames of other images. A failed append removes the half-built frame. Most changes end
 * with Changed, which notifies OnChange. The file version is not stored: the header asks the image
 * for it, and the image takes the highest version its frames need, so saving needs at least one
 * frame.
 */
#include "gif/GIFImage.h"

#include <algorithm>
#include <cstring>

#include "gif/GIFColorReduction.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFOptimizer.h"
#include "gif/GIFStream.h"
#include "platform/Exception.h"
#include "platform/Format.h"

namespace {
constexpr uint8_t kTrailer = 0x3B;
constexpr int kMaxImageSize = 65535;
} // namespace

// Header.

void TGIFHeader::SetScreenWidth(int width) {
  // The value must fit the 16-bit field that SaveToStream writes.
  if (width < 0 || width > 65535) throw Exception("Invalid image size");
  FScreenWidth = width;
}

void TGIFHeader::SetScreenHeight(int height) {
  if (height < 0 || height > 65535) throw Exception("Invalid image size");
  FScreenHeight = height;
}

uint8_t TGIFHeader::Packed() const {
  // (bits - 1) masked to three bits: an image without a global map writes 7.
  const uint8_t bits = uint8_t((FColorMap.BitsPerPixel() - 1) & 0x07);
  // The same value fills the colour resolution field and the size field. Three bits per pixel
  // gives 2, so packed is 0x22 before the flags are added.
  uint8_t packed = uint8_t(bits << 4 | bits);
  if (!FColorMap.Empty()) {
    packed |= 0x80;
    if (FColorMap.Sorted()) packed |= 0x08;
  }
  return packed;
}

void TGIFHeader::Clear() {
  FColorMap.Clear();
  FScreenWidth = FScreenHeight = 0;
}

void TGIFHeader::SaveToStream(TGIFStream &stream) const {
  // Any version other than gv89a writes GIF87a.
  const char *version = Image().Version() == TGIFVersion::gv89a ? "GIF89a" : "GIF87a";
  stream.Write(version, 6);
  stream.WriteWord(uint16_t(FScreenWidth));
  stream.WriteWord(uint16_t(FScreenHeight));
  const uint8_t rest[3] = {Packed(), FBackgroundColorIndex, FAspectRatio};
  stream.Write(rest, sizeof rest);
  FColorMap.SaveToStream(stream);
}

// Image.

TGIFImage::TGIFImage() : FHeader(*this) {}

TGIFImage::~TGIFImage() = default;

void TGIFImage::SetReductionBits(int bits) {
  // Keeps FReductionBits within 1 to 8 for the reductions in Add.
  if (bits < 1 || bits > 8) throw Exception(Format("Invalid reduction bits %d", bits));
  FReductionBits = bits;
}

void TGIFImage::Warning(const std::string &message) {
  // Without a handler, warnings are dropped.
  if (OnWarning) OnWarning(*this, message);
}

void TGIFImage::Changed() {
  if (OnChange) OnChange(*this);
}

void TGIFImage::Clear() {
  FImages.Clear();
  FHeader.Clear();
  Changed();
}

TGIFFrame &TGIFImage::AddFrame() { return FImages.Add(std::make_unique<TGIFFrame>(*this)); }

TGIFFrame &TGIFImage::Add(const TBitmap &bitmap) {
  // Checked before the picture is reduced, so that a picture too large for
  // a GIF fails at once.
  if (bitmap.Width() > kMaxImageSize || bitmap.Height() > kMaxImageSize) throw Exception("Invalid image size");
  return Add(ReduceForGIF(bitmap, FColorReduction, FDitherMode, FReductionBits));
}

TGIFFrame &TGIFImage::Add(TIndexedPicture picture) {
  // The screen size is saved because SetBounds may grow it; on failure the old size is restored
  // along with removing the frame.
  const int screenWidth = FHeader.ScreenWidth(), screenHeight = FHeader.ScreenHeight();
  TGIFFrame &frame = AddFrame();
  try {
    if (picture.Width > 0 && picture.Height > 0) {
      frame.SetBounds(0, 0, picture.Width, picture.Height);
      frame.LocalColorMap().Assign(picture.Palette);
      frame.Data() = std::move(picture.Pixels);
      const int colors = frame.LocalColorMap().Count();
      // A 256-colour map accepts every byte value, so only smaller maps are checked. With 16
      // colours, a pixel of 20 becomes 0 and one warning is raised for the whole frame.
      if (colors < TGIFColorMap::kMaxColors) {
        bool invalid = false;
        for (uint8_t &pixel : frame.Data())
          if (pixel >= colors) {
            pixel = 0;
            invalid = true;
          }
        if (invalid) Warning("Bitmap image is not valid");
      }
    }
  } catch (...) {
    // AddFrame appended the frame, so the failed frame is the last one.
    FImages.Delete(FImages.Count() - 1);
    FHeader.SetScreenWidth(screenWidth);
    FHeader.SetScreenHeight(screenHeight);
    throw;
  }
  Changed();
  return frame;
}

void TGIFImage::Add(const TGIFPersistent &source) {
  // Dispatch on the dynamic type: a frame is copied into a new frame, and an image is copied frame
  // by frame.
  if (const auto *frame = dynamic_cast<const TGIFFrame *>(&source)) {
    TGIFFrame &copy = AddFrame();
    try {
      copy.Assign(*frame);
    } catch (...) {
      // Assign can throw from SetBounds after the frame was appended, so the partial copy is
      // removed.
      FImages.Delete(FImages.Count() - 1);
      throw;
    }
  } else if (const auto *image = dynamic_cast<const TGIFImage *>(&source)) {
    // Counted first, so that adding an image to itself copies each frame once.
    const int count = image->FrameCount();
    for (int i = 0; i < count; ++i) Add(image->Images()[i]);
  } else {
    throw Exception("Object type not supported for operation");
  }
  Changed();
}

void TGIFImage::Assign(const TGIFImage &source) {
  if (&source == this) return;
  // Clear also calls Changed, so listeners see an empty image before the copy is complete.
  Clear();
  FHeader.ColorMap().Assign(source.FHeader.ColorMap());
  FHeader.SetScreenWidth(source.FHeader.ScreenWidth());
  FHeader.SetScreenHeight(source.FHeader.ScreenHeight());
  FHeader.SetBackgroundColorIndex(source.FHeader.BackgroundColorIndex());
  FHeader.SetAspectRatio(source.FHeader.AspectRatio());
  // Reduction bits keep this image's value.
  FBackgroundColor = source.FBackgroundColor;
  FAnimate = source.FAnimate;
  FTransparent = source.FTransparent;
  FDrawDither = source.FDrawDither;
  FAnimationLoop = source.FAnimationLoop;
  FColorReduction = source.FColorReduction;
  FDitherMode = source.FDitherMode;
  // Each frame takes the source frame's active map as its local map, so frames that shared the
  // global map each get their own copy as well.
  for (int i = 0; i < source.FrameCount(); ++i) AddFrame().Assign(source.Images()[i]);
  Changed();
}

TGIFVersion TGIFImage::Version() const {
  TGIFVersion version = TGIFVersion::gvUnknown;
  // std::max compares the enum's underlying values, so the highest version any frame needs wins.
  for (int i = 0; i < FImages.Count(); ++i) version = std::max(version, FImages[i].Version());
  return version;
}

int TGIFImage::MaxColorBits() const {
  int bits = FHeader.ColorMap().BitsPerPixel();
  // Coding uses this width for every frame that relies on the global map.
  for (int i = 0; i < FImages.Count(); ++i) bits = std::max(bits, FImages[i].LocalColorMap().BitsPerPixel());
  return bits;
}

void TGIFImage::SaveToStream(TGIFStream &stream, TGIFSaveStyle style) const { SaveToStream(stream, style, nullptr); }

void TGIFImage::SaveToStream(TGIFStream &stream, TGIFSaveStyle style, const TImageDataSource &imageData) const {
  // Without frames the version is gvUnknown, so an empty image is refused before any byte is
  // written.
  if (Version() == TGIFVersion::gvUnknown) throw Exception("Cannot save empty GIF");
  // A copy has the same header: the same global map, screen and version.
  FHeader.SaveToStream(stream);
  // imageData is called once for each frame, in order; a null result falls back to the frame's own
  // image data.
  for (int i = 0; i < FImages.Count(); ++i) FImages[i].SaveToStream(stream, style, imageData ? imageData(i) : nullptr);
  stream.WriteByte(kTrailer);
}

void TGIFImage::SaveToFile(const std::string &path, TGIFSaveStyle style) const {
  // Commit runs only after the whole image was written; an exception skips it.
  TGIFFileStream file(path);
  SaveToStream(file, style);
  file.Commit();
}

void TGIFImage::OptimizeColorMaps() { TColorMapOptimizer(*this).Optimize(); }

void TGIFImage::OptimizeFrames(TGIFOptimizeOptions options) { TFrameOptimizer(*this).Optimize(options); }
