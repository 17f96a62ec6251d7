#pragma once
// Reads an animated GIF as a viewer shows it, through the media libraries'
// GIF demuxer and decoder: the delays of every frame first, then the
// pictures on the screen after each frame, one at a time. The decoder
// composites: a frame's transparent pixels keep what was there, and each
// frame's disposal is applied before the next. Needs the media libraries
// loaded.
#include <string>
#include <vector>

#include "media/FFPtr.h"
#include "platform/Bitmap.h"

class TGIFFrameReader {
public:
  // Exception when the file is no GIF the demuxer takes.
  explicit TGIFFrameReader(const std::string &path);

  int Width() const;
  int Height() const;
  // The frames' delays in hundredths of a second, as the demuxer gives
  // them: like browsers, it shows a delay below 2 as 10.
  const std::vector<int> &Delays() const { return FDelays; }
  // The picture on the screen after the next frame (24-bit, transparent
  // areas black); false after the last. Exception when a frame does not
  // decode.
  bool Next(TBitmap &picture);

private:
  ff::InputContextPtr FInput;
  ff::CodecContextPtr FDecoder;
  std::vector<ff::PacketPtr> FPackets; // the file's frames, read once
  std::vector<int> FDelays;
  std::vector<TBitmap> FReady; // decoded, not yet asked for
  size_t FSent = 0;
  bool FDrained = false;
};
