#include "gif/GIFQuantizer.h"

#include "platform/Bitmap.h"
#include "platform/Exception.h"
#include "platform/Format.h"

TColorQuantizer::TColorQuantizer(int maxColors, int colorBits)
    : FMaxColors(maxColors), FColorBits(colorBits) {
  if (maxColors < 1 || colorBits < 1 || colorBits > 8)
    throw Exception(Format("Invalid quantizer settings: %d colors, %d bits", maxColors, colorBits));
  FReducible.fill(kNone);
}

int32_t TColorQuantizer::NewNode(int level) {
  int32_t index;
  if (!FFreeNodes.empty()) {
    index = FFreeNodes.back();
    FFreeNodes.pop_back();
    FNodes[size_t(index)] = TNode{};
  } else {
    index = int32_t(FNodes.size());
    FNodes.emplace_back();
  }
  TNode &node = FNodes[size_t(index)];
  node.Child.fill(kNone);
  if (level == FColorBits) {
    node.Leaf = true;
    ++FLeafCount;
  } else {
    node.NextReducible = FReducible[size_t(level)];
    FReducible[size_t(level)] = index;
  }
  return index;
}

void TColorQuantizer::FreeNode(int32_t node) { FFreeNodes.push_back(node); }

int32_t TColorQuantizer::InsertPath(uint8_t red, uint8_t green, uint8_t blue) {
  if (FRoot == kNone) FRoot = NewNode(0);
  int32_t node = FRoot;
  for (int level = 0; !FNodes[size_t(node)].Leaf; ++level) {
    const int shift = 7 - level;
    const int child = ((red >> shift) & 1) << 2 | ((green >> shift) & 1) << 1 | ((blue >> shift) & 1);
    int32_t next = FNodes[size_t(node)].Child[size_t(child)];
    if (next == kNone) {
      next = NewNode(level + 1); // may move FNodes
      FNodes[size_t(node)].Child[size_t(child)] = next;
    }
    node = next;
  }
  return node;
}

void TColorQuantizer::AddColor(uint8_t red, uint8_t green, uint8_t blue) {
  const uint32_t color = uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
  if (FLastLeaf == kNone || color != FLastColor) {
    FLastLeaf = InsertPath(red, green, blue);
    FLastColor = color;
  }
  TNode &leaf = FNodes[size_t(FLastLeaf)];
  ++leaf.PixelCount;
  leaf.Red += red;
  leaf.Green += green;
  leaf.Blue += blue;
  while (FLeafCount > FMaxColors) ReduceOnce();
}

void TColorQuantizer::ReduceOnce() {
  int level = FColorBits - 1;
  while (level >= 0 && FReducible[size_t(level)] == kNone) --level;
  if (level < 0) {
    // Only possible with fewer than one colour allowed, which the
    // constructor refuses; stop rather than loop.
    FLeafCount = FMaxColors;
    return;
  }
  const int32_t index = FReducible[size_t(level)];
  TNode &node = FNodes[size_t(index)];
  FReducible[size_t(level)] = node.NextReducible;
  node.NextReducible = kNone;
  int children = 0;
  for (int32_t &child : node.Child) {
    if (child == kNone) continue;
    const TNode &c = FNodes[size_t(child)];
    node.PixelCount += c.PixelCount;
    node.Red += c.Red;
    node.Green += c.Green;
    node.Blue += c.Blue;
    FreeNode(child);
    child = kNone;
    ++children;
  }
  node.Leaf = true;
  FLeafCount -= children - 1;
  FLastLeaf = kNone;
}

