// The builder against the rule it keeps: after every append, the GIF is the
// one a TGIFImage gives when both optimisation calls rerun over all its
// frames, while frames that can no longer change are held frozen.
#include <gtest/gtest.h>

#include <cstdint>

#include "gif/GIFBuilder.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFStream.h"
#include "platform/Exception.h"
#include "tests/gif/GifBuilderSteps.h"
#include "tests/gif/GifTestSupport.h"

namespace {

using namespace buildersteps;

constexpr int kWidth = 24, kHeight = 16;

// The global map given to both the reference image and the builder. A step with an empty Colors
// list uses this map.
const std::vector<TGIFColor> kGlobal = {{0, 0, 0}, {250, 10, 10}, {10, 250, 10}, {10, 10, 250}, {200, 200, 0}};

std::vector<TStep> Animation(uint32_t seed) {
  TTestRandom random(seed);
  const int count = 3 + random.Next(22);
  std::vector<TStep> steps;
  TBitmap scene(kWidth, kHeight);
  scene.Fill(RGBColor(40, 90, 160));
  for (int n = 0; n < count; ++n) {
    TStep step{};
    // A repeated step is a whole copy of the one before it, giving identical frames in a row.
    const bool repeat = !steps.empty() && random.Next(4) == 0;
    if (repeat) {
      step = steps.back();
    } else if (random.Next(3) == 0) {
      // Rectangles pile up on the one scene, so each picture step is the previous picture plus one
      // 4x3 rectangle. The bitmap is copied at that moment.
      step.Picture = true;
      const int x = random.Next(kWidth - 4), y = random.Next(kHeight - 4);
      scene.FillRect({x, y, x + 4, y + 3}, random.Next(2) ? RGBColor(250, 250, 0) : RGBColor(0, 0, 0));
      step.Bitmap = scene;
    } else {
      // A third of the indexed steps use the global map, marked by leaving Colors empty.
      const bool global = random.Next(3) == 0;
      step.Colors = global ? std::vector<TGIFColor>{}
                           : std::vector<TGIFColor>{{0, 0, 0}, {250, 10, 10}, {10, 250, 10}, {90, 90, 90}};
      if (!global && random.Next(2)) step.Colors.push_back({200, 200, 0});
      // The size of whichever map the frame uses: the bound for every random index below.
      const int colors = global ? int(kGlobal.size()) : int(step.Colors.size());
      step.Left = random.Next(4);
      step.Top = random.Next(3);
      // The frame stays inside the image. Left + Width = kWidth - Next(3), so Left 2 with a draw
      // of 1 gives Width 21, ending at column 23 of 24.
      step.Width = kWidth - step.Left - random.Next(3);
      step.Height = kHeight - step.Top - random.Next(3);
      step.Pixels.resize(size_t(step.Width * step.Height));
      const int phase = random.Next(3);
      for (int y = 0; y < step.Height; ++y)
        for (int x = 0; x < step.Width; ++x)
          step.Pixels[size_t(y * step.Width + x)] =
              uint8_t(random.Next(8) == 0 ? random.Next(colors) : ((x + step.Left) / 5 + (y + step.Top) / 4 + phase) % 3);
    }
    step.Control = random.Next(3) == 0;
    if (step.Control) {
      step.Transparent = !step.Picture && random.Next(2) == 0;
      // Picture steps are never transparent and always get index 0. Other frames pick an index
      // inside the map they use.
      step.TransparentIndex = step.Picture ? 0 : random.Next(step.Colors.empty() ? int(kGlobal.size()) : int(step.Colors.size()));
      step.Disposal = random.Next(4);
      step.Delay = random.Next(2) * 5;
    }
    steps.push_back(step);
  }
  return steps;
}

struct TOptions {
  bool ColorMaps;
  TGIFOptimizeOptions Frames;
};

TEST(GIFBuilder, EveryAppendGivesWhatRerunningBothPassesGives) {
  const TIndexedPicture kRefused{70000, 1, std::vector<uint8_t>(70000), {{0, 0, 0}}}; // wider than a GIF can be
  const TOptions options[] = {{false, ooCrop | ooMerge}, {false, ooMerge}, {false, ooCrop}, {false, 0},
                              {true, ooCrop | ooMerge},  {true, 0}};
  int removed = 0, transparent = 0, frozen = 0;
  for (uint32_t seed = 1; seed <= 28; ++seed) {
    // The steps are built once per seed and fed alike to the reference and the builder under every
    // option set.
    const std::vector<TStep> steps = Animation(seed);
    for (const TOptions &o : options) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", colour maps " << o.ColorMaps << ", frames " << o.Frames);
      TGIFImage reference;
      Configure(reference);
      reference.Header().ColorMap().Assign(kGlobal);
      TGIFBuilder builder;
      builder.SetColorReduction(TColorReduction::rmQuantizeWindows);
      builder.SetDitherMode(TDitherMode::dmFloydSteinberg);
      builder.SetReductionBits(8);
      // Settings and the global map are given while the builder holds no frames, since both are
      // refused once frames are held.
      builder.SetOptimizations(o.ColorMaps, o.Frames);
      builder.Clear();
      builder.GlobalColorMap().Assign(kGlobal);
      for (size_t n = 0; n < steps.size(); ++n) {
        const TStep &step = steps[n];
        // After each append, the reference reruns both passes over all its frames, while the
        // builder's Optimize must reach the same bytes.
        Fill(step.Picture ? reference.Add(step.Bitmap) : reference.AddFrame(), step, n == 0);
        if (o.ColorMaps) reference.OptimizeColorMaps();
        if (o.Frames != 0) reference.OptimizeFrames(o.Frames);
        Fill(step.Picture ? builder.Add(step.Bitmap) : builder.AddFrame(), step, n == 0);
        builder.Optimize();

        ASSERT_EQ(builder.FrameCount(), reference.FrameCount()) << "after frame " << n;
        // Compared both as saved as-is and as a copy, the copy made through Assign, because the
        // two save styles need not give the same bytes.
        ASSERT_EQ(Bytes(builder, TGIFSaveStyle::ssAsIs), SaveToBytes(reference)) << "after frame " << n;
        TGIFImage copy;
        copy.Assign(reference);
        ASSERT_EQ(Bytes(builder, TGIFSaveStyle::ssAsCopy), SaveToBytes(copy)) << "after frame " << n;
        // A picture the image refuses leaves the builder as it was: the
        // passes do not run a second time for the frame before it.
        if (n % 3 == 1) {
          EXPECT_THROW(builder.Add(kRefused), Exception);
        }
      }
      // Summed over all seeds and options for the closing checks: frames merged away, transparent
      // frames left, and builder frames held frozen.
      removed += int(steps.size()) - reference.FrameCount();
      for (int i = 0; i < reference.FrameCount(); ++i) transparent += reference.Images()[i].Transparent();
      for (int i = 0; i < builder.FrameCount(); ++i) frozen += builder.Image().Images()[i].Frozen();
      if (o.ColorMaps) {
        // With colour-map optimisation on, every frame the builder holds is still raw.
        EXPECT_EQ(builder.RawFrames(), builder.FrameCount());
      }
    }
  }
  // The animations did exercise what they are meant to.
  EXPECT_GT(removed, 15);
  EXPECT_GT(transparent, 70);
  EXPECT_GT(frozen, 150);
}

