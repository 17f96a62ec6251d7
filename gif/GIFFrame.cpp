/*
 * Holds one frame's descriptor, pixels and extensions, and writes them as an image block. Pixels
 * live either raw in FData or, after Freeze, as an LZW-coded image data block in FCoded, together
 * with the coding used to make it. Thaw, SaveToStream and RemappedImageData reuse that block when
 * the coding still matches and decode it otherwise. Coding reads the local map or the owning
 * image's global map and widest table, so a frame's output depends on its image's header. A cached
 * pointer tracks the single graphic control extension, and AddExtension and DeleteExtension keep
 * it in step with the list.
 */
#include <algorithm>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFStream.h"
#include "gif/GIFLZW.h"
#include "platform/Exception.h"

namespace {
constexpr int kMaxCoordinate = 65535;
constexpr uint8_t kImageSeparator = 0x2C;
// Descriptor bits kept as stored: interlace (6) and bit 4.
constexpr uint8_t kKeptDescriptorBits = 0x50;
} // namespace

TGIFFrame::TGIFFrame(TGIFImage &image) : TGIFItem(image) {}

TGIFFrame::~TGIFFrame() = default;

void TGIFFrame::SetBounds(int left, int top, int width, int height) {
  // Rejects negative values and any right or bottom edge past 65535. Left 65000 with width 600
  // reaches 65600 and throws before any field changes.
  if (left < 0 || top < 0 || width < 0 || height < 0 || left + width > kMaxCoordinate ||
      top + height > kMaxCoordinate)
    throw Exception("Invalid image size");
  // Existing pixels are replaced by zeros, so callers that want to keep pixels must save them
  // first.
  FData.assign(size_t(width) * size_t(height), 0);
  FLeft = left;
  FTop = top;
  FWidth = width;
  FHeight = height;
  TGIFHeader &header = Image().Header();
  // The screen only grows. A frame at left 100 with width 50 raises a 120-wide screen to 150 but
  // leaves a 200-wide screen as it is.
  if (left + width > header.ScreenWidth()) header.SetScreenWidth(left + width);
  if (top + height > header.ScreenHeight()) header.SetScreenHeight(top + height);
}

void TGIFFrame::Clear() {
  FData.clear();
  // Releasing capacity as well makes PixelBytes drop to 0.
  FData.shrink_to_fit();
  FCoded.clear();
  FCoded.shrink_to_fit();
  FLeft = FTop = FWidth = FHeight = 0;
}

void TGIFFrame::SetInterlaced(bool interlaced) {
  FPacked = uint8_t(interlaced ? FPacked | 0x40 : FPacked & ~0x40);
}

uint8_t TGIFFrame::PackedFor(const TGIFColorMap &localMap) const {
  // Only the interlace bit and bit 4 survive from the stored byte; the table flag, sort flag and
  // size field are rebuilt from localMap. A sorted map of 5 bits per pixel gives 0x80 | 0x20 | 4 =
  // 0xA4, plus 0x40 if interlaced.
  uint8_t packed = FPacked & kKeptDescriptorBits;
  if (!localMap.Empty()) {
    packed |= 0x80;
    if (localMap.Sorted()) packed |= 0x20;
    packed |= uint8_t((localMap.BitsPerPixel() - 1) & 0x07);
  }
  return packed;
}

const TGIFColorMap &TGIFFrame::ActiveColorMap() const {
  const TGIFColorMap &global = Image().Header().ColorMap();
  // The global map is chosen only when the local map is empty and the global map is not. When both
  // are empty, the empty local map is returned.
  return !FLocalColorMap.Empty() || global.Empty() ? FLocalColorMap : global;
}

TGIFColorMap &TGIFFrame::ActiveColorMap() {
  TGIFColorMap &global = Image().Header().ColorMap();
  return !FLocalColorMap.Empty() || global.Empty() ? FLocalColorMap : global;
}

