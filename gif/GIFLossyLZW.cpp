/*
 * Codes a frame's image data with LZW, letting a pixel take another allowed index when that keeps
 * the current string growing. The dictionary is held twice: a hash table from (prefix, pixel) to
 * code for the exact look-up, and per-code child and sibling links so Encode can walk every
 * extension of the current string when the exact one is missing. TAllowance weighs each such
 * extension's pixel against the bound for the pixel being coded. Codes go out least significant
 * bit first through TGIFWriter, and the tables are emptied at the end of each Encode so the next
 * frame starts fresh.
 */
#include "gif/GIFLossyLZW.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "gif/GIFQualityPalette.h"
#include "gif/GIFStream.h"
#include "gif/GIFWriter.h"

namespace {

constexpr int kCodes = 4096;
// The code at which the table counts as full and a clear code follows.
constexpr int kFull = 4095;
// Slots of the dictionary's hash table: four times the codes, so probes
// stay short.
constexpr int kSlotBits = 14;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;

// Multiplies with wraparound modulo 2^32 and keeps the top kSlotBits bits of the product as the
// first slot.
uint32_t SlotOf(uint32_t key) { return (key * 2654435761u) >> (32 - kSlotBits); }

// How far a candidate index is from what the pixel wants (smaller is
// better), or -1 when it is not allowed there.
class TAllowance {
public:
  // Only for a lossy coding: the input has a palette and targets.
  explicit TAllowance(const TLossyLZWInput &in) : FIn(in), FPalette(*in.Palette) {}
  // Before the candidates of pixel i are weighed.
  void Start(size_t i) {
    const int want = FIn.Indices[i];
    FTarget = FIn.Targets + i * 3;
    FShown = FIn.Shown ? FIn.Shown + i * 3 : nullptr;
    FWantTransparent = want == FIn.TransparentIndex;
    if (!FWantTransparent) {
      const TGIFColor c = FPalette[size_t(want)];
      // base is the wanted index's own weighted distance to the target, taken as a square root so
      // tolerances add linearly.
      const float base = std::sqrt(float(WeightedDistance(c.Red, c.Green, c.Blue, FTarget[0], FTarget[1], FTarget[2])));
      const int moved = FIn.Moving ? FIn.Moving[i] : 2;
      // Example: base 10, moved 2, Relative 0.5, Tolerance 3 gives 10 * 1.5 + 3 = 18, so FLimit is
      // 324 in squared units; moved 1 gives 13, a still pixel base + StillTolerance.
      const float limit = moved == 0 ? base + FIn.StillTolerance
                                     : base * (1 + (moved >= 2 ? FIn.Relative : 0.0f)) + FIn.Tolerance;
      FLimit = int(limit * limit);
    }
  }
  int Cost(int q) const {
    if (FWantTransparent) {
      if (q == FIn.TransparentIndex) return 0;
      if (!FShown) return -1;
      const TGIFColor c = FPalette[size_t(q)];
      return (c.Red == FShown[0] && c.Green == FShown[1] && c.Blue == FShown[2]) ? 0 : -1;
    }
    // The transparent index shows whatever is underneath, so without Shown its colour is unknown.
    if (q == FIn.TransparentIndex && !FShown) return -1;
    const int d = q == FIn.TransparentIndex
                      ? WeightedDistance(FShown[0], FShown[1], FShown[2], FTarget[0], FTarget[1], FTarget[2])
                      : WeightedDistance(FPalette[size_t(q)], {FTarget[0], FTarget[1], FTarget[2]});
    return d <= FLimit ? d : -1;
  }

private:
  const TLossyLZWInput &FIn;
  const std::vector<TGIFColor> &FPalette;
  const uint8_t *FTarget = nullptr, *FShown = nullptr;
  bool FWantTransparent = false;
  int FLimit = 0;
};

} // namespace

TLossyLZWEncoder::TLossyLZWEncoder()
    : FSlots(size_t(1) << kSlotBits, 0), FPrefix(kCodes), FFirst(kCodes), FSibling(kCodes), FPixel(kCodes) {}

uint32_t TLossyLZWEncoder::Child(int prefix, int pixel) const {
  const uint32_t key = uint32_t(prefix) << 8 | uint32_t(pixel);
  for (uint32_t slot = SlotOf(key);; slot = (slot + 1) & kSlotMask) {
    const uint32_t entry = FSlots[slot];
    if (entry == 0) return 0;
    // The code sits in the low 12 bits; entry 0 marks a free slot, and codes added are at least
    // clear + 2, so a stored entry is never 0.
    if (entry >> 12 == key) return entry & 0xFFF;
  }
}

void TLossyLZWEncoder::AddChild(int prefix, int pixel, int code) {
  const uint32_t key = uint32_t(prefix) << 8 | uint32_t(pixel);
  uint32_t slot = SlotOf(key);
  while (FSlots[slot] != 0) slot = (slot + 1) & kSlotMask;
  FSlots[slot] = key << 12 | uint32_t(code);
}

