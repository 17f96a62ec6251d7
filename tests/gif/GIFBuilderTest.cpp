// The builder against the rule it keeps: after every append, the GIF is the
// one a TGIFImage gives when both optimisation calls rerun over all its
// frames, while frames that can no longer change are held frozen.
#include <gtest/gtest.h>

#include <cstdint>

#include "gif/GIFBuilder.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFStream.h"
#include "tests/gif/GifTestSupport.h"

namespace {

constexpr int kWidth = 24, kHeight = 16;

// One step of a generated animation: a picture appended as the window
// appends it, or an indexed frame with a small local map or on the global
// map; often a copy of the step before with a few changes, so that merge
// and crop find work; sometimes with a graphic control extension that makes
// it transparent, restores the background or the previous picture, or
// delays.
struct TStep {
  bool Picture;
  TBitmap Bitmap;
  TIndexedPicture Reduced; // the picture reduced beforehand, where given
  int Left, Top, Width, Height;
  std::vector<uint8_t> Pixels;
  std::vector<TGIFColor> Colors; // empty: on the global map
  bool Control;
  bool Transparent;
  int TransparentIndex, Disposal, Delay;
};

const std::vector<TGIFColor> kGlobal = {{0, 0, 0}, {250, 10, 10}, {10, 250, 10}, {10, 10, 250}, {200, 200, 0}};

std::vector<TStep> Animation(uint32_t seed) {
  TTestRandom random(seed);
  const int count = 3 + random.Next(22);
  std::vector<TStep> steps;
  TBitmap scene(kWidth, kHeight);
  scene.Fill(RGBColor(40, 90, 160));
  for (int n = 0; n < count; ++n) {
    TStep step{};
    const bool repeat = !steps.empty() && random.Next(4) == 0;
    if (repeat) {
      step = steps.back();
    } else if (random.Next(3) == 0) {
      step.Picture = true;
      const int x = random.Next(kWidth - 4), y = random.Next(kHeight - 4);
      scene.FillRect({x, y, x + 4, y + 3}, random.Next(2) ? RGBColor(250, 250, 0) : RGBColor(0, 0, 0));
      step.Bitmap = scene;
    } else {
      const bool global = random.Next(3) == 0;
      step.Colors = global ? std::vector<TGIFColor>{}
                           : std::vector<TGIFColor>{{0, 0, 0}, {250, 10, 10}, {10, 250, 10}, {90, 90, 90}};
      if (!global && random.Next(2)) step.Colors.push_back({200, 200, 0});
      const int colors = global ? int(kGlobal.size()) : int(step.Colors.size());
      step.Left = random.Next(4);
      step.Top = random.Next(3);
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
      step.TransparentIndex = step.Picture ? 0 : random.Next(step.Colors.empty() ? int(kGlobal.size()) : int(step.Colors.size()));
      step.Disposal = random.Next(4);
      step.Delay = random.Next(2) * 5;
    }
    steps.push_back(step);
  }
  return steps;
}

void Configure(TGIFImage &gif) {
  gif.SetColorReduction(TColorReduction::rmQuantizeWindows);
  gif.SetDitherMode(TDitherMode::dmFloydSteinberg);
  gif.SetReductionBits(8);
}

// Fills a new frame from a step; the loop extension goes on the first.
void Fill(TGIFFrame &frame, const TStep &step, bool first) {
  if (!step.Picture) {
    frame.SetBounds(step.Left, step.Top, step.Width, step.Height);
    frame.Data() = step.Pixels;
    frame.LocalColorMap().Assign(step.Colors);
  }
  if (first) frame.AddExtension<TGIFAppExtNSLoop>().SetLoops(0);
  if (step.Control) {
    TGIFGraphicControlExtension &control = frame.EnsureGraphicControlExtension();
    control.SetTransparent(step.Transparent);
    control.SetTransparentColorIndex(uint8_t(step.TransparentIndex));
    control.SetDisposal(TDisposalMethod(step.Disposal));
    control.SetDelay(uint16_t(step.Delay));
  }
}

std::vector<uint8_t> Bytes(TGIFBuilder &builder, TGIFSaveStyle style) {
  TGIFMemoryStream stream;
  builder.SaveToStream(stream, style);
  return stream.TakeBytes();
}

struct TOptions {
  bool ColorMaps;
  TGIFOptimizeOptions Frames;
};

TEST(GIFBuilder, EveryAppendGivesWhatRerunningBothPassesGives) {
  const TOptions options[] = {{false, ooCrop | ooMerge}, {false, ooMerge}, {false, ooCrop}, {false, 0},
                              {true, ooCrop | ooMerge},  {true, 0}};
  int removed = 0, transparent = 0, frozen = 0;
  for (uint32_t seed = 1; seed <= 28; ++seed) {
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
      builder.SetOptimizations(o.ColorMaps, o.Frames);
      builder.Clear();
      builder.GlobalColorMap().Assign(kGlobal);
      for (size_t n = 0; n < steps.size(); ++n) {
        const TStep &step = steps[n];
        Fill(step.Picture ? reference.Add(step.Bitmap) : reference.AddFrame(), step, n == 0);
        if (o.ColorMaps) reference.OptimizeColorMaps();
        if (o.Frames != 0) reference.OptimizeFrames(o.Frames);
        Fill(step.Picture ? builder.Add(step.Bitmap) : builder.AddFrame(), step, n == 0);
        builder.Optimize();

        ASSERT_EQ(builder.FrameCount(), reference.FrameCount()) << "after frame " << n;
        ASSERT_EQ(Bytes(builder, TGIFSaveStyle::ssAsIs), SaveToBytes(reference)) << "after frame " << n;
        TGIFImage copy;
        copy.Assign(reference);
        ASSERT_EQ(Bytes(builder, TGIFSaveStyle::ssAsCopy), SaveToBytes(copy)) << "after frame " << n;
      }
      removed += int(steps.size()) - reference.FrameCount();
      for (int i = 0; i < reference.FrameCount(); ++i) transparent += reference.Images()[i].Transparent();
      for (int i = 0; i < builder.FrameCount(); ++i) frozen += builder.Image().Images()[i].Frozen();
      if (o.ColorMaps) {
        EXPECT_EQ(builder.RawFrames(), builder.FrameCount());
      }
    }
  }
  // The animations did exercise what they are meant to.
  EXPECT_GT(removed, 15);
  EXPECT_GT(transparent, 70);
  EXPECT_GT(frozen, 150);
}