void TGIFFrame::AddExtension(std::unique_ptr<TGIFExtension> extension) {
  // CloneFor and the template AddExtension both build the extension with this frame, so their
  // results pass this check.
  if (&extension->Frame() != this) throw Exception("The extension belongs to another frame");
  auto *control = dynamic_cast<TGIFGraphicControlExtension *>(extension.get());
  // The check runs before Add, so a rejected second control extension leaves the list unchanged.
  if (control && FGraphicControlExtension)
    throw Exception("A frame holds at most one graphic control extension");
  FExtensions.Add(std::move(extension));
  if (control) FGraphicControlExtension = control;
}

void TGIFFrame::DeleteExtension(int index) {
  // The cache is cleared before Delete destroys the object; otherwise GraphicControlExtension
  // would point to freed memory.
  if (&FExtensions[index] == FGraphicControlExtension) FGraphicControlExtension = nullptr;
  FExtensions.Delete(index);
}

TGIFGraphicControlExtension &TGIFFrame::EnsureGraphicControlExtension() {
  // The template overload goes through AddExtension, which sets the cached pointer that is
  // returned here.
  if (!FGraphicControlExtension) AddExtension<TGIFGraphicControlExtension>();
  return *FGraphicControlExtension;
}

// Without a control extension the frame counts as opaque, with index 0 and no delay.
bool TGIFFrame::Transparent() const { return FGraphicControlExtension && FGraphicControlExtension->Transparent(); }

int TGIFFrame::TransparentIndex() const {
  return FGraphicControlExtension ? FGraphicControlExtension->TransparentColorIndex() : 0;
}

int TGIFFrame::Delay() const { return FGraphicControlExtension ? FGraphicControlExtension->Delay() : 0; }

void TGIFFrame::Assign(const TGIFFrame &source) {
  if (&source == this) return;
  // Copy the pixels before SetBounds, which would clear them.
  std::vector<uint8_t> data = source.FData;
  SetBounds(source.FLeft, source.FTop, source.FWidth, source.FHeight);
  FData = std::move(data);
  FCoded = source.FCoded;
  FCodedWith = source.FCodedWith;
  FPacked = source.FPacked;
  // A source frame that used the global map gives this frame a local copy of that map.
  FLocalColorMap.Assign(source.ActiveColorMap());
  while (FExtensions.Count() > 0) DeleteExtension(FExtensions.Count() - 1);
  // The existing extensions were removed through DeleteExtension, which clears the cached pointer;
  // adding the clones sets it again if the source had a control extension.
  for (int i = 0; i < source.FExtensions.Count(); ++i) AddExtension(source.FExtensions[i].CloneFor(*this));
}

TGIFVersion TGIFFrame::Version() const {
  // Any extension or a sorted active map needs 89a; otherwise 87a is enough.
  if (FExtensions.Count() > 0 || ActiveColorMap().Sorted()) return TGIFVersion::gv89a;
  return TGIFVersion::gv87a;
}

TGIFFrame::TCoding TGIFFrame::Coding(TGIFSaveStyle style) const {
  // A copy save writes the active map as the local map, so the coding follows that map.
  const TGIFColorMap &local = style == TGIFSaveStyle::ssAsCopy ? ActiveColorMap() : FLocalColorMap;
  if (!local.Empty()) return {local.BitsPerPixel(), local.Count()};
  // A frame on the global map is coded with the widest table of the image;
  // its pixels must still lie inside the global table itself. (A copy has
  // the same widest table: its local maps are the frames' active maps.)
  const int bits = Image().MaxColorBits();
  const TGIFColorMap &global = Image().Header().ColorMap();
  // With an empty global map the limit is 1 << bits, for example 256 for 8 bits; otherwise pixels
  // must stay below the global count.
  return {bits, global.Empty() ? 1 << bits : global.Count()};
}

