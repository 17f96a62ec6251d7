#pragma once
// Extension blocks attached to a frame. Every extension needs GIF89a.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gif/GIFImage.h"

class TGIFExtension : public TGIFItem {
public:
  explicit TGIFExtension(TGIFFrame &frame) : TGIFItem(frame.Image()), FFrame(&frame) {}

  TGIFFrame &Frame() const { return *FFrame; }
  virtual uint8_t Label() const = 0;
  // A copy of this extension for another frame (not yet attached to it).
  virtual std::unique_ptr<TGIFExtension> CloneFor(TGIFFrame &frame) const = 0;
  TGIFVersion Version() const override { return TGIFVersion::gv89a; }

private:
  TGIFFrame *FFrame;
};

// Label 0xF9: disposal, delay and transparency of the frame that follows.
class TGIFGraphicControlExtension : public TGIFExtension {
public:
  static constexpr uint8_t kLabel = 0xF9;
  using TGIFExtension::TGIFExtension;

  uint8_t Label() const override { return kLabel; }
  std::unique_ptr<TGIFExtension> CloneFor(TGIFFrame &frame) const override;
  void SaveToStream(TGIFStream &stream) const override;

  // Bit 0 transparent, bit 1 user input, bits 2 to 4 disposal.
  uint8_t Packed() const { return FPacked; }
  void SetPacked(uint8_t packed) { FPacked = packed; }
  bool Transparent() const { return (FPacked & 0x01) != 0; }
  void SetTransparent(bool transparent);
  bool UserInput() const { return (FPacked & 0x02) != 0; }
  void SetUserInput(bool userInput);
  TDisposalMethod Disposal() const { return TDisposalMethod((FPacked >> 2) & 0x07); }
  void SetDisposal(TDisposalMethod disposal);
  // Hundredths of a second.
  uint16_t Delay() const { return FDelay; }
  void SetDelay(uint16_t delay) { FDelay = delay; }
  uint8_t TransparentColorIndex() const { return FTransparentColorIndex; }
  void SetTransparentColorIndex(uint8_t index) { FTransparentColorIndex = index; }

private:
  uint8_t FPacked = 0;
  uint16_t FDelay = 0;
  uint8_t FTransparentColorIndex = 0;
};

// Label 0xFF: an 8-byte identifier, a 3-byte authentication code and data
// sub-blocks that the subclass writes.
class TGIFApplicationExtension : public TGIFExtension {
public:
  static constexpr uint8_t kLabel = 0xFF;
  using TGIFExtension::TGIFExtension;

  uint8_t Label() const override { return kLabel; }
  void SaveToStream(TGIFStream &stream) const override;

  const std::array<uint8_t, 8> &Identifier() const { return FIdentifier; }
  const std::array<uint8_t, 3> &Authentication() const { return FAuthentication; }
  void SetIdentifier(const std::string &identifier, const std::string &authentication);

protected:
  // The data sub-blocks, without the terminator.
  virtual void SaveData(TGIFStream &stream) const = 0;
  void CopyIdentity(const TGIFApplicationExtension &source);

private:
  std::array<uint8_t, 8> FIdentifier{};
  std::array<uint8_t, 3> FAuthentication{};
};

// "NETSCAPE2.0": how often the animation repeats.
class TGIFAppExtNSLoop : public TGIFApplicationExtension {
public:
  explicit TGIFAppExtNSLoop(TGIFFrame &frame);

  std::unique_ptr<TGIFExtension> CloneFor(TGIFFrame &frame) const override;
  // 0 loops forever.
  uint16_t Loops() const { return FLoops; }
  void SetLoops(uint16_t loops) { FLoops = loops; }
  // Written only when not 0.
  uint32_t BufferSize() const { return FBufferSize; }
  void SetBufferSize(uint32_t size) { FBufferSize = size; }

protected:
  void SaveData(TGIFStream &stream) const override;

private:
  uint16_t FLoops = 0;
  uint32_t FBufferSize = 0;
};

// Any other application extension: its data are written back as stored.
class TGIFUnknownAppExtension : public TGIFApplicationExtension {
public:
  using TGIFApplicationExtension::TGIFApplicationExtension;

  std::unique_ptr<TGIFExtension> CloneFor(TGIFFrame &frame) const override;
  const std::vector<uint8_t> &Data() const { return FData; }
  void SetData(std::vector<uint8_t> data) { FData = std::move(data); }

protected:
  void SaveData(TGIFStream &stream) const override;

private:
  std::vector<uint8_t> FData;
};

// Label 0xFE: free text.
class TGIFCommentExtension : public TGIFExtension {
public:
  static constexpr uint8_t kLabel = 0xFE;
  using TGIFExtension::TGIFExtension;

  uint8_t Label() const override { return kLabel; }
  std::unique_ptr<TGIFExtension> CloneFor(TGIFFrame &frame) const override;
  void SaveToStream(TGIFStream &stream) const override;
  const std::string &Text() const { return FText; }
  void SetText(std::string text) { FText = std::move(text); }

private:
  std::string FText;
};

// Label 0x01: text drawn in a character grid.
class TGIFTextExtension : public TGIFExtension {
public:
  static constexpr uint8_t kLabel = 0x01;
  using TGIFExtension::TGIFExtension;

  uint8_t Label() const override { return kLabel; }
  std::unique_ptr<TGIFExtension> CloneFor(TGIFFrame &frame) const override;
  void SaveToStream(TGIFStream &stream) const override;

  uint16_t GridLeft = 0, GridTop = 0, GridWidth = 0, GridHeight = 0;
  uint8_t CellWidth = 0, CellHeight = 0;
  uint8_t ForegroundColorIndex = 0, BackgroundColorIndex = 0;
  std::string Text;
};

// Writes data as sub-blocks of at most 255 bytes (no terminator).
void WriteDataSubBlocks(TGIFStream &stream, const uint8_t *data, size_t size);
