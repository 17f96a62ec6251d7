#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gif/GIFTypes.h"

class TGIFStream;

// Common base of everything that can be handed to TGIFImage::Add; the image
// decides at run time which kinds it accepts.
class TGIFPersistent {
public:
  virtual ~TGIFPersistent() = default;

protected:
  TGIFPersistent() = default;
  TGIFPersistent(const TGIFPersistent &) = default;
  TGIFPersistent &operator=(const TGIFPersistent &) = default;
};

// Up to 256 colours of a global or local colour table, and whether they are
// sorted by importance (set by colour-map optimisation).
class TGIFColorMap : public TGIFPersistent {
public:
  static constexpr int kMaxColors = 256;

  int Count() const { return FCount; }
  bool Empty() const { return FCount == 0; }
  bool Full() const { return FCount == kMaxColors; }
  const TGIFColor &operator[](int index) const { return FColors[size_t(index)]; }
  void SetColor(int index, TGIFColor color);
  // Appends a colour and returns its index; a full map throws.
  int Add(TGIFColor color);
  void Clear();
  void Assign(const std::vector<TGIFColor> &colors);
  void Assign(const TGIFColorMap &source);

  bool Sorted() const { return FSorted; }
  void SetSorted(bool sorted) { FSorted = sorted; }

  // Bits per pixel of the table: 0 when empty, otherwise the smallest b >= 1
  // with 2^b >= Count.
  int BitsPerPixel() const;
  // The table as written: the colours, then black up to 2^BitsPerPixel.
  void SaveToStream(TGIFStream &stream) const;

private:
  std::array<TGIFColor, kMaxColors> FColors{};
  int FCount = 0;
  bool FSorted = false;
};

// The bits per pixel a table of `count` colours needs (0 for none).
int ColorTableBits(int count);
