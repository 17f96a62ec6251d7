// Colour-map and frame optimisation: the rules on small hand-made GIFs, and
// a property over many generated sequences that the pictures a viewer shows
// are the same before and after.
#include <gtest/gtest.h>

#include <random>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "tests/gif/GifTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

// Colours whose channels differ in their top six bits, so the octree keeps
// each as a leaf of its own and dithering meets no error: a picture drawn
// from them comes back exactly.
std::vector<TColor> ExactColors(size_t count) {
  static const uint8_t levels[] = {0, 44, 84, 124, 164, 204, 244};
  std::vector<TColor> colors;
  for (size_t i = 0; colors.size() < count; ++i)
    colors.push_back(RGBColor(levels[i % 7], levels[(i / 7) % 7], levels[(i / 49) % 7]));
  return colors;
}

std::vector<TCanvas> Pictures(const TGIFImage &gif) { return DistinctPictures(Composite(DecodeGIF(SaveToBytes(gif)))); }

TBitmap Scene(int width, int height, TColor background, const TRect &box, TColor boxColor) {
  TBitmap picture(width, height);
  picture.Fill(background);
  picture.FillRect(box, boxColor);
  return picture;
}

TEST(GIFOptimizer, TwoIdenticalFramesBecomeOne) {
  const std::vector<TColor> colors = ExactColors(3);
  const TBitmap picture = Scene(20, 12, colors[0], {3, 2, 9, 8}, colors[1]);
  TGIFImage gif;
  AppendLikeTheWindow(gif, picture);
  AppendLikeTheWindow(gif, picture);
  const std::vector<TCanvas> before = Pictures(gif);

  gif.OptimizeColorMaps();
  EXPECT_EQ(gif.Header().ColorMap().Count(), 2);
  EXPECT_TRUE(gif.Header().ColorMap().Sorted());
  EXPECT_TRUE(gif.Images()[1].LocalColorMap().Empty());

  // Merge makes frame 1 wholly transparent, crop empties it (delay 0), and
  // the pass removes it; frame 0 keeps the loop extension.
  gif.OptimizeFrames(ooCrop | ooMerge);
  ASSERT_EQ(gif.FrameCount(), 1);
  const TDecodedGIF decoded = DecodeGIF(SaveToBytes(gif));
  EXPECT_EQ(decoded.LoopBlockFrame, 0);
  EXPECT_EQ(DistinctPictures(Composite(decoded)), before);
}

TEST(GIFOptimizer, FramesWithFull256ColorMapsAreLeftAlone) {
  // As the window appends them, without colour-map optimisation.
  TGIFImage gif;
  AppendLikeTheWindow(gif, GradientPicture(40, 30, 1));
  AppendLikeTheWindow(gif, GradientPicture(40, 30, 1));
  const std::vector<uint8_t> before = SaveToBytes(gif);
  gif.OptimizeFrames(ooCrop | ooMerge);
  EXPECT_EQ(gif.FrameCount(), 2);
  EXPECT_EQ(SaveToBytes(gif), before);
}

TEST(GIFOptimizer, ColorsBeyondTheKeptOnesTakeTheNearestKeptColor) {
  // Frame 0 uses 256 colours (red ramp), each on two pixels; frame 1 adds
  // (100, 3, 0) on one pixel and (7, 0, 2) on another. Only the 256 most
  // used survive, so those two become (100, 0, 0) and (7, 0, 0).
  std::vector<TGIFColor> ramp;
  std::vector<uint8_t> twice;
  for (int k = 0; k < 256; ++k) {
    ramp.push_back({uint8_t(k), 0, 0});
    twice.push_back(uint8_t(k));
    twice.push_back(uint8_t(k));
  }
  TGIFImage gif;
  AddIndexedFrame(gif, 0, 0, 32, 16, twice, ramp);
  AddIndexedFrame(gif, 0, 0, 3, 1, {0, 1, 2}, {{100, 3, 0}, {7, 0, 2}, {50, 0, 0}});
  gif.OptimizeColorMaps();

  const TGIFColorMap &global = gif.Header().ColorMap();
  ASSERT_EQ(global.Count(), 256);
  const TGIFFrame &second = gif.Images()[1];
  EXPECT_EQ(global[second.Data()[0]], (TGIFColor{100, 0, 0}));
  EXPECT_EQ(global[second.Data()[1]], (TGIFColor{7, 0, 0}));
  // (50, 0, 0) was used three times in all, the most of any colour.
  EXPECT_EQ(second.Data()[2], 0);
  EXPECT_EQ(global[0], (TGIFColor{50, 0, 0}));
  // Frame 0 still shows its ramp.
  for (size_t i = 0; i < twice.size(); ++i) ASSERT_EQ(global[gif.Images()[0].Data()[i]], ramp[twice[i]]) << i;
}

