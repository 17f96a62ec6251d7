/*
 * Writes the extension blocks a frame can carry in a GIF89a file, and copies them onto another
 * frame. Each SaveToStream writes the extension introducer, the type's label and then either a
 * fixed-size block or data sub-blocks followed by a zero terminator. WriteDataSubBlocks splits
 * variable data and leaves the terminator to the caller. Application extensions divide the work:
 * the base class writes the identity header and the terminator, and each subclass writes only its
 * sub-blocks through SaveData. CloneFor builds a new object bound to the target frame and copies
 * the field values; the caller must still attach the copy to that frame.
 */
#include "gif/GIFExtensions.h"

#include <algorithm>

#include "gif/GIFStream.h"

namespace {
constexpr uint8_t kExtensionIntroducer = 0x21;
}

// A sub-block's one-byte size limits it to 255 bytes, so 600 bytes become blocks of 255, 255 and
// 90. Zero size writes nothing, and the caller's terminator alone then marks the empty data.
void WriteDataSubBlocks(TGIFStream &stream, const uint8_t *data, size_t size) {
  while (size > 0) {
    const size_t block = std::min<size_t>(size, 255);
    stream.WriteByte(uint8_t(block));
    stream.Write(data, block);
    data += block;
    size -= block;
  }
}

// Graphic control extension.

void TGIFGraphicControlExtension::SetTransparent(bool transparent) {
  // Only bit 0 changes; the user-input and disposal bits keep their values.
  FPacked = uint8_t(transparent ? FPacked | 0x01 : FPacked & ~0x01);
}

void TGIFGraphicControlExtension::SetUserInput(bool userInput) {
  FPacked = uint8_t(userInput ? FPacked | 0x02 : FPacked & ~0x02);
}

void TGIFGraphicControlExtension::SetDisposal(TDisposalMethod disposal) {
  // Clears bits 2 to 4, then puts the disposal's low three bits there. Disposal 2 gives 2 << 2 =
  // 0x08, and bits 0 and 1 stay as they were; larger values are cut to three bits.
  FPacked = uint8_t((FPacked & ~0x1C) | (uint8_t(disposal) & 0x07) << 2);
}

std::unique_ptr<TGIFExtension> TGIFGraphicControlExtension::CloneFor(TGIFFrame &frame) const {
  // The copy is made for the target frame but not attached to it; the caller passes it to that
  // frame's AddExtension.
  auto copy = std::make_unique<TGIFGraphicControlExtension>(frame);
  copy->FPacked = FPacked;
  copy->FDelay = FDelay;
  copy->FTransparentColorIndex = FTransparentColorIndex;
  return copy;
}

void TGIFGraphicControlExtension::SaveToStream(TGIFStream &stream) const {
  // Fixed layout: block size 4, the packed byte, the delay low byte first (300 gives 0x2C then
  // 0x01), the transparent index and the zero terminator.
  const uint8_t bytes[8] = {kExtensionIntroducer, kLabel, 4, FPacked, uint8_t(FDelay),
                            uint8_t(FDelay >> 8), FTransparentColorIndex, 0};
  stream.Write(bytes, sizeof bytes);
}

// Application extensions.

void TGIFApplicationExtension::SetIdentifier(const std::string &identifier,
                                             const std::string &authentication) {
  // Zeroing first means a short string leaves zero padding: identifier "ABC" fills 3 bytes and
  // leaves 5 zeros. Longer strings are cut to 8 and 3 bytes.
  FIdentifier.fill(0);
  FAuthentication.fill(0);
  std::copy_n(identifier.begin(), std::min(identifier.size(), FIdentifier.size()), FIdentifier.begin());
  std::copy_n(authentication.begin(), std::min(authentication.size(), FAuthentication.size()),
              FAuthentication.begin());
}

void TGIFApplicationExtension::CopyIdentity(const TGIFApplicationExtension &source) {
  FIdentifier = source.FIdentifier;
  FAuthentication = source.FAuthentication;
}

