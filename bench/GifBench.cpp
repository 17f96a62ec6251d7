// Speed of the GIF path a conversion takes for every frame: colour
// reduction (octree palette and Floyd-Steinberg mapping) and LZW encoding,
// measured apart and together, in megapixels per second; and the cost of the
// two optimisation passes the window runs after every frame, by GIF length.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "gif/GIFColorReduction.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFStream.h"
#include "gif/GIFWriter.h"
#include "platform/Bitmap.h"

namespace {

// A frame like camera footage: soft gradients, a few shapes that move with
// the frame number, and noise.
TBitmap FootagePicture(int width, int height, int number, int noise = 12) {
  TBitmap picture(width, height);
  std::mt19937 random(uint32_t(number) * 7919u + 1);
  std::uniform_int_distribution<int> jitter(-noise, noise);
  const int cx = (number * 7) % width, cy = height / 2 + (number * 3) % (height / 4);
  for (int y = 0; y < height; ++y) {
    uint8_t *row = picture.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      int r = 40 + x * 160 / width, g = 60 + y * 140 / height, b = 90 + (x + y) * 80 / (width + height);
      const int dx = x - cx, dy = y - cy;
      if (dx * dx + dy * dy < (height / 6) * (height / 6)) {
        r = 220 - dy;
        g = 120 + dx / 2;
        b = 40;
      }
      row[3 * x + 2] = uint8_t(std::clamp(r + jitter(random), 0, 255));
      row[3 * x + 1] = uint8_t(std::clamp(g + jitter(random), 0, 255));
      row[3 * x] = uint8_t(std::clamp(b + jitter(random), 0, 255));
    }
  }
  return picture;
}