TEST(GIFOptimizer, TransparencyKeeps255ColorsAndPutsItsColorLast) {
  std::vector<TGIFColor> ramp;
  std::vector<uint8_t> pixels;
  for (int k = 0; k < 256; ++k) {
    ramp.push_back({0, uint8_t(k), 0});
    for (int n = 0; n <= k % 3; ++n) pixels.push_back(uint8_t(k));
  }
  TGIFImage gif;
  std::vector<std::string> warnings;
  gif.OnWarning = [&](TGIFImage &, const std::string &message) { warnings.push_back(message); };
  AddIndexedFrame(gif, 0, 0, int(pixels.size()), 1, pixels, ramp);
  // A transparent frame whose pixel 2 is transparent.
  TGIFFrame &transparent = AddIndexedFrame(gif, 0, 0, 4, 1, {0, 1, 2, 0}, {{0, 40, 0}, {0, 41, 0}, {1, 2, 3}});
  transparent.EnsureGraphicControlExtension().SetTransparent(true);
  transparent.GraphicControlExtension()->SetTransparentColorIndex(2);
  // A transparent frame that shows no transparent pixel loses its
  // transparency.
  TGIFFrame &opaque = AddIndexedFrame(gif, 0, 0, 1, 1, {0}, {{0, 200, 0}, {0, 0, 0}});
  opaque.EnsureGraphicControlExtension().SetTransparent(true);
  opaque.GraphicControlExtension()->SetTransparentColorIndex(1);
  const std::vector<TCanvas> before = Pictures(gif);
  // Pixel 3 is not in its map: counted as 0, and set to 0, with a warning.
  transparent.Data()[3] = 9;

  gif.OptimizeColorMaps();
  EXPECT_EQ(warnings, std::vector<std::string>{"Color not in color table"});
  const TGIFColorMap &global = gif.Header().ColorMap();
  ASSERT_EQ(global.Count(), 256);
  EXPECT_EQ(global[255], TGIFColor{});
  EXPECT_TRUE(transparent.Transparent());
  EXPECT_EQ(transparent.TransparentIndex(), 255);
  EXPECT_EQ(transparent.Data()[2], 255);
  EXPECT_LT(transparent.Data()[3], 255);
  EXPECT_EQ(transparent.Data()[3], transparent.Data()[0]);
  EXPECT_FALSE(opaque.Transparent());
  EXPECT_EQ(opaque.TransparentIndex(), 0);
  for (const TGIFFrame *f : {&gif.Images()[0], &transparent, &opaque}) EXPECT_TRUE(f->LocalColorMap().Empty());

  // 258 colours met 255 places: only colours used once are replaced, each by
  // a neighbour one step of green away, so the pictures change only there.
  const std::vector<TCanvas> after = Pictures(gif);
  ASSERT_EQ(after.size(), before.size());
  for (size_t p = 0; p < after.size(); ++p)
    for (size_t i = 0; i < after[p].Pixels.size(); ++i) {
      const uint32_t a = after[p].Pixels[i], b = before[p].Pixels[i];
      if (a == b) continue;
      EXPECT_LE(std::abs(int((a >> 8) & 0xFF) - int((b >> 8) & 0xFF)), 1) << p << " " << i;
    }
}

