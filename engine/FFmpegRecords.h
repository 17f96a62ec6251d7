#pragma once
// The records a transcoding engine keeps for its input and output files and
// streams, and the option records a caller hands over for each of them.
// Times are microseconds unless a field says otherwise; AV_NOPTS_VALUE marks
// a missing timestamp.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "decoder/FFUtils.h"
#include "engine/FFmpegMuxer.h"
#include "engine/vf_rotate.h"
#include "media/FFPtr.h"

// What the caller gives for one input of a task. The task keeps its own copy.
struct TInputOptions {
  std::string FileName;   // only stored; the file opened is the add-task argument
  std::string OptionText; // option text, applied before opening
  std::string PresetText; // key=value lines, applied after the option text
  int Reserved1 = 0;
  int Reserved2 = 0;
};

// What the caller gives for one output of a task. The task keeps its own copy.
struct TOutputOptions {
  std::string FileName;   // only stored; the file opened is the set-output argument
  std::string OptionText;
  std::string PresetText;
  bool AudioHook = false;
  bool VideoInputHook = false;
  bool VideoOutputHook = false;
  int VideoHookBitsPixel = 24; // of the pictures handed to video hooks
  bool FrameInputHook = false;
  bool FrameOutputHook = false;
  bool Join = false; // write every input file, one after another, into this output
  int Reserved1 = 0;
  int Reserved2 = 0;
};

// One opened input file. Its index in the engine's list is the input file
// index of option syntax ("-map 1:0").
struct TInputFileRec {
  ff::InputContextPtr Context; // the demuxer, opened and probed
  int EOFReached = 0;
  int FirstStreamIndex = 0; // of its first stream among all input streams
  int64_t TimestampOffset = 0; // added to every packet of the file
  int StreamCount = 0;         // streams known after probing; later ones are ignored
  int ReadAtNativeRate = 0;
};

// One stream of an input file. The streams of a file are contiguous in the
// engine's list, in stream order.
struct TInputStreamRec {
  int FileIndex = 0;
  AVStream *Stream = nullptr; // owned by the file's demuxer
  int Discard = 1;            // no output stream is fed from it
  int DecodingNeeded = 0;     // an output stream encodes from it
  const AVCodec *Decoder = nullptr;
  // The stream's codec parameters and decoder state: filled from the stream
  // when the input is opened (with a forced codec and tag), opened by the
  // set-up when decoding is needed.
  ff::CodecContextPtr DecoderContext;
  ff::FramePtr DecodedFrame;  // allocated on first use and reused
  ff::FramePtr FilteredFrame;
  int64_t Start = 0;   // wall-clock start, for reading at native rate
  int64_t NextPts = 0; // the timestamp expected next
  int64_t Pts = 0;     // the stream's current position
  double TimestampScale = 1.0;
  int IsStart = 0;
  int MultipleFramesWarningShown = 0;
  ff::Dictionary DecoderOptions;
  int FrameCounter = 0; // pictures decoded so far; the first is 1
  int Flushed = 0;      // drained at the end of input (once)
  // The timestamps of the packet being decoded, in microseconds.
  int64_t PacketDts = AV_NOPTS_VALUE;
  int64_t PacketPts = AV_NOPTS_VALUE;
  int GotOutput = 0; // the decoder gave a picture for the last packet
  int DecoderOpened = 0;
};

// The stream's reusable decoded frame, made on first use; null without memory.
inline AVFrame *DecodedFrameOf(TInputStreamRec &ist) {
  if (!ist.DecodedFrame) ist.DecodedFrame = ff::MakeFrame();
  return ist.DecodedFrame.get();
}

// One output file. In join mode several records share one muxer.
struct TOutputFileRec {
  std::shared_ptr<TOutputMuxer> Muxer;
  AVFormatContext *Context = nullptr; // Muxer->Context()
  std::shared_ptr<ff::Dictionary> Options; // a copy of the engine's format options
  int FirstStreamIndex = 0;
  int64_t RecordingTime = INT64_MAX; // INT64_MAX: none
  int64_t StartTime = 0;             // 0: none
  int64_t SizeLimit = INT64_MAX;     // bytes; INT64_MAX: none
  int64_t ClosedSize = 0;            // bytes written, once the file is closed
  // The regular file the output writes to, as the engine found it (in join
  // mode the first record speaks for the shared file): a file the engine
  // created (none was at the path), which goes again when the task fails;
  // and a file that was there before, which the engine never removes and
  // empties only when the header is written, so a task that fails before
  // leaves it as it was.
  bool CreatedFile = false;
  bool EmptyAtHeader = false;
};

// A stage of the engine's own that an output stream's filter chain names:
// the graph before it ends in Input, and what it makes enters the graph
// after it at Output.
struct TFilterStage {
  AVFilterContext *Input = nullptr; // owned by the graph before
  TRotateStage Rotate;
  ff::FilterGraphPtr Graph;         // the graph after it
  AVFilterContext *Output = nullptr;
  ff::FramePtr Taken, Turned;       // reused for every picture
  bool Closed = false;              // the graph after it has been told that no picture follows
};