void SetMegapixelRate(benchmark::State &state, double pixelsPerIteration) {
  state.counters["MP/s"] =
      benchmark::Counter(pixelsPerIteration * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_ColorReduction(benchmark::State &state) {
  const TBitmap picture = FootagePicture(640, 480, 1);
  for (auto _ : state) {
    TIndexedPicture reduced =
        ReduceColors(picture, TColorReduction::rmQuantizeWindows, TDitherMode::dmFloydSteinberg, 8);
    benchmark::DoNotOptimize(reduced.Pixels.data());
  }
  SetMegapixelRate(state, 640.0 * 480.0);
}
BENCHMARK(BM_ColorReduction)->Unit(benchmark::kMillisecond);

void BM_OctreePalette(benchmark::State &state) {
  const TBitmap picture = FootagePicture(640, 480, 1);
  for (auto _ : state) benchmark::DoNotOptimize(QuantizeWindowsPalette(picture));
  SetMegapixelRate(state, 640.0 * 480.0);
}
BENCHMARK(BM_OctreePalette)->Unit(benchmark::kMillisecond);

void BM_FloydSteinbergMapping(benchmark::State &state) {
  const TBitmap picture = FootagePicture(640, 480, 1);
  const std::vector<TGIFColor> palette = QuantizeWindowsPalette(picture);
  for (auto _ : state) benchmark::DoNotOptimize(MapToPalette(picture, palette, TDitherMode::dmFloydSteinberg));
  SetMegapixelRate(state, 640.0 * 480.0);
}
BENCHMARK(BM_FloydSteinbergMapping)->Unit(benchmark::kMillisecond);

void BM_LZWEncode(benchmark::State &state) {
  const TIndexedPicture reduced = ReduceColors(FootagePicture(640, 480, 1), TColorReduction::rmQuantizeWindows,
                                               TDitherMode::dmFloydSteinberg, 8);
  TLZWEncoder encoder;
  size_t bytes = 0;
  for (auto _ : state) {
    TGIFMemoryStream stream;
    encoder.Encode(stream, reduced.Pixels.data(), 640, 480, false, 8, 256);
    bytes = stream.Bytes().size();
    benchmark::DoNotOptimize(stream.Bytes().data());
  }
  SetMegapixelRate(state, 640.0 * 480.0);
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_LZWEncode)->Unit(benchmark::kMillisecond);

// The whole per-conversion path: append 10 frames, save the GIF.
void BM_AppendAndSave(benchmark::State &state) {
  std::vector<TBitmap> pictures;
  for (int i = 0; i < 10; ++i) pictures.push_back(FootagePicture(640, 480, i));
  for (auto _ : state) {
    TGIFImage gif;
    gif.SetColorReduction(TColorReduction::rmQuantizeWindows);
    for (const TBitmap &picture : pictures) {
      gif.Add(picture);
      if (gif.FrameCount() == 1) gif.Images()[0].AddExtension<TGIFAppExtNSLoop>().SetLoops(0);
    }
    TGIFMemoryStream stream;
    gif.SaveToStream(stream);
    benchmark::DoNotOptimize(stream.Bytes().data());
  }
  SetMegapixelRate(state, 10 * 640.0 * 480.0);
}
BENCHMARK(BM_AppendAndSave)->Unit(benchmark::kMillisecond);

// A copy that keeps which frames use the global map (TGIFImage::Assign gives
// every frame a local map of its own).
void CopyExactly(const TGIFImage &from, TGIFImage &to) {
  to.Clear();
  to.Header().ColorMap().Assign(from.Header().ColorMap());
  to.Header().SetScreenWidth(from.Header().ScreenWidth());
  to.Header().SetScreenHeight(from.Header().ScreenHeight());
  for (int i = 0; i < from.FrameCount(); ++i) {
    const TGIFFrame &source = from.Images()[i];
    TGIFFrame &frame = to.AddFrame();
    frame.SetBounds(source.Left(), source.Top(), source.Width(), source.Height());
    frame.Data() = source.Data();
    frame.LocalColorMap().Assign(source.LocalColorMap());
    for (int e = 0; e < source.Extensions().Count(); ++e) frame.AddExtension(source.Extensions()[e].CloneFor(frame));
  }
}

// A cartoon: few flat colours and one moving box, which merge and crop can
// shrink (footage with noise has more than 256 colours, leaves no room in the
// global map for a transparent colour, and so is only remapped).
TBitmap CartoonPicture(int width, int height, int number) {
  TBitmap picture(width, height);
  for (int y = 0; y < height; y += 20)
    for (int x = 0; x < width; x += 20)
      picture.FillRect({x, y, x + 20, y + 20}, RGBColor(uint8_t(x % 240), uint8_t(y % 240), 120));
  const int x = (number * 5) % (width - 40), y = (number * 3) % (height - 30);
  picture.FillRect({x, y, x + 40, y + 30}, RGBColor(250, 20, 20));
  return picture;
}

// The GIF as the window holds it when frame n arrives: n - 1 frames already
// optimised, the new frame just appended. Each iteration runs both passes,
// as the window does after every appended frame.
template <TBitmap (*Picture)(int, int, int)> void BM_OptimizePasses(benchmark::State &state) {
  const int n = int(state.range(0));
  TGIFImage built;
  built.SetColorReduction(TColorReduction::rmQuantizeWindows);
  for (int i = 0; i < n; ++i) {
    if (i == n - 1) {
      built.OptimizeColorMaps();
      built.OptimizeFrames(ooCrop | ooMerge);
    }
    built.Add(Picture(320, 240, i));
    if (built.FrameCount() == 1) built.Images()[0].AddExtension<TGIFAppExtNSLoop>().SetLoops(0);
  }
  TGIFImage gif;
  for (auto _ : state) {
    state.PauseTiming();
    CopyExactly(built, gif);
    state.ResumeTiming();
    gif.OptimizeColorMaps();
    gif.OptimizeFrames(ooCrop | ooMerge);
  }
  state.counters["frames after"] = double(gif.FrameCount());
}
TBitmap FootageFrame(int width, int height, int number) { return FootagePicture(width, height, number); }
BENCHMARK_TEMPLATE(BM_OptimizePasses, FootageFrame)->Arg(10)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OptimizePasses, CartoonPicture)->Arg(10)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
