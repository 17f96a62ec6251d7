#pragma once
// Pictures that code like footage rather than like test patterns, for
// measuring GIF sizes: a textured landscape (smooth light, leaves and
// grain at several scales) under a panning camera, an object crossing it,
// sensor noise that differs in every frame, and a cut to another scene
// every few seconds.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/testmedia/FramePattern.h"

struct TNaturalSceneSettings {
  int Width = 320, Height = 240;
  int SceneFrames = 75;   // frames between cuts
  double PanPixels = 1.5; // the camera's move per frame
  int Noise = 3;          // sensor noise, +- levels of luma
  uint32_t Seed = 1;
};

class TNaturalScene {
public:
  explicit TNaturalScene(const TNaturalSceneSettings &settings);
  // Draws frame `number` into an 8-bit Y'CbCr picture of the settings' size.
  void Draw(const TPlanarPicture &picture, int number) const;

private:
  struct TScene {
    std::vector<uint8_t> Y, Cb, Cr; // a texture twice as wide as the picture
    int Width = 0, Height = 0;
  };
  TScene MakeScene(uint32_t seed) const;
  const TScene &SceneOf(int number) const;

  TNaturalSceneSettings FSettings;
  std::vector<TScene> FScenes;
};

// Writes `frames` frames of a natural scene as H.264 in MP4 at `rate`
// frames a second (numerator), a key frame every second.
void WriteNaturalClip(const std::string &path, const TNaturalSceneSettings &scene, int rate, int frames);
