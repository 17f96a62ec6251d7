#pragma once
// Pictures the GIF benchmarks work on: frames drawn by the test-media
// generator's pattern code (gradients, noise, blocks that change with the
// frame number) with a disc and a box that move, and frames decoded from
// the generated 640x480 H.264 file.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/Bitmap.h"

std::vector<TBitmap> PatternFrames(int width, int height, int count);
// The first `count` frames of the generated 640x480 H.264 file, scaled to
// width x height when they differ.
std::vector<TBitmap> DecodedFrames(int count);

// Reports megapixels per second of CPU time of the benchmark's own thread.
void SetMegapixelRate(benchmark::State &state, double pixelsPerIteration);
