#pragma once
// Octree colour quantiser: every pixel descends the tree to a leaf at depth
// ColorBits (or to a node reduced earlier); whenever there are more leaves
// than MaxColors, the deepest reducible node made last is folded into a leaf.
#include <array>
#include <cstdint>
#include <vector>

#include "gif/GIFTypes.h"

class TBitmap;

class TColorQuantizer {
public:
  TColorQuantizer(int maxColors, int colorBits);

  void AddColor(uint8_t red, uint8_t green, uint8_t blue);
  // Feeds every pixel of a 24- or 32-bit picture, rows from the top, each
  // row left to right.
  void ProcessPicture(const TBitmap &picture);
  // The leaf colours, depth first with children in index order.
  std::vector<TGIFColor> ColorTable() const;
  int LeafCount() const { return FLeafCount; }

private:
  static constexpr int32_t kNone = -1;
  struct TNode {
    bool Leaf = false;
    uint32_t PixelCount = 0;
    // 64-bit sums: a one-colour picture of 8.4 million pixels would already
    // overflow 32 signed bits.
    uint64_t Red = 0, Green = 0, Blue = 0;
    std::array<int32_t, 8> Child;
    int32_t NextReducible = kNone;
  };

  int32_t NewNode(int level);
  // The leaf the colour's path ends at, creating the missing nodes on the
  // way (the tree is not reduced here).
  int32_t InsertPath(uint8_t red, uint8_t green, uint8_t blue);
  void FreeNode(int32_t node);
  void ReduceOnce();
  void AppendColors(int32_t node, std::vector<TGIFColor> &table) const;

  int FMaxColors, FColorBits;
  std::vector<TNode> FNodes;
  std::vector<int32_t> FFreeNodes;
  int32_t FRoot = kNone;
  int FLeafCount = 0;
  std::array<int32_t, 8> FReducible;
  // The leaf of the last colour added, valid until the tree is reduced: runs
  // of one colour skip the descent.
  uint32_t FLastColor = 0;
  int32_t FLastLeaf = kNone;
};