// A conversion's frames: pictures with their own 256-colour maps.
TEST(GIFBuilder, AConversionHoldsAtMostTwoFramesUncompressed) {
  std::vector<TBitmap> pictures;
  // Twelve gradient pictures, each with a red rectangle shifted 4 pixels to the right of the one
  // before.
  for (uint32_t i = 0; i < 12; ++i) {
    TBitmap picture = GradientPicture(64, 40, 3, 0);
    picture.FillRect({int(i) * 4, 8, int(i) * 4 + 12, 30}, RGBColor(220, 30, 30));
    pictures.push_back(picture);
  }
  for (TGIFOptimizeOptions frames : {TGIFOptimizeOptions(0), TGIFOptimizeOptions(ooCrop | ooMerge)}) {
    TGIFImage reference;
    Configure(reference);
    TGIFBuilder builder;
    builder.SetColorReduction(TColorReduction::rmQuantizeWindows);
    builder.SetOptimizations(false, frames);
    for (const TBitmap &picture : pictures) {
      AppendLikeTheWindow(reference, picture);
      if (frames != 0) reference.OptimizeFrames(frames);
      TGIFFrame &frame = builder.Add(picture);
      // The loop extension goes on the first frame only, as the reference gets it from
      // AppendLikeTheWindow.
      if (builder.FrameCount() == 1) frame.AddExtension<TGIFAppExtNSLoop>().SetLoops(0);
      builder.Optimize();
      // Without frame optimisation the builder holds at most one raw frame; with it, at most two.
      EXPECT_LE(builder.RawFrames(), frames != 0 ? 2 : 1);
    }
    TGIFImage copy;
    copy.Assign(reference);
    const std::vector<uint8_t> file = Bytes(builder, TGIFSaveStyle::ssAsCopy);
    EXPECT_EQ(file, SaveToBytes(copy));
    // The frames take what their image data take in the file, and the
    // pixels of at most two frames.
    EXPECT_LE(builder.PixelBytes(), file.size() + 2 * 64 * 40);
  }
}

