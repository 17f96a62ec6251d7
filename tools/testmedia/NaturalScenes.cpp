#include "tools/testmedia/NaturalScenes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Deterministic pseudo-random numbers from integer coordinates.
uint32_t Hash(int x, int y, uint32_t seed) {
  uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return h ^ (h >> 15);
}
double Unit(int x, int y, uint32_t seed) { return (Hash(x, y, seed) & 0xffffff) / double(0xffffff); }

// Smoothly interpolated lattice noise, 0..1.
double ValueNoise(double x, double y, uint32_t seed) {
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const double a = Unit(x0, y0, seed), b = Unit(x0 + 1, y0, seed);
  const double c = Unit(x0, y0 + 1, seed), d = Unit(x0 + 1, y0 + 1, seed);
  return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}

// Fractal noise: octaves of value noise, each twice as fine and half as
// strong; 0..1.
double Fractal(double x, double y, int octaves, uint32_t seed) {
  double sum = 0, weight = 1, total = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += weight * ValueNoise(x, y, seed + uint32_t(o));
    total += weight;
    x *= 2, y *= 2, weight /= 2;
  }
  return sum / total;
}

struct TRGB {
  double R, G, B;
};
TRGB Mix(TRGB a, TRGB b, double t) { return {a.R + (b.R - a.R) * t, a.G + (b.G - a.G) * t, a.B + (b.B - a.B) * t}; }
TRGB Scale(TRGB a, double k) { return {a.R * k, a.G * k, a.B * k}; }
uint8_t Level(double v) { return uint8_t(std::clamp(v, 0.0, 255.0) + 0.5); }
void Put(TBitmap &picture, int x, int y, TRGB c) {
  uint8_t *p = picture.ScanLine(y) + 3 * x;
  p[0] = Level(c.B), p[1] = Level(c.G), p[2] = Level(c.R);
}
TRGB Get(const TBitmap &picture, int x, int y) {
  const uint8_t *p = picture.ScanLine(y) + 3 * x;
  return {double(p[2]), double(p[1]), double(p[0])};
}

// A landscape: sky with clouds, hazy far mountains, textured near hills
// and a detailed foreground, `width` wide; features scale with `height`.
TBitmap Landscape(int width, int height) {
  TBitmap picture(width, height);
  const double unit = height / 480.0; // features keep their look at any size
  for (int x = 0; x < width; ++x) {
    const double u = x / unit;
    const int far = int(height * (0.38 + 0.16 * Fractal(u / 160, 0.5, 5, 11)));
    const int near = int(height * (0.55 + 0.14 * Fractal(u / 90, 3.5, 5, 23)));
    for (int y = 0; y < height; ++y) {
      const double v = y / unit;
      TRGB c;
      if (y < far) {
        const double t = double(y) / far;
        c = Mix({40, 90, 180}, {190, 210, 230}, t);
        const double cloud = std::max(0.0, Fractal(u / 120, v / 50, 5, 5) - 0.5) * 2;
        c = Mix(c, {245, 245, 250}, std::min(1.0, cloud * 1.6));
      } else if (y < near) {
        const double rock = Fractal(u / 20, v / 20, 4, 31);
        c = Mix({95, 105, 130}, {150, 160, 180}, rock);
        c = Mix(c, {185, 200, 220}, 0.35 * (1 - double(y - far) / std::max(1, near - far))); // haze
      } else {
        const double depth = double(y - near) / std::max(1, height - near); // 0 far .. 1 near
        const double grain = Fractal(u / (6 - 4 * depth), v / (6 - 4 * depth), 5, 47);
        const double patch = Fractal(u / 70, v / 40, 3, 59);
        c = Mix({60, 110, 40}, {140, 120, 70}, patch);
        c = Scale(c, 0.65 + 0.7 * grain);
      }
      Put(picture, x, y, c);
    }
  }
  return picture;
}

