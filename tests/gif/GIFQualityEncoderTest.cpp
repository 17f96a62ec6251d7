// The quality path as a whole: generated clips with still areas, moving
// objects, cuts and fades, encoded at several quality numbers and read back
// by the test reader and by FFmpeg's GIF decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "gif/GIFQualityEncoder.h"
#include "gif/GIFRGBPicture.h"
#include "gif/GIFStream.h"
#include "tests/gif/GifTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr int kWidth = 96, kHeight = 72;

// A still textured background (noise that stays put), a box that moves,
// a cut to another scene at frame `cut` and a fade to dark after `fade`.
TBitmap ClipFrame(int frame, int cut, int fade) {
  const bool second = frame >= cut;
  TBitmap picture = GradientPicture(kWidth, kHeight, second ? 7u : 3u, 10);
  const int bx = (frame * 5) % (kWidth - 16), by = 20 + (frame % 3);
  for (int y = by; y < by + 14; ++y) {
    uint8_t *row = picture.ScanLine(y);
    for (int x = bx; x < bx + 16; ++x) {
      row[3 * x] = uint8_t(second ? 30 : 200);
      row[3 * x + 1] = uint8_t(40 + 6 * frame % 200);
      row[3 * x + 2] = uint8_t(second ? 220 : 60);
    }
  }
  if (frame > fade) {
    const int keep = std::max(0, 256 - 24 * (frame - fade));
    for (int y = 0; y < kHeight; ++y) {
      uint8_t *row = picture.ScanLine(y);
      for (int x = 0; x < kWidth * 3; ++x) row[x] = uint8_t(row[x] * keep / 256);
    }
  }
  return picture;
}

struct TClip {
  const char *Name;
  int Frames, Cut, Fade;
};
const TClip kClips[] = {
    {"still and moving", 8, 99, 99},
    {"a cut", 10, 5, 99},
    {"a fade", 12, 99, 5},
};

struct TEncoded {
  std::vector<uint8_t> Bytes;
  std::vector<std::vector<uint8_t>> Shown; // what the encoder believes after each frame
  int Palettes = 0, Written = 0;
  size_t Held = 0;
};

TEncoded Encode(const TClip &clip, int quality) {
  TGIFQualityEncoder encoder(quality);
  TEncoded out;
  encoder.OnShown = [&](const std::vector<uint8_t> &shown) { out.Shown.push_back(shown); };
  for (int f = 0; f < clip.Frames; ++f) encoder.Append(ClipFrame(f, clip.Cut, clip.Fade), 4);
  TGIFMemoryStream stream;
  encoder.SaveToStream(stream);
  out.Bytes = stream.TakeBytes();
  out.Palettes = encoder.Palettes();
  out.Written = encoder.FramesWritten();
  out.Held = encoder.HeldBytes();
  return out;
}

uint32_t Argb(const uint8_t *rgb) { return 0xFF000000u | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2]; }

// The encoder's pictures as canvases, with the frames that showed nothing
// new folded into the one before (they were not written).
std::vector<TCanvas> Believed(const TEncoded &encoded) {
  std::vector<TCanvas> canvases;
  for (const std::vector<uint8_t> &shown : encoded.Shown) {
    TCanvas c;
    c.Width = kWidth;
    c.Height = kHeight;
    for (size_t i = 0; i < shown.size(); i += 3) c.Pixels.push_back(Argb(&shown[i]));
    canvases.push_back(std::move(c));
  }
  return DistinctPictures(canvases);
}

double MeanPSNR(const TClip &clip, const TEncoded &encoded) {
  double sum = 0;
  for (int f = 0; f < clip.Frames; ++f) {
    const TBitmap source = ClipFrame(f, clip.Cut, clip.Fade);
    const std::vector<uint8_t> &shown = encoded.Shown[size_t(f)];
    double squares = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c) {
          const double d = double(source.ScanLine(y)[3 * x + 2 - c]) - shown[(size_t(y) * kWidth + size_t(x)) * 3 + size_t(c)];
          squares += d * d;
        }
    sum += squares == 0 ? 100 : 10 * std::log10(255.0 * 255.0 * kWidth * kHeight * 3 / squares);
  }
  return sum / clip.Frames;
}

} // namespace