TEST(GIFOptimizer, EqualColorsOfSeveralMapsShareOneEntry) {
  TGIFImage gif;
  gif.Header().ColorMap().Assign({{9, 9, 9}, {1, 2, 3}});
  AddIndexedFrame(gif, 0, 0, 2, 1, {0, 1}, {});
  AddIndexedFrame(gif, 0, 0, 3, 1, {1, 1, 0}, {{5, 5, 5}, {9, 9, 9}});
  AddIndexedFrame(gif, 0, 0, 1, 1, {0}, {{1, 2, 3}});
  gif.OptimizeColorMaps();
  const TGIFColorMap &global = gif.Header().ColorMap();
  // (9,9,9) three times, (1,2,3) twice, (5,5,5) once.
  ASSERT_EQ(global.Count(), 3);
  EXPECT_EQ(global[0], (TGIFColor{9, 9, 9}));
  EXPECT_EQ(global[1], (TGIFColor{1, 2, 3}));
  EXPECT_EQ(global[2], (TGIFColor{5, 5, 5}));
  EXPECT_EQ(gif.Images()[0].Data(), (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(gif.Images()[1].Data(), (std::vector<uint8_t>{0, 0, 2}));
  EXPECT_EQ(gif.Images()[2].Data(), (std::vector<uint8_t>{1}));
}

// Three frames of one scene, on one global map of a few colours.
void ThreeEqualFrames(TGIFImage &gif) {
  const std::vector<TColor> colors = ExactColors(4);
  for (int i = 0; i < 3; ++i) AppendLikeTheWindow(gif, Scene(16, 10, colors[0], {2, 2, 7, 6}, colors[1]));
  gif.OptimizeColorMaps();
}

TEST(GIFOptimizer, NoMergeAfterAFrameRestoredToBackground) {
  TGIFImage gif;
  ThreeEqualFrames(gif);
  gif.Images()[0].EnsureGraphicControlExtension().SetDisposal(TDisposalMethod::dmBackground);
  const std::vector<TCanvas> before = Pictures(gif);
  const std::vector<uint8_t> frame1 = gif.Images()[1].Data();
  gif.OptimizeFrames(ooCrop | ooMerge);
  // Frame 1 is drawn on an emptied screen and stays whole; frame 2 repeats
  // frame 1 and goes.
  ASSERT_EQ(gif.FrameCount(), 2);
  EXPECT_EQ(gif.Images()[1].Data(), frame1);
  EXPECT_FALSE(gif.Images()[1].Transparent());
  EXPECT_EQ(Pictures(gif), before);
}

TEST(GIFOptimizer, FramesRestoredToPreviousAreSkippedWhenMerging) {
  TGIFImage gif;
  ThreeEqualFrames(gif);
  // Frame 1 changes pixel (0, 0) and is undone; frame 2 changes pixel
  // (5, 5). Compared with frame 0, frame 2 keeps only (5, 5); compared with
  // frame 1 it would also keep (0, 0).
  TGIFFrame &middle = gif.Images()[1];
  middle.Data()[0] = 1;
  middle.EnsureGraphicControlExtension().SetDisposal(TDisposalMethod::dmPrevious);
  TGIFFrame &last = gif.Images()[2];
  last.Data()[5 * 16 + 5] = uint8_t(1 - last.Data()[5 * 16 + 5]);
  const std::vector<TCanvas> before = Pictures(gif);
  gif.OptimizeFrames(ooCrop | ooMerge);
  ASSERT_EQ(gif.FrameCount(), 3);
  for (int i : {1, 2}) {
    EXPECT_EQ(gif.Images()[i].Width(), 1);
    EXPECT_EQ(gif.Images()[i].Height(), 1);
  }
  EXPECT_EQ(gif.Images()[2].Left(), 5);
  EXPECT_EQ(gif.Images()[2].Top(), 5);
  EXPECT_EQ(Pictures(gif), before);
}

TEST(GIFOptimizer, CropKeepsTheOpaqueRectangle) {
  struct Case {
    int frames;    // frames in the image
    int delay;     // of the transparent frame
    int disposal;  // of the transparent frame
    bool opaque;   // whether it has an opaque pixel at (3, 2)
    int left, top, width, height; // expected bounds; width 0 means removed
  };
  const Case cases[] = {
      {2, 0, 0, true, 5, 3, 1, 1},   {2, 0, 0, false, 0, 0, 0, 0}, {2, 4, 0, false, 0, 0, 1, 1},
      {1, 0, 0, false, 0, 0, 1, 1},  {2, 0, 3, true, 5, 3, 1, 1},  {2, 0, 2, true, 2, 1, 6, 4},
      {2, 0, 2, false, 2, 1, 6, 4},
  };
  for (const Case &c : cases) {
    TGIFImage gif;
    if (c.frames == 2) AddIndexedFrame(gif, 0, 0, 10, 10, std::vector<uint8_t>(100, 0), {{1, 1, 1}, {2, 2, 2}});
    std::vector<uint8_t> pixels(24, 2);
    if (c.opaque) pixels[2 * 6 + 3] = 1;
    TGIFFrame &frame = AddIndexedFrame(gif, 2, 1, 6, 4, pixels, {{1, 1, 1}, {2, 2, 2}, {0, 0, 0}});
    TGIFGraphicControlExtension &control = frame.EnsureGraphicControlExtension();
    control.SetTransparent(true);
    control.SetTransparentColorIndex(2);
    control.SetDelay(uint16_t(c.delay));
    control.SetDisposal(TDisposalMethod(c.disposal));
    const std::vector<TCanvas> before = Pictures(gif);
    gif.OptimizeFrames(ooCrop);
    SCOPED_TRACE(testing::Message() << "frames " << c.frames << " delay " << c.delay << " disposal " << c.disposal
                                    << " opaque " << c.opaque);
    if (c.width == 0) {
      EXPECT_EQ(gif.FrameCount(), c.frames - 1);
    } else {
      ASSERT_EQ(gif.FrameCount(), c.frames);
      const TGIFFrame &f = gif.Images()[c.frames - 1];
      EXPECT_EQ(f.Left(), c.left);
      EXPECT_EQ(f.Top(), c.top);
      EXPECT_EQ(f.Width(), c.width);
      EXPECT_EQ(f.Height(), c.height);
    }
    EXPECT_EQ(Pictures(gif), before);
  }
}

TEST(GIFOptimizer, NothingToDoWithoutFrames) {
  TGIFImage gif;
  gif.OptimizeColorMaps();
  gif.OptimizeFrames(ooCrop | ooMerge);
  EXPECT_EQ(gif.FrameCount(), 0);
  EXPECT_TRUE(gif.Header().ColorMap().Empty());
}

// A generated animation: a background of blocks (static or scrolling),
// boxes that move, an area of noise that changes every frame, and pauses
// where a frame repeats the one before.
std::vector<TBitmap> Animation(uint32_t seed) {
  std::mt19937 random(seed);
  auto pick = [&](int n) { return int(random() % uint32_t(n)); };
  const std::vector<TColor> colors = ExactColors(size_t(6 + pick(40)));
  auto color = [&] { return colors[size_t(pick(int(colors.size())))]; };
  const int width = 24 + pick(30), height = 16 + pick(24), frames = 3 + pick(9);
  const bool scrolling = pick(3) == 0, noisy = pick(2) == 0;
  TBitmap background(width, height);
  for (int y = 0; y < height; y += 4)
    for (int x = 0; x < width; x += 4) background.FillRect({x, y, x + 4, y + 4}, color());
  struct Box {
    TRect Rect;
    int Dx, Dy;
    TColor Color;
  };
  std::vector<Box> boxes(size_t(1 + pick(3)));
  for (Box &b : boxes) {
    const int x = pick(width), y = pick(height);
    b = {{x, y, x + 2 + pick(8), y + 2 + pick(6)}, pick(5) - 2, pick(5) - 2, color()};
  }
  const TRect noise{pick(width / 2), pick(height / 2), pick(width / 2) + 5, pick(height / 2) + 4};
  std::vector<TBitmap> pictures;
  for (int f = 0; f < frames; ++f) {
    if (!pictures.empty() && pick(4) == 0) {
      pictures.push_back(pictures.back()); // a pause
      continue;
    }
    TBitmap picture(width, height);
    const int shift = scrolling ? f : 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) picture.SetPixel(x, y, background.Pixel((x + shift) % width, y));
    for (Box &b : boxes) {
      picture.FillRect(b.Rect, b.Color);
      b.Rect = {b.Rect.Left + b.Dx, b.Rect.Top + b.Dy, b.Rect.Right + b.Dx, b.Rect.Bottom + b.Dy};
    }
    if (noisy)
      for (int y = noise.Top; y < std::min(noise.Bottom, height); ++y)
        for (int x = noise.Left; x < std::min(noise.Right, width); ++x)
          if (pick(2)) picture.SetPixel(x, y, color());
    pictures.push_back(picture);
  }
  return pictures;
}

TEST(GIFOptimizer, OptimisedAnimationsShowTheSamePictures) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const std::vector<TBitmap> pictures = Animation(seed);

    // The window's path: both passes after every appended frame.
    TGIFImage plain, incremental;
    for (const TBitmap &picture : pictures) {
      AppendLikeTheWindow(plain, picture);
      AppendLikeTheWindow(incremental, picture);
      incremental.OptimizeColorMaps();
      incremental.OptimizeFrames(ooCrop | ooMerge);
    }
    const std::vector<TCanvas> shown = Pictures(plain);
    const TDecodedGIF decoded = DecodeGIF(SaveToBytes(incremental));
    EXPECT_EQ(DistinctPictures(Composite(decoded)), shown);
    EXPECT_EQ(decoded.LoopBlocks, 1);
    EXPECT_EQ(decoded.LoopBlockFrame, 0);
    EXPECT_LE(incremental.FrameCount(), plain.FrameCount());

    // Both passes once over the whole GIF, with disposal methods and delays
    // set here and there; running the frame pass again changes nothing.
    TGIFImage once;
    once.Assign(plain);
    once.OptimizeColorMaps();
    std::mt19937 random(seed);
    for (int i = 0; i < once.FrameCount(); ++i)
      if (random() % 3 == 0) {
        TGIFGraphicControlExtension &control = once.Images()[i].EnsureGraphicControlExtension();
        control.SetDisposal(TDisposalMethod(random() % 4));
        control.SetDelay(uint16_t(random() % 2 * 5));
      }
    const std::vector<TCanvas> reference = Pictures(once);
    once.OptimizeFrames(ooCrop | ooMerge);
    const std::vector<TCanvas> optimised = Pictures(once);
    EXPECT_EQ(optimised, reference);
    ASSERT_EQ(optimised.size(), reference.size());
    for (size_t p = 0; p < optimised.size(); ++p) EXPECT_EQ(optimised[p].Delay, reference[p].Delay) << p;
    const std::vector<uint8_t> first = SaveToBytes(once);
    once.OptimizeFrames(ooCrop | ooMerge);
    EXPECT_EQ(SaveToBytes(once), first);
  }
}

TEST(GIFOptimizer, FFmpegShowsTheSamePicturesAfterOptimisation) {
  TTempFolder folder;
  for (uint32_t seed = 100; seed < 106; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    TGIFImage plain, optimised;
    for (const TBitmap &picture : Animation(seed)) {
      AppendLikeTheWindow(plain, picture);
      AppendLikeTheWindow(optimised, picture);
      optimised.OptimizeColorMaps();
      optimised.OptimizeFrames(ooCrop | ooMerge);
    }
    plain.SaveToFile(folder / "plain.gif");
    optimised.SaveToFile(folder / "optimised.gif");
    auto distinct = [](const std::vector<TFFmpegFrame> &frames) {
      std::vector<std::vector<uint32_t>> pictures;
      for (const TFFmpegFrame &f : frames)
        if (pictures.empty() || pictures.back() != f.Pixels) pictures.push_back(f.Pixels);
      return pictures;
    };
    const auto a = distinct(DecodeWithFFmpeg(folder / "plain.gif"));
    const auto b = distinct(DecodeWithFFmpeg(folder / "optimised.gif"));
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
  }
}

} // namespace