// A desktop: a wallpaper gradient, a window with a title bar, lines of
// "words", a side bar of icons and a task bar.
TBitmap Desktop(int width, int height) {
  TBitmap picture(width, height);
  const double unit = height / 480.0;
  auto box = [&](double l, double t, double r, double b, TRGB c) {
    for (int y = int(t * unit); y < std::min(height, int(b * unit)); ++y)
      for (int x = int(l * unit); x < std::min(width, int(r * unit)); ++x) Put(picture, x, y, c);
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      Put(picture, x, y, Mix({30, 60, 110}, {90, 40, 100}, (double(x) / width + double(y) / height) / 2));
  const double right = width / unit;
  box(0, 452, right, 480, {35, 35, 40}); // task bar
  for (int i = 0; i < 6; ++i) box(8 + 34 * i, 456, 34 + 34 * i, 476, {70.0 + 25 * i, 120, 190.0 - 20 * i});
  for (int i = 0; i < 5; ++i) box(14, 20 + 64 * i, 54, 60 + 64 * i, {200.0 - 30 * i, 160, 60.0 + 35 * i}); // icons
  box(80, 30, right - 40, 430, {236, 236, 232});                            // window
  box(80, 30, right - 40, 56, {60, 90, 150});                               // title bar
  box(right - 70, 36, right - 50, 50, {210, 80, 70});                       // close button
  for (int line = 0; line < 17; ++line) {                                   // text
    double x = 96;
    for (int word = 0; x < right - 80; ++word) {
      const double w = 12 + 40 * Unit(line, word, 77);
      box(x, 70 + 21 * line, std::min(x + w, right - 60), 80 + 21 * line, {40, 40, 48});
      x += w + 7;
    }
  }
  return picture;
}

// A mouse pointer (an arrow, white with a black edge), its tip at x, y.
void DrawPointer(TBitmap &picture, int tipX, int tipY) {
  const double unit = picture.Height() / 480.0;
  const int size = std::max(8, int(18 * unit));
  for (int dy = 0; dy < size; ++dy) {
    // The arrow's row: from its left edge to the slanted right edge, the
    // bottom third narrowing to a tail.
    const int width = dy < size * 2 / 3 ? dy * 2 / 3 + 1 : std::max(1, (size - dy) / 2);
    for (int dx = 0; dx <= width; ++dx) {
      const int x = tipX + dx, y = tipY + dy;
      if (x < 0 || y < 0 || x >= picture.Width() || y >= picture.Height()) continue;
      const bool edge = dx == 0 || dx == width || dy == size - 1;
      Put(picture, x, y, edge ? TRGB{0, 0, 0} : TRGB{255, 255, 255});
    }
  }
}

class TPan : public TNaturalScene {
public:
  TPan(int width, int height) : FWidth(width), FPanorama(Landscape(width * 3 / 2 + 2, height)) {}
  void Draw(TBitmap &picture, int n, int frames) const override {
    // Half a picture's width over the clip, at sub-pixel steps.
    const double offset = double(FWidth) / 2 * n / std::max(1, frames - 1);
    const int whole = int(offset);
    const double part = offset - whole;
    for (int y = 0; y < picture.Height(); ++y)
      for (int x = 0; x < FWidth; ++x)
        Put(picture, x, y, Mix(Get(FPanorama, x + whole, y), Get(FPanorama, x + whole + 1, y), part));
  }

private:
  int FWidth;
  TBitmap FPanorama;
};

class TGrain : public TNaturalScene {
public:
  TGrain(int width, int height) : FStill(Landscape(width, height)) {}
  void Draw(TBitmap &picture, int n, int) const override {
    // Luma grain of about +-4 levels, new in every frame, stronger in the
    // dark as a sensor's.
    for (int y = 0; y < picture.Height(); ++y)
      for (int x = 0; x < picture.Width(); ++x) {
        const TRGB c = Get(FStill, x, y);
        const double dark = 1.5 - (c.R + c.G + c.B) / 765;
        const double noise = (Unit(x, y, 1000 + uint32_t(n)) + Unit(x, y, 5000 + uint32_t(n)) - 1) * 8 * dark;
        Put(picture, x, y, {c.R + noise, c.G + noise, c.B + noise});
      }
  }

private:
  TBitmap FStill;
};

class TFade : public TNaturalScene {
public:
  void Draw(TBitmap &picture, int n, int frames) const override {
    // The first half cross-fades a warm diagonal gradient into a cool
    // radial one; the second half fades that to black.
    const double t = double(n) / std::max(1, frames - 1);
    const double cross = std::min(1.0, 2 * t), light = t < 0.5 ? 1.0 : 1 - 1.6 * (t - 0.5);
    const int w = picture.Width(), h = picture.Height();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const TRGB warm = Mix({250, 200, 60}, {200, 40, 60}, (double(x) / w + double(y) / h) / 2);
        const double r = std::hypot(x - w * 0.6, y - h * 0.4) / std::hypot(w, h);
        const TRGB cool = Mix({120, 220, 240}, {20, 30, 110}, std::min(1.0, 1.6 * r));
        Put(picture, x, y, Scale(Mix(warm, cool, cross), light));
      }
  }
};

class TCursor : public TNaturalScene {
public:
  TCursor(int width, int height) : FDesktop(Desktop(width, height)) {}
  void Draw(TBitmap &picture, int n, int frames) const override {
    picture = FDesktop;
    // Along a loop over the window, once around in the clip.
    const double a = 2 * M_PI * n / std::max(1, frames);
    DrawPointer(picture, int(picture.Width() * (0.5 + 0.3 * std::sin(a))),
                int(picture.Height() * (0.45 + 0.3 * std::sin(2 * a))));
  }

private:
  TBitmap FDesktop;
};

class TCut : public TNaturalScene {
public:
  TCut(int width, int height) : FPan(width, height), FCursor(width, height) {}
  void Draw(TBitmap &picture, int n, int frames) const override {
    const int half = frames / 2;
    if (n < half) FPan.Draw(picture, n, half);
    else FCursor.Draw(picture, n - half, frames - half);
  }

private:
  TPan FPan;
  TCursor FCursor;
};

// A film of four shots, cut from one to the next: the pan, the grain, the
// pointer on the desktop and the fades, each a quarter of the clip.
class TFilm : public TNaturalScene {
public:
  TFilm(int width, int height) : FPan(width, height), FGrain(width, height), FCursor(width, height) {}
  void Draw(TBitmap &picture, int n, int frames) const override {
    const TNaturalScene *shots[] = {&FPan, &FGrain, &FCursor, &FFade};
    const int length = std::max(1, (frames + 3) / 4), shot = std::min(3, n / length);
    shots[shot]->Draw(picture, n - shot * length, shot < 3 ? length : frames - 3 * length);
  }

private:
  TPan FPan;
  TGrain FGrain;
  TCursor FCursor;
  TFade FFade;
};

} // namespace

const std::vector<std::string> &NaturalSceneNames() {
  static const std::vector<std::string> names = {"pan", "grain", "fade", "cursor", "cut", "film"};
  return names;
}

std::unique_ptr<TNaturalScene> MakeNaturalScene(const std::string &name, int width, int height) {
  if (name == "pan") return std::make_unique<TPan>(width, height);
  if (name == "grain") return std::make_unique<TGrain>(width, height);
  if (name == "fade") return std::make_unique<TFade>();
  if (name == "cursor") return std::make_unique<TCursor>(width, height);
  if (name == "cut") return std::make_unique<TCut>(width, height);
  if (name == "film") return std::make_unique<TFilm>(width, height);
  return nullptr;
}
