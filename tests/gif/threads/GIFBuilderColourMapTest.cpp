// The builder's colour-map optimisation on kept counts against the rule it
// keeps: after every append, the GIF is the one a TGIFImage gives when both
// optimisation calls rerun over all its frames. (The builder codes the
// frames again on a few threads when it saves.)
#include <gtest/gtest.h>

#include "tests/gif/GifBuilderSteps.h"

namespace {

using namespace buildersteps;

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
        // After an append on kept counts, the frames are held coded, but
        // for transparent ones and those they are merged with (the one
        // before: no frame here restores the previous picture).
        if (seldom.CountedAppends() > countedBefore) {
          const TGIFImageList &frames = seldom.Image().Images();
          const auto transparent = [&](int i) { return i < frames.Count() && frames[i].Transparent(); };
          int merged = 0;
          for (int i = 0; i < frames.Count(); ++i) merged += transparent(i) || transparent(i + 1);
          EXPECT_EQ(seldom.RawFrames(), merged);
        }
        countedBefore = seldom.CountedAppends();
      }
      counted += seldom.CountedAppends();
    }
  }
  // The busy frames did run on kept counts, most of the time.
  EXPECT_GT(counted, 150) << counted;
}

} // namespace
