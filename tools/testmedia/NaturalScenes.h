#pragma once
// Natural-looking moving pictures for measuring GIF encoders: a camera pan
// over a generated landscape, a still landscape under sensor grain,
// gradients that cross-fade and fade out, a mouse pointer moving over a
// still desktop, a cut from the pan to the desktop, and a film of four
// shots (pan, grain, desktop, fades). Every picture is
// made from the frame number alone (no state between frames), so any frame
// can be drawn again.
#include <memory>
#include <string>
#include <vector>

#include "platform/Bitmap.h"

class TNaturalScene {
public:
  virtual ~TNaturalScene() = default;
  // Frame n of `frames` into a 24-bit picture of the scene's size.
  virtual void Draw(TBitmap &picture, int n, int frames) const = 0;
};

// The scenes by name: "pan", "grain", "fade", "cursor", "cut", "film".
const std::vector<std::string> &NaturalSceneNames();
// The scene of that name at a size; null for an unknown name.
std::unique_ptr<TNaturalScene> MakeNaturalScene(const std::string &name, int width, int height);