TEST(GIFQualityEncoder, AViewerShowsExactlyWhatTheEncoderMeant) {
  for (const TClip &clip : kClips)
    for (const int quality : {100, 90, 70, 40, 5}) {
      SCOPED_TRACE(testing::Message() << clip.Name << " at quality " << quality);
      const TEncoded encoded = Encode(clip, quality);
      const TDecodedGIF gif = DecodeGIF(encoded.Bytes);
      EXPECT_EQ(gif.Signature, "GIF89a");
      EXPECT_EQ(gif.LoopCount, 0);
      ASSERT_EQ(int(gif.Frames.size()), encoded.Written);
      // Palettes: at most 256 entries with the transparent slot, which
      // comes after the colours.
      EXPECT_LE(gif.GlobalTable.size(), 256u);
      for (const TDecodedFrame &f : gif.Frames) {
        EXPECT_TRUE(f.HasControl && f.Transparent);
        EXPECT_EQ(f.Disposal, 1);
        EXPECT_LE(f.LocalTable.size(), 256u);
        EXPECT_LT(f.TransparentIndex, int(gif.TableOf(f).size()));
      }
      // Every written frame shows exactly the picture the encoder recorded.
      EXPECT_TRUE(DistinctPictures(Composite(gif)) == Believed(encoded));
      // Frames that showed nothing new lengthened the frame before.
      int total = 0;
      for (const TDecodedFrame &f : gif.Frames) total += f.Delay;
      EXPECT_EQ(total, 4 * clip.Frames);
      // Coded frames are all that is held.
      EXPECT_LE(encoded.Held, encoded.Bytes.size());
    }
}

TEST(GIFQualityEncoder, FFmpegShowsWhatTheEncoderMeant) {
  const TClip &clip = kClips[1];
  TGIFQualityEncoder encoder(70);
  TEncoded encoded;
  encoder.OnShown = [&](const std::vector<uint8_t> &shown) { encoded.Shown.push_back(shown); };
  for (int f = 0; f < clip.Frames; ++f) encoder.Append(ClipFrame(f, clip.Cut, clip.Fade), 4);
  TTempFolder folder;
  const std::string path = folder / "quality.gif";
  encoder.SaveToFile(path);
  const std::vector<TFFmpegFrame> frames = DecodeWithFFmpeg(path);
  ASSERT_EQ(frames.size(), size_t(encoder.FramesWritten()));
  std::vector<TCanvas> decoded;
  for (const TFFmpegFrame &f : frames) decoded.push_back({f.Width, f.Height, f.Pixels, 0});
  EXPECT_TRUE(DistinctPictures(decoded) == Believed(encoded));
}

TEST(GIFQualityEncoder, HigherQualityNeverLooksWorse) {
  // Mean PSNR of the shown frames against the source, per clip and quality.
  for (const TClip &clip : kClips) {
    double previous = 0;
    size_t previousBytes = 0;
    for (const int quality : {10, 40, 70, 90, 100}) {
      const TEncoded encoded = Encode(clip, quality);
      const double psnr = MeanPSNR(clip, encoded);
      EXPECT_GE(psnr, previous) << clip.Name << " at quality " << quality;
      if (quality == 40) previousBytes = encoded.Bytes.size();
      if (quality == 90) {
        EXPECT_LT(previousBytes, encoded.Bytes.size()) << clip.Name << ": 40 should weigh less";
      }
      previous = psnr;
    }
  }
}