// What a conversion shows as the GIF's size while it runs: near the size of
// the file the frames so far make, whatever the builder holds coded.
TEST(GIFBuilder, TheSizeSoFarIsAboutThatOfTheFile) {
  const struct {
    bool colorMaps;
    TGIFOptimizeOptions frames;
    int count;
  } cases[] = {{false, 0, 1}, {false, 0, 10}, {false, ooCrop | ooMerge, 10}, {true, 0, 10},
               {true, ooCrop | ooMerge, 10}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.colorMaps) + " " + std::to_string(c.frames) + " " + std::to_string(c.count));
    TGIFBuilder builder;
    builder.SetColorReduction(TColorReduction::rmQuantizeWindows);
    builder.SetOptimizations(c.colorMaps, c.frames);
    // With no frame added, only the header is counted.
    EXPECT_LE(builder.FileBytesSoFar(), 20); // no frame: the header
    for (int i = 0; i < c.count; ++i) {
      TBitmap picture = GradientPicture(96, 64, uint32_t(i % 3), 12);
      picture.FillRect({i * 6, 10, i * 6 + 20, 40}, RGBColor(220, 30, 30));
      TGIFFrame &frame = builder.Add(picture);
      frame.EnsureGraphicControlExtension().SetDelay(4);
    }
    builder.Optimize();
    const double estimate = double(builder.FileBytesSoFar());
    const double file = double(Bytes(builder, TGIFSaveStyle::ssAsCopy).size());
    // The estimate must be within a tenth of the real size: for a file of 5000 bytes, anything
    // from 4500 to 5500 passes.
    EXPECT_NEAR(estimate, file, 0.1 * file);
  }
}

TEST(GIFBuilder, OptimisationsAreFixedWhileFramesAreHeld) {
  TGIFBuilder builder;
  builder.Add(GradientPicture(8, 8, 1));
  // While a frame is held, changing the optimisations or reaching the global map throws. After
  // Clear, the same change is accepted.
  EXPECT_THROW(builder.SetOptimizations(true, 0), std::exception);
  EXPECT_THROW(builder.GlobalColorMap(), std::exception);
  builder.Clear();
  EXPECT_NO_THROW(builder.SetOptimizations(true, ooCrop));
}

} // namespace
