/*
 * Generates textured Y'CbCr footage for benchmarks and encodes it. The constructor builds kScenes
 * full-colour textures, each from its own seed, using three scales of value noise. Draw picks the
 * texture for a frame from the frame number and the cut length, then slides a picture-sized window
 * over it, back and forth. It also paints a shaded disc moving across the frame and adds hash
 * noise to the luma, then copies chroma point-sampled at the plane's subsampling. WriteNaturalClip
 * encodes these frames as H.264 in MP4 through TMediaWriter.
 */
#include "tools/testmedia/NaturalScene.h"

#include <algorithm>
#include <cmath>

#include "tools/testmedia/MediaWriter.h"

namespace {

constexpr int kScenes = 4;

// Integer bit mixing; the same input always gives the same output, so every texture and noise
// pattern repeats exactly from a seed.
uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// Smooth noise: a lattice of random values every `cell` pixels, blended.
double ValueNoise(int x, int y, int cell, uint32_t seed) {
  const int cx = x / cell, cy = y / cell;
  // Integer division finds the lattice cell and the remainder gives the position in it; x 10 with
  // cell 4 is cell 2, fraction 0.5. Coordinates are never negative here.
  const double fx = double(x % cell) / cell, fy = double(y % cell) / cell;
  // A corner's value is the low 16 bits of the hash of its lattice coordinates and the seed,
  // scaled to 0..1.
  const auto at = [&](int i, int j) { return double(Hash(uint32_t(i * 7919 + j * 104729) ^ seed) & 0xFFFF) / 65535.0; };
  // Smoothstep weights hide the lattice edges; a fraction of 0.5 stays 0.5 and the ends stay 0 and
  // 1.
  const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const double top = at(cx, cy) + (at(cx + 1, cy) - at(cx, cy)) * sx;
  const double bottom = at(cx, cy + 1) + (at(cx + 1, cy + 1) - at(cx, cy + 1)) * sx;
  return top + (bottom - top) * sy;
}

// Clamps to 0..255, then truncates rather than rounds.
uint8_t Clamp(double v) { return uint8_t(std::clamp(v, 0.0, 255.0)); }

} // namespace

TNaturalScene::TNaturalScene(const TNaturalSceneSettings &settings) : FSettings(settings) {
  // Each scene's seed mixes the settings seed with the scene index, so the scenes differ from one
  // another but repeat from run to run.
  for (int s = 0; s < kScenes; s++) FScenes.push_back(MakeScene(Hash(settings.Seed * 31 + uint32_t(s))));
}

TNaturalScene::TScene TNaturalScene::MakeScene(uint32_t seed) const {
  TScene scene;
  // Twice the picture width gives the pan a full picture width of travel.
  scene.Width = FSettings.Width * 2;
  scene.Height = FSettings.Height;
  const size_t size = size_t(scene.Width) * size_t(scene.Height);
  scene.Y.resize(size);
  scene.Cb.resize(size);
  scene.Cr.resize(size);
  const double hue = double(seed % 360) * M_PI / 180;
  // The coarse and middle cells scale with the height; at 240 rows they are 80 and 20 pixels, with
  // floors of 8 and 4. The fine layer always uses 3-pixel cells.
  const int big = std::max(8, FSettings.Height / 3), mid = std::max(4, FSettings.Height / 12);
  for (int y = 0; y < scene.Height; y++) {
    const double sky = double(y) / scene.Height; // light falls off towards the ground
    for (int x = 0; x < scene.Width; x++) {
      const double broad = ValueNoise(x, y, big, seed), detail = ValueNoise(x, y, mid, seed ^ 0x9e37U),
                   fine = ValueNoise(x, y, 3, seed ^ 0x51edU);
      // Luma runs from 40 up to about 263, which is clamped to 255. The broad term darkens towards
      // the bottom rows.
      const double luma = 40 + 150 * broad * (1.1 - 0.5 * sky) + 40 * detail + 18 * fine;
      const size_t i = size_t(y) * size_t(scene.Width) + size_t(x);
      scene.Y[i] = Clamp(luma);
      const double tint = 0.6 + 0.8 * detail;
      // Chroma lies on a circle around 128, its angle set by the seed's hue plus the broad noise.
      // The radius runs from 18 to 42 with the detail noise.
      scene.Cb[i] = Clamp(128 + 30 * tint * std::cos(hue + 2.0 * broad));
      scene.Cr[i] = Clamp(128 + 30 * tint * std::sin(hue + 2.0 * broad));
    }
  }
  return scene;
}