// Animations of busy pictures, whose colours soon fill the global map, so
// that colour-map optimisation runs on kept counts; now and then a frame
// that ends that state (transparent, empty, on the global map, with a small
// map of its own) or one that keeps it (a delay, a disposal).
std::vector<TStep> BusyAnimation(uint32_t seed) {
  TTestRandom random(seed);
  const int count = 8 + random.Next(14);
  std::vector<TStep> steps;
  for (int n = 0; n < count; ++n) {
    TStep step{};
    const int kind = n < 3 ? 0 : random.Next(12);
    if (kind <= 7) {
      step.Picture = true;
      step.Bitmap = GradientPicture(24, 16, seed * 100 + uint32_t(n), 20 + random.Next(60));
      const int x = random.Next(18), y = random.Next(12);
      step.Bitmap.FillRect({x, y, x + 8, y + 6}, RGBColor(uint8_t(random.Next(256)), 40, uint8_t(random.Next(256))));
      step.Reduced = ReduceForGIF(step.Bitmap, TColorReduction::rmQuantizeWindows, TDitherMode::dmFloydSteinberg, 8);
      if (kind >= 6) {
        step.Control = true;
        step.Delay = 3 + random.Next(5);
        step.Disposal = kind == 7 ? 2 : 0;
      }
    } else if (kind == 8) {
      step.Picture = true; // an empty picture: an empty frame
    } else {
      // Indexed: on the global map (9), with a small map (10), transparent (11).
      step.Left = random.Next(4);
      step.Top = random.Next(3);
      step.Width = 20;
      step.Height = 12;
      if (kind != 9) step.Colors = {{0, 0, 0}, {250, 10, 10}, {10, 250, 10}, {90, 90, 90}};
      const int colors = kind == 9 ? 256 : 4;
      step.Pixels.resize(size_t(step.Width * step.Height));
      for (uint8_t &pixel : step.Pixels) pixel = uint8_t(random.Next(colors));
      if (kind == 11) {
        step.Control = true;
        step.Transparent = true;
        step.TransparentIndex = 1;
      }
    }
    steps.push_back(step);
  }
  return steps;
}

