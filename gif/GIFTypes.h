#pragma once
// Small value types shared by the GIF model, its colour reduction, its
// optimiser and its writer.
#include <cstdint>

struct TGIFColor {
  uint8_t Red = 0, Green = 0, Blue = 0;
  bool operator==(const TGIFColor &) const = default;
};

// The format versions an item needs: 87a knows no extensions and no sorted
// colour tables; gvUnknown is the version of an image without frames.
enum class TGIFVersion { gvUnknown = 0, gv87a = 1, gv89a = 2 };

// How a true-colour picture is reduced to at most 256 colours when it is
// appended. Only the modes named here are implemented; the values are those
// of the settings the window stores.
enum class TColorReduction {
  rmNone = 0,            // keep the picture's own colours (not implemented)
  rmWindows20 = 1,       // the platform's 20 static colours
  rmQuantize = 7,        // an optimised palette of 2^bits colours
  rmQuantizeWindows = 8, // up to 236 optimised colours after the 20 static ones
  rmPalette = 9,         // the picture's own palette (not implemented)
};

enum class TDitherMode {
  dmNearest = 0,
  dmFloydSteinberg = 1,
  dmStucki = 2,
  dmSierra = 3,
  dmJaJuNi = 4,
  dmSteveArche = 5,
  dmBurkes = 6,
};

// Disposal methods of a graphic control extension.
enum class TDisposalMethod : uint8_t {
  dmNone = 0,       // not specified
  dmNoDisposal = 1, // leave the frame in place
  dmBackground = 2, // restore the frame's rectangle to the background
  dmPrevious = 3,   // restore what was there before the frame was drawn
};

// Options of the frame optimisation pass.
enum TGIFOptimizeOption : unsigned { ooCrop = 1, ooMerge = 2 };
using TGIFOptimizeOptions = unsigned;
