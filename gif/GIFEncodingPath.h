#pragma once
// The two ways a stream of true-colour frames becomes an animated GIF,
// behind one interface: "Standard" (the octree palette of each frame with
// the static colours and Floyd-Steinberg, TGIFBuilder, reduced on a
// TGIFReductionPool; its bytes never change) and the quality path
// (TGIFQualityEncoder), chosen by a quality number 1 to 100.
//
//   auto path = MakeGIFEncodingPath(settings);
//   for each frame: path->AppendFrame(picture, delay);   // one thread, in order
//   path->Finish();
//   path->SaveToFile(name);
#include <cstdint>
#include <memory>
#include <string>

#include "gif/GIFTypes.h"
#include "gif/GIFStream.h"
#include "platform/Bitmap.h"

struct TGIFPathSettings {
  // 0: Standard; 1 to 100: the quality path.
  int Quality = 0;
  // Worker threads (0: one per core); the file is the same for any number.
  int Threads = 0;
  // Standard's optimisations after every frame.
  bool OptimizeColorMap = false;
  TGIFOptimizeOptions FrameOptions = 0;
};

class TGIFEncodingPath {
public:
  virtual ~TGIFEncodingPath() = default;
  // The next frame and how long it shows in hundredths of a second (below
  // 0: no delay given; the frame carries none, or 10 on the quality path,
  // whose frames always carry one).
  virtual void AppendFrame(TBitmap picture, int delay) = 0;
  // Every frame handed in joins the GIF.
  virtual void Finish() = 0;
  // Frames that joined the GIF so far.
  virtual int FramesAppended() const = 0;
  // About the bytes of the file of the frames that joined so far; read on
  // the caller's thread, like every call here.
  virtual int64_t BytesSoFar() const = 0;
  // Frames the file holds, after Finish (the quality path merges frames
  // that show nothing new into the frame before).
  virtual int FramesInFile() const = 0;
  virtual void SaveToFile(const std::string &path) = 0;
  // The same bytes into a stream (a size estimate's samples, in memory).
  virtual void SaveToStream(TGIFStream &stream) = 0;
  // How the log names the path: "Standard" or "quality N".
  virtual std::string Name() const = 0;
};

std::unique_ptr<TGIFEncodingPath> MakeGIFEncodingPath(const TGIFPathSettings &settings);

// How the log names the path of a quality number.
std::string GIFPathName(int quality);