namespace {

// What the pixels of one path through the tree added up to.
struct TPathSums {
  uint32_t Count, Red, Green, Blue;
};

// 32-bit sums hold up to this many pixels of one path.
constexpr size_t kMaxSummedPixels = 0xFFFFFFFFu / 255;

// One table per thread, all zero between pictures.
std::vector<TPathSums> &PathSums(size_t size) {
  thread_local std::vector<TPathSums> sums;
  if (sums.size() < size) sums.assign(size, {});
  return sums;
}

// Adds every pixel to the sums of its path and calls newPath for a path not
// seen before, first. Step and Bits are constants where they are not 0.
template <int Step, int Bits, class TNewPath>
void SumPaths(const TBitmap &picture, TPathSums *sums, TNewPath &newPath, int step = Step, int bits = Bits) {
  if (Step != 0) step = Step;
  if (Bits != 0) bits = Bits;
  const int shift = 8 - bits;
  for (int y = 0; y < picture.Height(); ++y) {
    const uint8_t *p = picture.ScanLine(y), *end = p + size_t(picture.Width()) * size_t(step);
    for (; p != end; p += step) {
      const uint8_t red = p[2], green = p[1], blue = p[0];
      const uint32_t path = uint32_t(red >> shift) << (2 * bits) | uint32_t(green >> shift) << bits | blue >> shift;
      TPathSums &s = sums[path];
      if (s.Count == 0) [[unlikely]]
        newPath(path, red, green, blue);
      ++s.Count;
      s.Red += red;
      s.Green += green;
      s.Blue += blue;
    }
  }
}

} // namespace

void TColorQuantizer::ProcessPicture(const TBitmap &picture) {
  const int step = picture.PixelFormat() == TPixelFormat::pf32bit ? 4 : 3;
  if (picture.PixelFormat() != TPixelFormat::pf24bit && picture.PixelFormat() != TPixelFormat::pf32bit)
    throw Exception("The quantizer needs a 24- or 32-bit picture");
  const size_t pixels = size_t(picture.Width()) * size_t(picture.Height());
  if (FColorBits > 6 || pixels > kMaxSummedPixels) {
    for (int y = 0; y < picture.Height(); ++y) {
      const uint8_t *p = picture.ScanLine(y);
      for (int x = 0; x < picture.Width(); ++x, p += step) AddColor(p[2], p[1], p[0]);
    }
    return;
  }
  // The tree's shape depends only on the order in which paths (the top
  // ColorBits bits of each channel) first appear: a path seen before ends at
  // a leaf, and only new nodes make the tree reduce. So a pixel on a known
  // path just adds to that path's sums, and the sums go to the leaves at the
  // end, each to the leaf its path ends at by then.
  const int bits = FColorBits, shift = 8 - bits;
  std::vector<TPathSums> &sums = PathSums(size_t(1) << (3 * bits));
  std::vector<uint32_t> paths;
  struct TCleanUp {
    std::vector<TPathSums> &Sums;
    std::vector<uint32_t> &Paths;
    ~TCleanUp() {
      for (uint32_t path : Paths) Sums[path] = {};
    }
  } cleanUp{sums, paths};
  auto newPath = [&](uint32_t path, uint8_t red, uint8_t green, uint8_t blue) {
    paths.push_back(path);
    InsertPath(red, green, blue);
    while (FLeafCount > FMaxColors) ReduceOnce();
  };
  if (bits == 6 && step == 3)
    SumPaths<3, 6>(picture, sums.data(), newPath);
  else if (bits == 6)
    SumPaths<4, 6>(picture, sums.data(), newPath);
  else
    SumPaths<0, 0>(picture, sums.data(), newPath, step, bits);
  const uint32_t mask = (1u << bits) - 1;
  for (uint32_t path : paths) {
    const TPathSums &s = sums[path];
    TNode &leaf = FNodes[size_t(InsertPath(uint8_t((path >> (2 * bits) & mask) << shift),
                                           uint8_t((path >> bits & mask) << shift), uint8_t((path & mask) << shift)))];
    leaf.PixelCount += s.Count;
    leaf.Red += s.Red;
    leaf.Green += s.Green;
    leaf.Blue += s.Blue;
  }
  FLastLeaf = kNone;
}

void TColorQuantizer::AppendColors(int32_t index, std::vector<TGIFColor> &table) const {
  const TNode &node = FNodes[size_t(index)];
  if (node.Leaf) {
    if (node.PixelCount > 0)
      table.push_back({uint8_t(node.Red / node.PixelCount), uint8_t(node.Green / node.PixelCount),
                       uint8_t(node.Blue / node.PixelCount)});
    return;
  }
  for (int32_t child : node.Child)
    if (child != kNone) AppendColors(child, table);
}

std::vector<TGIFColor> TColorQuantizer::ColorTable() const {
  std::vector<TGIFColor> table;
  if (FRoot != kNone) AppendColors(FRoot, table);
  return table;
}
