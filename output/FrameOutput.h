#pragma once
// Frame output: an output of the system's own formats ("rawrgb" and its
// siblings) names a TFrameOutputAdapter instead of a file, and the engine's
// header, every packet and the trailer become the adapter's events.
#include <cstdint>
#include <functional>
#include <string>

#include "media/FFBaseComponent.h"
#include "media/FFPtr.h"

class TFrameOutputAdapter;

// What an adapter's events see of the output being written.
struct TOutputFrameInfo {
  AVFormatContext *FormatContext = nullptr;
  int PixFmt = -1;        // of the output's first stream, when the header is written
  int Width = 0, Height = 0;
  int FrameNumber = 0;    // packets written so far; the first frame is 1
  AVPacket *Packet = nullptr; // valid during OnWriteFrame only
  TFrameOutputAdapter *Adapter = nullptr;
};
using POutputFrameInfo = TOutputFrameInfo *;

using TNotifyEvent = std::function<void(TObject *sender)>;
using TWriteFrameEvent = std::function<void(TObject *sender, POutputFrameInfo info)>;

// The receiver of one frame output at a time. The events run on the thread
// that runs the task; an exception from a handler ends the task with it.
class TFrameOutputAdapter : public TFFBaseComponent {
public:
  TFrameOutputAdapter();
  ~TFrameOutputAdapter() override;
  TFrameOutputAdapter(const TFrameOutputAdapter &) = delete;
  TFrameOutputAdapter &operator=(const TFrameOutputAdapter &) = delete;

  // The output file name that sends an output to this adapter.
  std::string Identity() const { return std::to_string(FIdentity); }
  // The output whose header named this adapter last.
  POutputFrameInfo FrameInfo() const { return FFrameInfo; }

  TNotifyEvent OnWriteHeader;
  TWriteFrameEvent OnWriteFrame;
  TNotifyEvent OnWriteClose;

private:
  friend class TFrameOutputMuxer;
  uint64_t FIdentity;
  POutputFrameInfo FFrameInfo = nullptr;
};

// Makes the engine write its frame-output formats through adapters; the
// application calls it once the media libraries are loaded. Calling it
// again changes nothing.
void RegisterFrameOutput();
