// The temporal denoising of the quality path: grain on a still picture is
// averaged away, while motion, pans and fades pass exactly as they are.
#include <gtest/gtest.h>

#include <cmath>

#include "gif/GIFTemporalDenoise.h"
#include "tests/gif/GifTestSupport.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;

// A smooth still picture: a ramp across and down.
int Clean(int x, int y, int c) { return 40 + 2 * x + y + 20 * c; }

// Frame n of a clip, and what it shows without noise.
struct TClip {
  const char *Name;
  int Grain;  // fresh noise of up to +-Grain levels in every frame
  int Drift;  // levels the whole picture brightens a frame (a fade)
  int Pan;    // pixels the picture moves left a frame
  bool Box;   // a box of large contrast moving across
};

int Truth(const TClip &clip, int n, int x, int y, int c) {
  if (clip.Box && y >= 10 && y < 26 && x >= 3 * n % kWidth && x < 3 * n % kWidth + 12) return c == 0 ? 250 : 10;
  return std::min(255, Clean(x + clip.Pan * n, y, c) + clip.Drift * n);
}

TRGBPicture Frame(const TClip &clip, int n) {
  TRGBPicture p{kWidth, kHeight, std::vector<uint8_t>(size_t(kWidth) * kHeight * 3)};
  TTestRandom random(uint32_t(1000 + n));
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int noise = clip.Grain ? random.Next(2 * clip.Grain + 1) - clip.Grain : 0;
      for (int c = 0; c < 3; ++c)
        p.Pixels[(size_t(y) * kWidth + size_t(x)) * 3 + size_t(c)] =
            uint8_t(std::clamp(Truth(clip, n, x, y, c) + noise, 0, 255));
    }
  return p;
}

// Root mean square difference from the noise-free frame.
double ErrorOf(const TClip &clip, int n, const TRGBPicture &p) {
  double squares = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c) {
        const double d = p.Pixels[(size_t(y) * kWidth + size_t(x)) * 3 + size_t(c)] - Truth(clip, n, x, y, c);
        squares += d * d;
      }
  return std::sqrt(squares / (kWidth * kHeight * 3));
}

// Denoises frames 0 to frames-1, in bands of `bands` rows on `workers`
// scratch slots; returns the denoised frames.
std::vector<TRGBPicture> Denoise(const TClip &clip, int frames, int bands = kHeight, int workers = 1) {
  TTemporalDenoiser denoiser(16, 6);
  std::vector<TRGBPicture> out;
  for (int n = 0; n < frames; ++n) {
    const TRGBPicture source = Frame(clip, n);
    TRGBPicture clean{kWidth, kHeight, std::vector<uint8_t>(source.Pixels.size())};
    denoiser.Begin(source, workers);
    for (int top = 0, k = 0; top < kHeight; top += bands, ++k)
      denoiser.Rows(source, top, std::min(kHeight, top + bands), clean, k % workers);
    denoiser.End();
    out.push_back(std::move(clean));
  }
  return out;
}

} // namespace

TEST(GIFTemporalDenoise, GrainIsAveragedAwayAndStaysAway) {
  // Grain of +-6 levels on a still picture: after a few frames the picture
  // is far closer to the clean one than the frames are, and it stays so
  // (the means do not wander off over many frames).
  const TClip grain{"grain", 6, 0, 0, false};
  const std::vector<TRGBPicture> out = Denoise(grain, 60);
  for (const int n : {10, 30, 59}) {
    const double before = ErrorOf(grain, n, Frame(grain, n)), after = ErrorOf(grain, n, out[size_t(n)]);
    EXPECT_LT(after, 0.6 * before) << "frame " << n;
  }
  EXPECT_LT(ErrorOf(grain, 59, out[59]), 1.2 * ErrorOf(grain, 20, out[20]));
}

TEST(GIFTemporalDenoise, MotionPansAndFadesPassAsTheyAre) {
  // Without grain every frame comes out exactly as it went in; a box of
  // large contrast moving over grain shows exactly where it is.
  const TClip clips[] = {
      {"still", 0, 0, 0, false},
      {"fade", 0, 1, 0, false},
      {"pan", 0, 0, 1, false},
      {"box", 0, 0, 0, true},
  };
  for (const TClip &clip : clips) {
    const std::vector<TRGBPicture> out = Denoise(clip, 20);
    for (int n = 0; n < 20; ++n) EXPECT_EQ(out[size_t(n)].Pixels, Frame(clip, n).Pixels) << clip.Name << " frame " << n;
  }
  const TClip boxInGrain{"box in grain", 6, 0, 0, true};
  const std::vector<TRGBPicture> out = Denoise(boxInGrain, 20);
  for (int n = 10; n < 20; ++n) {
    const TRGBPicture source = Frame(boxInGrain, n);
    for (int x = 3 * n % kWidth; x < std::min(kWidth, 3 * n % kWidth + 12); ++x)
      EXPECT_EQ(out[size_t(n)].At(x, 15)[0], source.At(x, 15)[0]) << "frame " << n << " x " << x;
  }
}

TEST(GIFTemporalDenoise, TheSamePicturesForAnyBandsAndThreads) {
  const TClip clip{"box in grain", 6, 0, 0, true};
  const std::vector<TRGBPicture> whole = Denoise(clip, 12);
  for (const int bands : {1, 5, 16})
    for (const int workers : {1, 3}) {
      const std::vector<TRGBPicture> split = Denoise(clip, 12, bands, workers);
      for (size_t n = 0; n < whole.size(); ++n)
        EXPECT_EQ(split[n].Pixels, whole[n].Pixels) << bands << " rows, " << workers << " workers, frame " << n;
    }
}