// One output stream. The streams of a file are contiguous in the engine's
// list, in the order of their muxer streams.
struct TOutputStreamRec {
  int FileIndex = 0;
  int Index = 0;         // among the muxer's streams
  int SourceIndex = -1;  // the input stream that feeds it; -1 for attachments
  AVStream *Stream = nullptr; // owned by the muxer context
  int SyncIndex = -1;    // the input stream it is timed against
  std::vector<ff::BitstreamFilterPtr> BitstreamFilters;
  std::vector<std::string> BitstreamFilterNames;
  const AVCodec *Encoder = nullptr;
  // The encoder's parameters as the options give them, and later the open
  // encoder. Stream copies keep the copied parameters here too.
  ff::CodecContextPtr EncoderContext;
  int64_t MaxFrames = INT64_MAX;
  AVRational FrameRate{0, 0}; // 0/0: not given
  int ForceFrameRate = 0;
  int TopFieldFirst = -1;
  float FrameAspectRatio = 0; // 0: not given
  std::vector<int64_t> ForcedKeyFrames; // microseconds; encoder time base after set-up
  size_t NextForcedKeyFrame = 0;
  int AudioChannelMap[16] = {};
  int AudioChannelsMapped = 0;
  float RematrixVolume = 1.0f;
  std::string FilterText;
  int64_t ScalerFlags = 0;
  ff::Dictionary EncoderOptions;
  int StreamCopy = 0;
  std::string AttachmentFileName;
  int CopyInitialNonKeyFrames = 0;
  int64_t LastWrittenDts = AV_NOPTS_VALUE;
  int64_t LastWrittenPts = AV_NOPTS_VALUE;

  // Run state, set by the set-up and the loop.
  int EncodingNeeded = 0;
  int FrameNumber = 0; // frames (video) or packets written so far
  // The number of the next frame (video) or sample (audio), in encoder time
  // base.
  int64_t SyncOpts = 0;
  int Finished = 0;     // past its recording time or frame limit
  int JoinFinished = 0;
  int Flushed = 0;
  ff::FilterGraphPtr FilterGraph;
  AVFilterContext *BufferSource = nullptr; // owned by the graph
  AVFilterContext *BufferSink = nullptr;    // of the last graph of the chain
  std::vector<TFilterStage> FilterStages;   // between the graphs, in order
  // The source's picture as the graph was built for it.
  int ResampleWidth = 0, ResampleHeight = 0, ResamplePixelFormat = -1;
  // Audio: the decoder's samples as last seen, the resampler made for them
  // (none while they need no conversion), the samples waiting for a whole
  // encoder frame (in the encoder's format) and the frame that hands them
  // to the encoder.
  int ResampleSampleFormat = -1, ResampleSampleRate = 0, ResampleChannels = 0;
  ff::ResamplerPtr Resampler;
  ff::AudioFifoPtr SampleQueue;
  ff::FramePtr AudioFrame;
  std::unique_ptr<FILE, int (*)(FILE *)> StatisticsFile{nullptr, &fclose};
  int EncoderOpened = 0;
  int64_t Position = 0; // microseconds: the end of the last packet written
  // What the encoder reported of its last packet: quality (lambda) and the
  // squared error per plane, when it computes them; -1 when unknown.
  int Quality = -1;
  uint64_t PlaneError[3] = {};
  bool PlaneErrorKnown = false;
  int PictureType = AV_PICTURE_TYPE_NONE;
  // In join mode the encoder is opened again for every input; what it was
  // first opened with.
  AVCodecID SavedCodecId = AV_CODEC_ID_NONE;
  ff::Dictionary SavedOptions;
};

// One progress report of a run.
struct TEngineProgress {
  int FileIndex = 0;        // the input read last; -1 on the last report
  int FrameNumber = -1;     // frames output by the first video stream; -1 before the first
  int FPS = -1;             // frames per second since the start; 0 in the first second
  float Quality = -1;       // of the last stream reported; -1 for copies
  float BitRate = 0;        // kbit/s of the output so far
  int64_t CurrentSize = 0;  // bytes written to the first output file
  int64_t CurrentDuration = 0; // output position, microseconds
  int64_t TotalDuration = -1;  // the job's duration; -1 when unknown
};

// What a video hook handler sees of one picture.
struct THookInfo {
  int TaskIndex = 0;
  TBitmap *Bitmap = nullptr; // the picture; valid during the call only
  int FrameNumber = 0;       // input side: pictures decoded so far; output side: frames written + 1
  int64_t PTS = 0;           // microseconds
  bool Update = true;        // left true, the bitmap goes back into the picture
  bool StopHook = false;     // set true, the hook is not called again for the task
};
using PHookInfo = THookInfo *;

// What a frame hook handler sees of one picture: its planes, which it may
// change in place.
struct TFrameHookInfo {
  int TaskIndex = 0;
  int FrameNumber = 0;
  TPicture *Picture = nullptr;
  int PixFmt = -1;
  int Width = 0, Height = 0;
  int64_t PTS = 0; // microseconds
};
using PFrameHookInfo = TFrameHookInfo *;
