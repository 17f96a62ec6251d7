// The builder's colour-map optimisation on kept counts against the rule it
// keeps: after every append, the GIF is the one a TGIFImage gives when both
// optimisation calls rerun over all its frames. (The builder codes the
// frames again on a few threads when it saves.)
#include <gtest/gtest.h>

#include <algorithm>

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

// A video whose first frames have few colours: the second is merged into
// the first while the global map has room and stays transparent, with two
// small blocks of near colours over the first frame's. Then frames of 256
// colours each, a few used a lot and the rest once, so that colours come
// and go: when a near colour leaves the map, it takes the colour under it
// and the transparent frame matches the first frame there.
std::vector<TStep> VideoWithAQuietStart(uint32_t seed) {
  TTestRandom random(seed);
  constexpr int kWidth = 32, kHeight = 24;
  const TGIFColor a{100, 100, 100}, b{200, 50, 50}, nearA{101, 100, 100}, nearB{200, 51, 50};
  std::vector<TStep> steps;
  TStep first{};
  first.Width = kWidth;
  first.Height = kHeight;
  first.Colors = {a, b};
  first.Pixels.assign(size_t(kWidth * kHeight), 0);
  for (int x = 0; x < kWidth; ++x)
    for (int y = 10; y < 14; ++y) first.Pixels[size_t(y * kWidth + x)] = 1;
  first.Control = true;
  first.Delay = 4;
  steps.push_back(first);
  TStep second = first;
  second.Colors = {a, b, nearA, nearB};
  const auto block = [&](int x, int y, uint8_t index) {
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx) second.Pixels[size_t((y + dy) * kWidth + x + dx)] = index;
  };
  block(random.Next(kWidth - 1), random.Next(8), 2);
  block(random.Next(kWidth - 1), 10 + random.Next(3), 3);
  second.Delay = random.Next(2) * 4; // without a delay, a frame left fully transparent goes
  steps.push_back(second);
  const int count = 20 + random.Next(10);
  for (int n = 2; n < count; ++n) {
    TStep step = first;
    step.Colors.clear();
    for (int c = 0; c < 256; ++c)
      step.Colors.push_back({uint8_t(random.Next(256)), uint8_t(random.Next(256)), uint8_t(random.Next(256))});
    const int busy = 10 + random.Next(20);
    for (uint8_t &pixel : step.Pixels) pixel = uint8_t(random.Next(3) ? random.Next(busy) : random.Next(256));
    steps.push_back(step);
  }
  return steps;
}

TEST(GIFBuilder, ColourMapsOnKeptCountsWithTransparentFramesFromTheStart) {
  int counted = 0, shrunk = 0, removed = 0;
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    const std::vector<TStep> steps = VideoWithAQuietStart(seed);
    for (const TGIFOptimizeOptions frames : {TGIFOptimizeOptions(ooCrop | ooMerge), TGIFOptimizeOptions(ooMerge)}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", frames " << frames);
      TGIFImage reference;
      Configure(reference);
      TGIFBuilder builder;
      builder.SetOptimizations(true, frames);
      size_t transparentPixels = 0;
      for (size_t n = 0; n < steps.size(); ++n) {
        Fill(reference.AddFrame(), steps[n], n == 0);
        reference.OptimizeColorMaps();
        reference.OptimizeFrames(frames);
        Fill(builder.AddFrame(), steps[n], n == 0);
        builder.Optimize();
        TGIFImage copy;
        copy.Assign(reference);
        ASSERT_EQ(builder.FrameCount(), reference.FrameCount()) << "after frame " << n;
        ASSERT_EQ(Bytes(builder, TGIFSaveStyle::ssAsCopy), SaveToBytes(copy)) << "after frame " << n;
        ASSERT_EQ(Bytes(builder, TGIFSaveStyle::ssAsIs), SaveToBytes(reference)) << "after frame " << n;
        // The first busy frame fills the map; the state begins after it.
        // The state begins with a transparent frame held.
        if (builder.CountedAppends() == 1) {
          EXPECT_TRUE(reference.Images()[1].Transparent()) << "after frame " << n;
        }
        if (n >= 2 && reference.FrameCount() == int(n + 1) && reference.Images()[1].Transparent()) {
          const std::vector<uint8_t> &pixels = reference.Images()[1].Data();
          const size_t now = size_t(std::count(pixels.begin(), pixels.end(), uint8_t(reference.Images()[1].TransparentIndex())));
          shrunk += n > 2 && now != transparentPixels;
          transparentPixels = now;
        }
      }
      removed += int(steps.size()) - reference.FrameCount();
      counted += builder.CountedAppends();
      EXPECT_GT(builder.CountedAppends(), 0);
    }
  }
  // Appends ran on kept counts, and the transparent frame was merged again
  // on the way (and now and then removed).
  EXPECT_GT(counted, 500) << counted;
  EXPECT_GT(shrunk, 5) << shrunk;
  EXPECT_GT(removed, 0) << removed;
}

} // namespace