TEST(GIFQualityEncoder, AtLowQualityScatteredNoiseOnACleanStillPictureCostsLittle) {
  // A clean still picture (a desktop, a test card) with a small pointer
  // that moves, with and without the coding noise of sharp edges: a few
  // single pixels far apart that change much in each frame. At quality 40
  // those stay as shown, and the frames hold about the pointer alone (sent,
  // each frame's rectangle would span the picture).
  const TBitmap still = GradientPicture(kWidth, kHeight, 11, 0);
  auto frame = [&](int f, bool noisy) {
    TBitmap picture = still;
    TTestRandom random(uint32_t(100 + f));
    for (int k = 0; k < 6 && noisy; ++k) {
      uint8_t *p = picture.ScanLine(random.Next(kHeight)) + 3 * random.Next(kWidth);
      for (int c = 0; c < 3; ++c) p[c] = uint8_t(p[c] < 128 ? p[c] + 90 : p[c] - 90);
    }
    for (int y = 30; y < 36; ++y)
      for (int x = 10 + 3 * f; x < 14 + 3 * f; ++x) std::fill_n(picture.ScanLine(y) + 3 * x, 3, uint8_t(y == 30 ? 0 : 255));
    return picture;
  };
  size_t bytes[2] = {0, 0};
  for (const bool noisy : {false, true}) {
    TGIFQualityEncoder encoder(40);
    for (int f = 0; f < 20; ++f) encoder.Append(frame(f, noisy), 4);
    TGIFMemoryStream stream;
    encoder.SaveToStream(stream);
    bytes[noisy] = stream.Bytes().size();
  }
  EXPECT_LE(bytes[1], bytes[0] * 11 / 10) << bytes[0] << " bytes, with noise " << bytes[1];
}

TEST(GIFQualityEncoder, AStillPictureStopsCostingAfterAFewFrames) {
  // A few frames may refine it with palettes of the colours the first one
  // missed, each showing it better; then nothing more is written and the
  // last frame only lasts longer. The picture is noisy, the hard case.
  for (const int quality : {40, 90, 100}) {
    TGIFQualityEncoder encoder(quality);
    const TBitmap still = GradientPicture(kWidth, kHeight, 5, 20);
    const TRGBPicture source = RGBPictureOf(still);
    double previous = 1e300;
    encoder.OnShown = [&](const std::vector<uint8_t> &shown) {
      double squares = 0;
      for (size_t i = 0; i < shown.size(); ++i) squares += double(shown[i] - source.Pixels[i]) * (shown[i] - source.Pixels[i]);
      EXPECT_LE(squares, previous) << "quality " << quality;
      previous = squares;
    };
    int writtenAfterForty = 0;
    for (int f = 0; f < 60; ++f) {
      encoder.Append(still, 3);
      if (f == 39) writtenAfterForty = encoder.FramesWritten();
    }
    EXPECT_EQ(encoder.FramesIn(), 60);
    EXPECT_EQ(encoder.FramesWritten(), writtenAfterForty) << "quality " << quality;
    EXPECT_LE(encoder.FramesWritten(), 16) << "quality " << quality;
    TGIFMemoryStream stream;
    encoder.SaveToStream(stream);
    const TDecodedGIF gif = DecodeGIF(stream.Bytes());
    int total = 0;
    for (const TDecodedFrame &f : gif.Frames) total += f.Delay;
    EXPECT_EQ(total, 180);
  }
}

TEST(GIFQualityEncoder, AStillPictureGrowsSharperWithTheNewPalettes) {
  // A picture of more colours than a palette holds, shown again and again:
  // each new palette is made for what the ones before missed, and the
  // pixels it shows better are sent again.
  for (const int quality : {90, 100}) {
    TGIFQualityEncoder encoder(quality);
    const TBitmap still = GradientPicture(kWidth, kHeight, 5, 40);
    const TRGBPicture source = RGBPictureOf(still);
    std::vector<double> errors;
    encoder.OnShown = [&](const std::vector<uint8_t> &shown) {
      double squares = 0;
      for (size_t i = 0; i < shown.size(); ++i) squares += double(shown[i] - source.Pixels[i]) * (shown[i] - source.Pixels[i]);
      errors.push_back(squares);
    };
    for (int f = 0; f < 20; ++f) encoder.Append(still, 3);
    ASSERT_GE(encoder.Palettes(), 2) << "quality " << quality;
    EXPECT_LT(errors.back(), 0.8 * errors.front()) << "quality " << quality;
  }
}

