#pragma once
// A natural-looking picture for benchmarks of what people convert: a
// landscape (sky, sun, rolling hills with a grainy texture, a ball rolling
// across) that the camera pans along, opening with a fade from black as
// films do. Its colours are many and shift from frame to frame, unlike the
// frame-number pattern's few flat ones.
#include "tools/testmedia/FramePattern.h"

// Draws frame `number` of a clip of `frames` frames into an 8-bit Y'CbCr
// picture; the same frame always looks the same.
void DrawScenePattern(const TPlanarPicture &picture, int number, int frames);