void TGIFApplicationExtension::SaveToStream(TGIFStream &stream) const {
  // 11 is the size of the identity block that follows: 8 identifier bytes plus 3 authentication
  // bytes.
  const uint8_t head[3] = {kExtensionIntroducer, kLabel, 11};
  stream.Write(head, sizeof head);
  stream.Write(FIdentifier.data(), FIdentifier.size());
  stream.Write(FAuthentication.data(), FAuthentication.size());
  // The subclass writes only its sub-blocks here; the single zero terminator after them is shared
  // by all subclasses.
  SaveData(stream);
  stream.WriteByte(0);
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFFrame &frame) : TGIFApplicationExtension(frame) {
  SetIdentifier("NETSCAPE", "2.0");
}

std::unique_ptr<TGIFExtension> TGIFAppExtNSLoop::CloneFor(TGIFFrame &frame) const {
  auto copy = std::make_unique<TGIFAppExtNSLoop>(frame);
  copy->CopyIdentity(*this);
  copy->FLoops = FLoops;
  copy->FBufferSize = FBufferSize;
  return copy;
}

void TGIFAppExtNSLoop::SaveData(TGIFStream &stream) const {
  // Sub-block of size 3, id 1, then the loop count low byte first. It is written for every value,
  // including 0.
  const uint8_t loop[4] = {3, 1, uint8_t(FLoops), uint8_t(FLoops >> 8)};
  stream.Write(loop, sizeof loop);
  // The buffer sub-block (size 5, id 2, four bytes low first) follows only for a non-zero size.
  if (FBufferSize != 0) {
    const uint8_t buffer[6] = {5,
                               2,
                               uint8_t(FBufferSize),
                               uint8_t(FBufferSize >> 8),
                               uint8_t(FBufferSize >> 16),
                               uint8_t(FBufferSize >> 24)};
    stream.Write(buffer, sizeof buffer);
  }
}

std::unique_ptr<TGIFExtension> TGIFUnknownAppExtension::CloneFor(TGIFFrame &frame) const {
  auto copy = std::make_unique<TGIFUnknownAppExtension>(frame);
  copy->CopyIdentity(*this);
  copy->FData = FData;
  return copy;
}

void TGIFUnknownAppExtension::SaveData(TGIFStream &stream) const {
  // The stored bytes are split again into sub-blocks of at most 255 bytes.
  WriteDataSubBlocks(stream, FData.data(), FData.size());
}

// Comment and text extensions.

std::unique_ptr<TGIFExtension> TGIFCommentExtension::CloneFor(TGIFFrame &frame) const {
  auto copy = std::make_unique<TGIFCommentExtension>(frame);
  copy->FText = FText;
  return copy;
}

void TGIFCommentExtension::SaveToStream(TGIFStream &stream) const {
  // Comments have no fixed-size block; the text goes straight into sub-blocks, and an empty text
  // writes only the terminator.
  const uint8_t head[2] = {kExtensionIntroducer, kLabel};
  stream.Write(head, sizeof head);
  WriteDataSubBlocks(stream, reinterpret_cast<const uint8_t *>(FText.data()), FText.size());
  stream.WriteByte(0);
}

std::unique_ptr<TGIFExtension> TGIFTextExtension::CloneFor(TGIFFrame &frame) const {
  auto copy = std::make_unique<TGIFTextExtension>(frame);
  copy->GridLeft = GridLeft;
  copy->GridTop = GridTop;
  copy->GridWidth = GridWidth;
  copy->GridHeight = GridHeight;
  copy->CellWidth = CellWidth;
  copy->CellHeight = CellHeight;
  copy->ForegroundColorIndex = ForegroundColorIndex;
  copy->BackgroundColorIndex = BackgroundColorIndex;
  copy->Text = Text;
  return copy;
}

void TGIFTextExtension::SaveToStream(TGIFStream &stream) const {
  // 12 is the size of the fixed block: four 16-bit grid values (8 bytes) plus four one-byte cell
  // and colour fields.
  const uint8_t head[3] = {kExtensionIntroducer, kLabel, 12};
  stream.Write(head, sizeof head);
  stream.WriteWord(GridLeft);
  stream.WriteWord(GridTop);
  stream.WriteWord(GridWidth);
  stream.WriteWord(GridHeight);
  const uint8_t cells[4] = {CellWidth, CellHeight, ForegroundColorIndex, BackgroundColorIndex};
  stream.Write(cells, sizeof cells);
  WriteDataSubBlocks(stream, reinterpret_cast<const uint8_t *>(Text.data()), Text.size());
  stream.WriteByte(0);
}