TEST(GIFQualityEncoder, FramesOfTheMostUsedPaletteCarryNoTableOfTheirOwn) {
  // Two frames of one scene, then eight of another after a cut: the second
  // scene's palette is the one most frames use.
  const TClip clip{"a short first scene", 10, 2, 99};
  const TEncoded encoded = Encode(clip, 90);
  ASSERT_GE(encoded.Palettes, 2);
  const TDecodedGIF gif = DecodeGIF(encoded.Bytes);
  // Frames per colour table (the global one for frames without their own).
  auto users = [&](const std::vector<TGIFColor> &table) {
    return std::count_if(gif.Frames.begin(), gif.Frames.end(),
                         [&](const TDecodedFrame &f) { return gif.TableOf(f) == table; });
  };
  for (const TDecodedFrame &f : gif.Frames)
    EXPECT_LE(users(f.LocalTable), users(gif.GlobalTable)) << "a table used more than the global one";
  for (const TDecodedFrame &f : gif.Frames) EXPECT_NE(f.LocalTable, gif.GlobalTable) << "the global table repeated";
}

TEST(GIFQualityEncoder, AMovingSceneTakesFewerColours) {
  // Noise that changes every pixel of every frame: the palettes made after
  // the first moving frame (from the third frame on, the palette being
  // kept for at least two) hold at most MovingColors colours (the
  // transparent slot follows the colours); a still picture keeps its full
  // palettes.
  const TQualitySettings settings = QualitySettingsFor(90);
  ASSERT_LT(settings.MovingColors, settings.Colors);
  for (const bool moving : {true, false}) {
    TGIFQualityEncoder encoder(settings);
    for (uint32_t f = 0; f < 8; ++f) encoder.Append(GradientPicture(kWidth, kHeight, moving ? f + 1 : 1, 120), 4);
    TGIFMemoryStream stream;
    encoder.SaveToStream(stream);
    const TDecodedGIF gif = DecodeGIF(stream.Bytes());
    ASSERT_GE(gif.Frames.size(), moving ? 6u : 1u);
    for (size_t i = 0; i < gif.Frames.size(); ++i) {
      EXPECT_TRUE(gif.Frames[i].Transparent);
      const bool fewer = gif.Frames[i].TransparentIndex <= settings.MovingColors;
      EXPECT_EQ(fewer, moving && i >= 3) << "frame " << i << (moving ? " of noise" : " of a still picture");
    }
  }
}

TEST(GIFQualityEncoder, RefusesFramesOfAnotherSizeAndEmptySaves) {
  TGIFQualityEncoder encoder(50);
  TGIFMemoryStream stream;
  EXPECT_THROW(encoder.SaveToStream(stream), std::exception);
  encoder.Append(GradientPicture(20, 10, 1), 2);
  EXPECT_THROW(encoder.Append(GradientPicture(10, 20, 1), 2), std::exception);
  EXPECT_THROW(TGIFQualityEncoder(1).Append(TBitmap(), 2), std::exception);
}