void TGIFFrame::Freeze() {
  // The block is coded without interlace, so an interlaced frame stays raw.
  if (Frozen() || Empty() || Interlaced()) return;
  // Coding as for a copy save lets later calls reuse FCoded whenever their coding equals
  // FCodedWith.
  const TCoding coding = Coding(TGIFSaveStyle::ssAsCopy);
  TGIFMemoryStream coded;
  try {
    TLZWEncoder().Encode(coded, FData.data(), FWidth, FHeight, false, coding.Bits, coding.Colors);
  } catch (const Exception &) {
    return; // the save reports the pixels that do not fit
  }
  FCoded = coded.TakeBytes();
  FCoded.shrink_to_fit();
  FCodedWith = coding;
  // The raw pixels are dropped only after encoding succeeded, so a failed encode leaves the frame
  // raw and usable.
  FData.clear();
  FData.shrink_to_fit();
}

void TGIFFrame::Thaw() {
  if (!Frozen()) return;
  FData = DecodeImageData(FCoded, FWidth, FHeight);
  FCoded.clear();
  FCoded.shrink_to_fit();
}

std::vector<uint8_t> TGIFFrame::RemappedImageData(const std::array<uint8_t, 256> &map, TGIFSaveStyle style,
                                                  bool distinct) const {
  const TCoding coding = Coding(style);
  // Relabelling is used only when the codes were made with the same coding and the map is
  // one-to-one; otherwise the pixels are decoded, remapped and encoded again, with interlace.
  if (distinct && Frozen() && coding == FCodedWith) return RelabelImageData(FCoded, map, coding.Colors);
  std::vector<uint8_t> pixels = Frozen() ? DecodeImageData(FCoded, FWidth, FHeight) : FData;
  for (uint8_t &pixel : pixels) pixel = map[pixel];
  TGIFMemoryStream coded;
  TLZWEncoder().Encode(coded, pixels.data(), FWidth, FHeight, Interlaced(), coding.Bits, coding.Colors);
  return coded.TakeBytes();
}

void TGIFFrame::SaveToStream(TGIFStream &stream, TGIFSaveStyle style, const std::vector<uint8_t> *imageData) const {
  FExtensions.SaveToStream(stream);
  // Extensions are written before the descriptor; an empty frame writes only them and no image
  // block.
  if (Empty()) return;

  TGIFImage &image = Image();
  const TGIFHeader &header = image.Header();
  // The frame is still written with bounds outside the screen; the warning only reports it.
  if (FLeft + FWidth > header.ScreenWidth() || FTop + FHeight > header.ScreenHeight())
    image.Warning("Image exceeds Logical Screen size");

  const TGIFColorMap &local = style == TGIFSaveStyle::ssAsCopy ? ActiveColorMap() : FLocalColorMap;
  stream.WriteByte(kImageSeparator);
  stream.WriteWord(uint16_t(FLeft));
  stream.WriteWord(uint16_t(FTop));
  stream.WriteWord(uint16_t(FWidth));
  stream.WriteWord(uint16_t(FHeight));
  stream.WriteByte(PackedFor(local));
  local.SaveToStream(stream);

  // A supplied block replaces the frame's own image data, and nothing here checks it against the
  // frame's coding.
  if (imageData) {
    stream.Write(imageData->data(), imageData->size());
    return;
  }
  const TCoding coding = Coding(style);
  // The frozen block is written as it is when it was coded with the same bits and colour limit
  // this save needs.
  if (Frozen() && coding == FCodedWith) {
    stream.Write(FCoded.data(), FCoded.size());
    return;
  }
  // Otherwise the block is decoded into a temporary, and the const frame stays frozen.
  const std::vector<uint8_t> thawed = Frozen() ? DecodeImageData(FCoded, FWidth, FHeight) : std::vector<uint8_t>{};
  const std::vector<uint8_t> &pixels = Frozen() ? thawed : FData;
  TLZWEncoder().Encode(stream, pixels.data(), FWidth, FHeight, Interlaced(), coding.Bits, coding.Colors);
}
