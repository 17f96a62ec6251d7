#include "tools/testmedia/ScenePattern.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Frames of the opening fade from black.
constexpr int kFadeFrames = 12;

uint8_t Clamp(double v, double low, double high) { return uint8_t(std::lround(std::clamp(v, low, high))); }

// Deterministic grain in -1..1 from a position and a frame.
double Grain(uint32_t x, uint32_t y, uint32_t n) {
  uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ n * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return double(h & 0xFFFF) / 32767.5 - 1.0;
}

} // namespace

void DrawScenePattern(const TPlanarPicture &p, int number, int frames) {
  const double w = p.Width, h = p.Height, t = double(number) / std::max(frames, 1);
  const double pan = number * w / 300.0; // the camera moves a third of a picture in 100 frames
  const double light = std::min(1.0, double(number + 1) / kFadeFrames) * (0.9 + 0.1 * std::sin(t * 6.0));
  // The horizon, one height per column.
  std::vector<double> horizon(size_t(p.Width));
  for (int x = 0; x < p.Width; ++x) {
    const double u = (x + pan) / w;
    horizon[size_t(x)] = h * (0.55 + 0.08 * std::sin(u * 7.0) + 0.04 * std::sin(u * 17.0 + 1.0));
  }
  const double sunX = w * (0.75 - 0.3 * t) - pan * 0.1, sunY = h * (0.2 + 0.1 * t), sunR = h * 0.07;
  const double ballX = w * (-0.1 + 1.2 * t), ballR = h * 0.06;
  // Luma, with the picture's pieces decided per pixel.
  for (int y = 0; y < p.Height; ++y) {
    uint8_t *row = p.Data[0] + y * p.Linesize[0];
    for (int x = 0; x < p.Width; ++x) {
      const double hz = horizon[size_t(x)];
      double v;
      if (y < hz) {
        v = 170.0 - 60.0 * (hz - y) / h; // sky, darker upwards
        const double d = std::hypot(x - sunX, y - sunY);
        if (d < sunR * 3) v += 70.0 * std::max(0.0, 1.0 - d / (sunR * 3)) + (d < sunR ? 30.0 : 0.0);
      } else {
        // Ground: furrows that follow the hills, grass texture, shade in the distance.
        const double depth = (y - hz) / (h - hz + 1);
        v = 70.0 + 40.0 * depth + 15.0 * std::sin((x + pan) * 0.08 + y * 0.3) + 10.0 * Grain(uint32_t(x + pan), uint32_t(y), 0);
      }
      const double ballY = horizon[size_t(std::clamp(int(ballX), 0, p.Width - 1))] + h * 0.1 - ballR;
      const double db = std::hypot(x - ballX, y - ballY);
      if (db < ballR) v = 90.0 + 80.0 * (1.0 - db / ballR) * (x < ballX ? 1.0 : 0.6);
      v = 16.0 + (v + 6.0 * Grain(uint32_t(x), uint32_t(y), uint32_t(number + 1)) - 16.0) * light;
      row[x] = Clamp(v, 16, 235);
    }
  }
  // Chroma: blue sky turning warm near the sun, green-brown ground, a red ball.
  const int cw = (p.Width + (1 << p.ChromaShiftX) - 1) >> p.ChromaShiftX;
  const int ch = (p.Height + (1 << p.ChromaShiftY) - 1) >> p.ChromaShiftY;
  for (int cy = 0; cy < ch; ++cy) {
    uint8_t *cb = p.Data[1] + cy * p.Linesize[1], *cr = p.Data[2] + cy * p.Linesize[2];
    const int y = cy << p.ChromaShiftY;
    for (int cx = 0; cx < cw; ++cx) {
      const int x = std::min(cx << p.ChromaShiftX, p.Width - 1);
      const double hz = horizon[size_t(x)];
      double u, v;
      if (y < hz) {
        const double warm = std::max(0.0, 1.0 - std::hypot(x - sunX, y - sunY) / (h * 0.5));
        u = 150.0 - 45.0 * warm - 10.0 * (hz - y) / h;
        v = 115.0 + 35.0 * warm;
      } else {
        const double patch = std::sin((x + pan) * 0.013) * std::sin(y * 0.05);
        u = 105.0 + 8.0 * patch;
        v = 118.0 + 14.0 * patch + 4.0 * Grain(uint32_t(x + pan), uint32_t(y), 1);
      }
      const double ballY = horizon[size_t(std::clamp(int(ballX), 0, p.Width - 1))] + h * 0.1 - ballR;
      if (std::hypot(x - ballX, y - ballY) < ballR) {
        u = 100.0;
        v = 190.0;
      }
      cb[cx] = Clamp(128.0 + (u - 128.0) * light, 16, 240);
      cr[cx] = Clamp(128.0 + (v - 128.0) * light, 16, 240);
    }
  }
}