TEST(GIFBuilder, ColourMapsOnKeptCountsGiveWhatRerunningBothPassesGives) {
  const TGIFOptimizeOptions frameOptions[] = {TGIFOptimizeOptions(ooCrop | ooMerge), TGIFOptimizeOptions(0), ooMerge};
  int counted = 0;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    const std::vector<TStep> steps = BusyAnimation(seed);
    for (const TGIFOptimizeOptions frames : frameOptions) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", frames " << frames);
      TGIFImage reference;
      Configure(reference);
      // One builder saved after every append, one only now and then, so
      // that the tables of many appends pile up before they are applied.
      TGIFBuilder every, seldom;
      for (TGIFBuilder *builder : {&every, &seldom}) {
        builder->SetColorReduction(TColorReduction::rmQuantizeWindows);
        builder->SetOptimizations(true, frames);
      }
      int countedBefore = 0;
      for (size_t n = 0; n < steps.size(); ++n) {
        const TStep &step = steps[n];
        Fill(step.Picture ? reference.Add(step.Reduced) : reference.AddFrame(), step, n == 0);
        reference.OptimizeColorMaps();
        if (frames != 0) reference.OptimizeFrames(frames);
        TGIFImage copy;
        copy.Assign(reference);
        for (TGIFBuilder *builder : {&every, &seldom}) {
          Fill(step.Picture ? builder->Add(step.Reduced) : builder->AddFrame(), step, n == 0);
          builder->Optimize();
          ASSERT_EQ(builder->FrameCount(), reference.FrameCount()) << "after frame " << n;
          if (builder == &seldom && n % 5 != 4 && n + 1 < steps.size()) continue;
          ASSERT_EQ(Bytes(*builder, TGIFSaveStyle::ssAsCopy), SaveToBytes(copy)) << "after frame " << n;
          ASSERT_EQ(Bytes(*builder, TGIFSaveStyle::ssAsIs), SaveToBytes(reference)) << "after frame " << n;
        }
        // After an append on kept counts, the frames are held coded.
        if (seldom.CountedAppends() > countedBefore) {
          EXPECT_EQ(seldom.RawFrames(), 0);
        }
        countedBefore = seldom.CountedAppends();
      }
      counted += seldom.CountedAppends();
    }
  }
  // The busy frames did run on kept counts, most of the time.
  EXPECT_GT(counted, 150) << counted;
}

// A conversion's frames: pictures with their own 256-colour maps.
TEST(GIFBuilder, AConversionHoldsAtMostTwoFramesUncompressed) {
  std::vector<TBitmap> pictures;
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
      if (builder.FrameCount() == 1) frame.AddExtension<TGIFAppExtNSLoop>().SetLoops(0);
      builder.Optimize();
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

TEST(GIFBuilder, OptimisationsAreFixedWhileFramesAreHeld) {
  TGIFBuilder builder;
  builder.Add(GradientPicture(8, 8, 1));
  EXPECT_THROW(builder.SetOptimizations(true, 0), std::exception);
  EXPECT_THROW(builder.GlobalColorMap(), std::exception);
  builder.Clear();
  EXPECT_NO_THROW(builder.SetOptimizations(true, ooCrop));
}

} // namespace