namespace {

// A picture: a smooth still picture (no noise of its own) under fresh
// grain of +-grain levels in frame n, moved `pan` pixels left a frame.
TBitmap GrainFrame(int n, int grain, int pan) {
  static const TBitmap still = [] {
    // Soft, with fewer colours than a palette holds.
    TBitmap p(2 * kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < 2 * kWidth; ++x)
        p.SetPixel(x, y, RGBColor(uint8_t(x * 4 % 256), uint8_t(60 + y / 24 * 50), uint8_t(120)));
    return p;
  }();
  TBitmap picture(kWidth, kHeight);
  TTestRandom random(uint32_t(500 + n));
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t *from = still.ScanLine(y);
    uint8_t *to = picture.ScanLine(y);
    for (int x = 0; x < kWidth; ++x) {
      const int noise = grain ? random.Next(2 * grain + 1) - grain : 0;
      for (int c = 0; c < 3; ++c) to[3 * x + c] = uint8_t(std::clamp(from[3 * (x + pan * n) + c] + noise, 0, 255));
    }
  }
  return picture;
}

struct TGrainResult {
  size_t Bytes = 0;
  // Mean PSNR of the shown frames against the frames, and against the
  // frames without grain.
  double PSNR = 0, CleanPSNR = 0;
};

double PSNROf(const std::vector<uint8_t> &shown, const TBitmap &frame) {
  const TRGBPicture source = RGBPictureOf(frame);
  double squares = 0;
  for (size_t i = 0; i < shown.size(); ++i) squares += double(shown[i] - source.Pixels[i]) * (shown[i] - source.Pixels[i]);
  return 10 * std::log10(255.0 * 255.0 * double(shown.size()) / std::max(squares, 1.0));
}

TGrainResult EncodeGrain(const TQualitySettings &settings, int frames, int grain, int pan) {
  TGIFQualityEncoder encoder(settings);
  TGrainResult result;
  int n = 0;
  encoder.OnShown = [&](const std::vector<uint8_t> &shown) {
    result.PSNR += PSNROf(shown, GrainFrame(n, grain, pan)) / frames;
    result.CleanPSNR += PSNROf(shown, GrainFrame(n, 0, pan)) / frames;
  };
  for (n = 0; n < frames; ++n) encoder.Append(GrainFrame(n, grain, pan), 4);
  TGIFMemoryStream stream;
  encoder.SaveToStream(stream);
  result.Bytes = stream.Bytes().size();
  return result;
}

} // namespace

TEST(GIFQualityEncoder, GrainOnAStillPictureIsAveragedNotSentAgainAndAgain) {
  // Fresh grain of +-6 levels in every frame of a still picture: denoised,
  // the file weighs much less, and what it shows is closer to the picture
  // under the grain.
  TQualitySettings plain = QualitySettingsFor(90);
  plain.DenoiseLevels = 0;
  const TGrainResult noisy = EncodeGrain(plain, 30, 6, 0), denoised = EncodeGrain(QualitySettingsFor(90), 30, 6, 0);
  EXPECT_LT(denoised.Bytes, noisy.Bytes * 3 / 4);
  EXPECT_GT(denoised.CleanPSNR, noisy.CleanPSNR);
}

TEST(GIFQualityEncoder, AMovingSceneIsNotShownMuchBetterThanItsTarget) {
  // A picture moving 2 pixels a frame under light grain, at quality 90 with
  // and without a target: with it the file weighs less, shown about as well
  // as the target (its tolerances loosen only while the frames are better).
  // Without grain the frames are shown exactly; nothing to loosen.
  const TQualitySettings settings = QualitySettingsFor(90);
  ASSERT_GT(settings.TargetPSNR, 0);
  TQualitySettings untargeted = settings;
  untargeted.TargetPSNR = 0;
  for (const int grain : {1, 2}) {
    const TGrainResult free = EncodeGrain(untargeted, 30, grain, 2), held = EncodeGrain(settings, 30, grain, 2);
    ASSERT_GT(free.PSNR, settings.TargetPSNR + 1) << "grain " << grain;
    EXPECT_LT(held.Bytes, free.Bytes * 9 / 10) << "grain " << grain;
    EXPECT_GT(held.PSNR, settings.TargetPSNR - 0.5) << "grain " << grain;
    EXPECT_LT(held.PSNR, free.PSNR - 0.5) << "grain " << grain;
  }
}