const TNaturalScene::TScene &TNaturalScene::SceneOf(int number) const {
  // Cuts every SceneFrames frames and cycles through the scenes; with 75, frame 160 shows scene 2.
  // The max guards a zero setting.
  return FScenes[size_t(number / std::max(1, FSettings.SceneFrames)) % FScenes.size()];
}

void TNaturalScene::Draw(const TPlanarPicture &picture, int number) const {
  const TScene &scene = SceneOf(number);
  // The pan restarts at each cut.
  const int inScene = number % std::max(1, FSettings.SceneFrames);
  const int span = scene.Width - picture.Width;
  // The camera pans one way and back, within the texture.
  const int travel = int(inScene * FSettings.PanPixels) % std::max(1, 2 * span);
  const int offset = travel < span ? travel : 2 * span - travel;
  // An object crossing the picture.
  const double ox = std::fmod(number * 3.0, picture.Width + 80.0) - 40, oy = picture.Height * 0.6;
  const double radius = picture.Height / 8.0;
  for (int y = 0; y < picture.Height; y++) {
    uint8_t *row = picture.Data[0] + size_t(y) * size_t(picture.Linesize[0]);
    const uint8_t *texture = scene.Y.data() + size_t(y) * size_t(scene.Width) + size_t(offset);
    for (int x = 0; x < picture.Width; x++) {
      double v = texture[x];
      const double dx = x - ox, dy = y - oy;
      // Inside the disc the texture is replaced by a vertical shade from about 260, clamped to
      // 255, at the top to 140 at the bottom.
      if (dx * dx + dy * dy < radius * radius) v = 200 - 60 * (dy / radius);
      // The noise takes one of 2*Noise+1 values in -Noise..Noise, hashed from position and frame
      // number, so it changes every frame; a Noise of 0 turns it off.
      const int noise = FSettings.Noise > 0
                            ? int(Hash(uint32_t(x) * 73856093U ^ uint32_t(y) * 19349663U ^ uint32_t(number) * 83492791U) %
                                  uint32_t(2 * FSettings.Noise + 1)) -
                                  FSettings.Noise
                            : 0;
      row[x] = Clamp(v + noise);
    }
  }
  // Chroma planes are shifted down from the luma size and truncated, so 320x240 at 4:2:0 gives
  // 160x120.
  const int cw = picture.Width >> picture.ChromaShiftX, ch = picture.Height >> picture.ChromaShiftY;
  for (int plane = 1; plane <= 2; plane++) {
    const std::vector<uint8_t> &source = plane == 1 ? scene.Cb : scene.Cr;
    for (int y = 0; y < ch; y++) {
      uint8_t *row = picture.Data[plane] + size_t(y) * size_t(picture.Linesize[plane]);
      const size_t sy = size_t(y << picture.ChromaShiftY);
      // Each chroma sample is taken from the full-resolution texture at the matching luma position
      // and pan offset, without averaging.
      for (int x = 0; x < cw; x++) row[x] = source[sy * size_t(scene.Width) + size_t(offset + (x << picture.ChromaShiftX))];
    }
  }
}

void WriteNaturalClip(const std::string &path, const TNaturalSceneSettings &scene, int rate, int frames) {
  // The drawer must outlive the writer's frame loop; it lives to the end of this function.
  const TNaturalScene drawer(scene);
  TVideoSettings v;
  v.Encoder = "libx264";
  v.Width = scene.Width;
  v.Height = scene.Height;
  v.Rate = AVRational{rate, 1};
  v.Frames = frames;
  // A GOP as long as the rate gives one key frame each second.
  v.Gop = rate;
  v.Options = {{"preset", "veryfast"}, {"crf", "20"}};
  v.Draw = [&drawer](const TPlanarPicture &picture, int n) { drawer.Draw(picture, n); };
  TMediaWriter writer(path, "mp4");
  writer.AddVideo(v);
  writer.WriteHeader();
  writer.WriteVideoAndAudio();
  writer.Finish();
}