std::vector<uint8_t> TLossyLZWEncoder::Encode(const TLossyLZWInput &in, std::vector<uint8_t> &coded) {
  if (in.Bits < 1 || in.Bits > 8) throw std::invalid_argument("LZW coding needs 1 to 8 bits a pixel");
  const int colors = 1 << in.Bits;
  // A negative width or height counts as 0 pixels.
  const size_t pixels = size_t(std::max(in.Width, 0)) * size_t(std::max(in.Height, 0));
  for (size_t i = 0; i < pixels; ++i)
    if (in.Indices[i] >= colors) throw std::invalid_argument("Color not in color table");
  const bool lossy = in.Palette != nullptr && in.Targets != nullptr;
  if (lossy && (int(in.Palette->size()) > colors || in.TransparentIndex >= colors))
    throw std::invalid_argument("The palette does not fit the code size");
  if (lossy)
    for (size_t i = 0; i < pixels; ++i)
      if (in.Indices[i] != in.TransparentIndex && in.Indices[i] >= in.Palette->size())
        throw std::invalid_argument("Color not in color table");

  const int m = std::max(2, in.Bits);
  const int clear = 1 << m, end = clear + 1;
  TGIFMemoryStream stream;
  stream.WriteByte(uint8_t(m));
  TGIFWriter writer(stream);
  uint32_t bits = 0;
  int waiting = 0;
  int width = m + 1, limit = (1 << width) - 1, next = clear + 2;
  auto output = [&](int code) {
    bits |= uint32_t(code) << waiting;
    waiting += width;
    while (waiting >= 8) {
      writer.Write(uint8_t(bits & 0xFF));
      bits >>= 8;
      waiting -= 8;
    }
    if (code == clear) {
      width = m + 1;
      limit = (1 << width) - 1;
    } else if (next > limit) {
      ++width;
      // At 12 bits the limit is set past any code, so width stops at 12; Encode clears at kFull
      // before next could go further.
      limit = width == 12 ? kCodes : (1 << width) - 1;
    }
  };
  auto reset = [&] {
    // (Every slot in use holds a code of this run: emptying all of them
    // leaves no probe chain broken.)
    if (next > clear + 2) std::fill(FSlots.begin(), FSlots.end(), 0u);
    // Only codes below next have been linked since the last clear.
    std::fill(FFirst.begin(), FFirst.begin() + next, uint16_t(0));
    next = clear + 2;
  };
  // A fresh encoder's tables are empty; one used before was reset at its end.
  coded.resize(pixels);
  if (pixels == 0) {
    output(end);
  } else {
    output(clear);
    std::optional<TAllowance> allowance;
    if (lossy) allowance.emplace(in);
    int current = in.Indices[0];
    coded[0] = in.Indices[0];
    for (size_t i = 1; i < pixels; ++i) {
      const int p = in.Indices[i];
      if (const int c = int(Child(current, p))) {
        current = c;
        coded[i] = uint8_t(p);
        continue;
      }
      // No exact extension: pick the allowed child of current with the smallest cost, the first
      // one found winning a tie.
      if (lossy) {
        allowance->Start(i);
        int best = 0, bestCost = INT_MAX;
        for (int c = FFirst[size_t(current)]; c; c = FSibling[size_t(c)]) {
          const int cost = allowance->Cost(FPixel[size_t(c)]);
          if (cost >= 0 && cost < bestCost) {
            bestCost = cost;
            best = c;
          }
        }
        if (best) {
          current = best;
          // The reported index is the substituted one, matching what a decoder will produce.
          coded[i] = FPixel[size_t(best)];
          continue;
        }
      }
      output(current);
      // Instead of adding a 4095th entry, a clear code restarts the dictionary; the string for p
      // is not added.
      if (next >= kFull) {
        output(clear);
        reset();
      } else {
        AddChild(current, p, next);
        FPrefix[size_t(next)] = uint16_t(current);
        FPixel[size_t(next)] = uint8_t(p);
        // Pushes the new code onto the front of current's child list.
        FSibling[size_t(next)] = FFirst[size_t(current)];
        FFirst[size_t(current)] = uint16_t(next);
        FFirst[size_t(next)] = 0;
        ++next;
      }
      // A new string starts with the wanted pixel unchanged; substitution happens only while
      // extending.
      current = p;
      coded[i] = uint8_t(p);
    }
    output(current);
    output(end);
  }
  // Pads the last partial byte with zero bits.
  if (waiting > 0) writer.Write(uint8_t(bits & 0xFF));
  writer.Finish();
  // Leaves the tables empty for the next Encode, which relies on this instead of clearing at its
  // start.
  reset();
  return stream.TakeBytes();
}
