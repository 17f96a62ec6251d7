#pragma once
// The transcoding engine: one object per task, configured by option text in
// the vocabulary of a media command line.
#include <cstdint>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "decoder/FFUtils.h"
#include "engine/FFmpegException.h"
#include "engine/FFmpegFileOptions.h"
#include "engine/FFmpegRecords.h"
#include "engine/PreviewWindow.h"
#include "engine/VHookModules.h"
#include "media/FFLog.h"
#include "media/FFPtr.h"
#include "media/OptionDef.h"
#include "media/OptionHolders.h"
#include "platform/Object.h"
#include "platform/TaskControl.h"

// The engine-wide option values: set by option text, kept for the whole
// life of a task and read by every file it opens and by its run. Boolean
// options store 0 or 1 into int fields.
struct TEngineOptions {
  int BitsPerRawSample = 0;            // bits_per_raw_sample
  int VideoDiscardThreshold = 0;       // vdt
  int SameQuantiser = 0;               // sameq, same_quant
  int Deinterlace = 0;                 // deinterlace
  int IntraDCPrecision = 8;            // dc
  int LoopInput = 0;                   // loop_input
  int LoopOutput = -1;                 // loop_output
  int QPHistogram = 0;                 // qphist
  int IntraOnly = 0;                   // intra
  std::string ForcedVideoDecoderName;  // vcodec, target
  std::string ForcedAudioDecoderName;  // acodec, target
  std::string ForcedSubtitleDecoderName; // scodec
  int OverwriteOutputFiles = 0;        // y
  int NoOverwriteOutputFiles = 0;      // n
  int DumpPayloadInHex = 0;            // hex
  int DumpInputPackets = 0;            // dump
  int ComputePSNR = 0;                 // psnr
  int PassNumber = 0;                  // pass: 1, 2, or 3 for both
  std::string PassLogFilePrefix;       // passlogfile
  int VideoSyncMethod = -1;            // vsync: -1 automatic, 0 passthrough, 1 cfr, 2 vfr
  int AudioSyncMethod = 0;             // async
  float AudioDriftThreshold = 0.1f;    // adrift_threshold
  int CopyTimestamps = 0;              // copyts
  int CopyTimeBase = -1;               // copytb
  int Shortest = 0;                    // shortest
  std::string VideoStatsFileName;      // vstats, vstats_file
  int AudioVolume = 256;               // vol
  int ExitOnError = 0;                 // xerror
  int InputSync = 0;                   // isync
  float TimestampDiscontinuityThreshold = 10.0f; // dts_delta_threshold, seconds
  int PrintStats = 1;                  // stats
};

class TCustomFFmpeg : public TObject {
public:
  // Needs the encoder's set of media libraries loaded (throws Exception
  // "Library %s not loaded." otherwise).
  TCustomFFmpeg();
  ~TCustomFFmpeg() override;
  // Handlers in the option table are bound to this object.
  TCustomFFmpeg(const TCustomFFmpeg &) = delete;
  TCustomFFmpeg &operator=(const TCustomFFmpeg &) = delete;

  // Applies option text ("-s 320x240 -c:v rawvideo ...") to the engine-wide
  // options and the per-file context. In strict mode the first failure
  // raises FFmpegException with LastOptionError(); otherwise failures are
  // logged and skipped. Handlers that meet a fatal condition raise in both
  // modes, and values that do not convert raise Exception.
  void ParseOptions(const std::string &text);
  // Applies preset text: lines of key=value, "#" lines being comments.
  void ParsePresets(const std::string &text);

  // Frees the values of context and restores its defaults (keeping the
  // recording time when keepRecordingTime), and re-creates the engine's
  // generic option holders, or (final) only frees them.
  void ResetFileOptions(TFileOptions &context, bool keepRecordingTime, bool final = false);

  // Looks the per-stream values of one option up for stream st of s (a
  // demuxer or muxer context): value takes every matching value in turn, so
  // the last match wins; without a match it keeps what the caller put in.
  // True when anything matched. An invalid specifier raises FFmpegException.
  template <class T>
  bool MatchStreamOption(const TSpecOptions<T> &values, AVFormatContext *s, AVStream *st, T &value);

  // Stores message as LastErrorText, logs it at llFatal and raises
  // FFmpegException with it.
  [[noreturn]] void FatalError(const std::string &message);
  [[noreturn]] void FatalErrorFmt(const char *fmt, ...) __attribute__((format(printf, 2, 3)));

  // Strict parsing (the default): the first bad option or stray token ends
  // a parse with FFmpegException.
  bool StrictParsing() const { return FStrictParsing; }
  void SetStrictParsing(bool value) { FStrictParsing = value; }

  const TEngineOptions &EngineOptions() const { return FOptions; }
  TFileOptions &FileOptions() { return FFileOptions; }
  const TFileOptions &FileOptions() const { return FFileOptions; }
  const TOptionHolders &OptionHolders() const { return FHolders; }
  // The option table: 144 entries and a closing entry without name.
  TOptionTable OptionTable() const { return FOptionTable; }
  const std::string &LastErrorText() const { return FLastErrorText; }

  // The converters that hand pictures to video hooks (input side) and to
  // video output hooks and previews (output side).
  const TFormatConverter &InputConverter() const { return FInputConverter; }
  const TFormatConverter &OutputConverter() const { return FOutputConverter; }
  // Bits per pixel of the bitmaps of both converters: 8, 15, 16, 24 or 32;
  // any other value raises Exception "Invalid BitsPixel %d".
  void SetVideoHookBitsPixel(int bits);
  // Whether option vhook has added modules; they are released at clean-up.
  bool VideoHookInUse() const { return FVideoHookInUse; }
  const TVHookModules &VHookModules() const { return FVHookModules; }

  // ---- Inputs and outputs ----

  // Opens one input with context (null: the engine's own per-file options)
  // and returns its input file index, or a negative error code with
  // LastErrorText set. A forced decoder that does not exist or an invalid
  // stream specifier raises FFmpegException. With io the input is read
  // through that I/O context (an in-memory input, for instance), which
  // belongs to the caller and must outlive the engine's run and CleanUp;
  // fileName then only names it.
  int OpenInputFile(TFileOptions *context, const std::string &fileName, AVIOContext *io = nullptr);
  // Opens one output with the engine's per-file options and the inputs
  // opened so far; returns its output file index, or -1 with LastErrorText
  // set. Bad per-stream values raise FFmpegException.
  int OpenOutputFile(const std::string &fileName, bool join);
  // After an output opened in join mode: gives every further input file its
  // own group of output streams on the same muxer. 0, or -1.
  int JoinInputs();
  // The encoder or decoder of that name; raises "Unknown %s '%s'" or
  // "Invalid %s type '%s'".
  const AVCodec *FindCodecByName(const std::string &name, AVMediaType type, bool encoder);

  const std::vector<TInputFileRec> &InputFiles() const { return FInputFiles; }
  const std::vector<TInputStreamRec> &InputStreams() const { return FInputStreams; }
  const std::vector<TOutputFileRec> &OutputFiles() const { return FOutputFiles; }
  const std::vector<TOutputStreamRec> &OutputStreams() const { return FOutputStreams; }
  bool Joined() const { return FJoinMode; }
  // Of the inputs opened so far, the longest duration less its start
  // offset; -1 when none is known.
  int64_t LongestInputDuration() const { return FLongestInputDuration; }
  // The job's total duration for progress reports; -1 when unknown.
  int64_t TotalDuration() const { return FTotalDuration; }

  // Closes and frees every file and stream record, and removes an output
  // file the engine created when it was left empty or a failed run left it
  // unfinished (a file that was there before stays). Runs at the end of
  // every run and on destruction.
  void CleanUp();

  // Called after an input is opened, before its streams are probed.
  std::function<void(TCustomFFmpeg &engine, AVFormatContext *context)> OnBeforeFindStreamInfo;

  // ---- Running ----

  // Runs the task: set-up, loop, drain, trailers, last report, release.
  // Raises FFmpegException on failure; FinishedNormally() tells afterwards
  // whether the loop ended without a stop request.
  void Run();
  bool FinishedNormally() const { return FFinishedNormally; }

  // Called with every progress report of a run (throttled by
  // ProgressInterval, and once more at the end with FileIndex -1).
  std::function<void(TCustomFFmpeg &engine, const TEngineProgress &progress)> OnProgress;

  // ---- Hooks (FFmpegHooks.cpp) ----

  // Called with the decoded sound of every audio input stream, interleaved
  // (planar samples are handed over interleaved and taken back after the
  // call): pts is the stream's current time in microseconds, size the bytes
  // at samples. What the handler changes there goes on to the encoders.
  using TAudioHook = std::function<void(TCustomFFmpeg &engine, int64_t pts, uint8_t *samples, int size,
                                        int sampleRate, int channels, AVSampleFormat format)>;
  TAudioHook OnAudioHook;
  // The audio decode step calls this with every decoded frame of ist.
  void AudioHook(TInputStreamRec &ist, AVFrame &samples);

  // Video hooks get the picture as the bitmap of a converter: input hooks
  // each decoded picture (the input converter), output hooks each picture
  // about to be encoded, once per duplicate (the output converter). Frame
  // hooks get the picture's planes. What a handler changes goes on in the
  // picture; a video hook that sets StopHook is removed from the task.
  using TVideoHook = std::function<void(TCustomFFmpeg &engine, THookInfo &info)>;
  using TFrameHook = std::function<void(TCustomFFmpeg &engine, TFrameHookInfo &info)>;
  TVideoHook OnVideoInputHook, OnVideoOutputHook;
  TFrameHook OnFrameInputHook, OnFrameOutputHook;

  // Previews: while the switch kPreviewBitmap is on, OnPreviewBitmap gets
  // an output picture at most once per PreviewInterval (the first picture
  // always); otherwise, while kPreviewWindow is on, a preview window
  // (PreviewWindow.h) shows it. The switches may change at any time, from
  // any thread.
  static constexpr int kPreviewWindow = 1, kPreviewBitmap = 2;
  int PreviewSwitches() const;
  void SetPreviewSwitch(int bit, bool on);
  std::function<void(TCustomFFmpeg &engine, const TBitmap &bitmap, int frameNumber, int64_t pts)> OnPreviewBitmap;

  // What wants the decoded pictures and samples of a run; a stream copy
  // cannot serve it.
  struct THookUse {
    bool VideoHooks = false; // video input or output hooks
    bool FrameHooks = false; // frame input or output hooks
    bool Previews = false;   // the preview window or preview bitmaps
    bool AudioHook = false;
  };
  THookUse HookUse() const;

  // Stop, pause and resume, from any thread.
  TTaskControl &Control() { return FControl; }

  // The counters of the last run.
  int DuplicatedFrames() const { return FDuplicatedFrames; }
  int DroppedFrames() const { return FDroppedFrames; }

  int64_t ProgressInterval() const { return FProgressInterval; }
  void SetProgressInterval(int64_t microseconds) { FProgressInterval = microseconds; }
  int64_t PreviewInterval() const { return FPreviewInterval; }
  int ReadTimeout() const { return FReadTimeout; }
  void SetReadTimeout(int ms) { FReadTimeout = ms; }
  int WriteTimeout() const { return FWriteTimeout; }
  void SetWriteTimeout(int ms) { FWriteTimeout = ms; }

private:
  using THandler = int (TCustomFFmpeg::*)(const std::string &, const char *);
  using TContextHandler = int (TCustomFFmpeg::*)(TFileOptions *, const std::string &, const char *);

  void BuildOptionTable();
  // ParseOption on this engine's table.
  int Parse(TFileOptions *context, const std::string &name, const char *arg);
  // The result of a redirection to another option: 0 or negative.
  int Redirect(TFileOptions *context, const std::string &name, const char *arg);
  // LastOptionError() := message, logged at level; the result is -22.
  int Refuse(const std::string &message, TLogLevel level = llError);
  // One key=value of a preset: a codec shortcut or a generic option; a
  // failure is logged and added to LastOptionError(). prefix starts the
  // message ("" or the preset file's name and ": ").
  int ApplyPreset(TFileOptions *context, const std::string &prefix, const std::string &line, const std::string &key,
                  const std::string &value);
  // Checks one stream specifier for MatchStreamOption: > 0 match, 0 no.
  int MatchSpecifier(AVFormatContext *s, AVStream *st, const std::string &specifier);

  // Option handlers, in the form of their table entries.
  int OptShowNotSupported(const std::string &name, const char *arg);
  int OptNotSupported(const std::string &name, const char *arg);
  int OptRemoved(const std::string &name, const char *arg);
  int OptAccepted(const std::string &name, const char *arg);
  int OptDeviceAlias(const std::string &name, const char *arg);
  int OptDefault(const std::string &name, const char *arg);
  int OptRename(TFileOptions *context, const std::string &name, const char *arg);
  int OptCodec(TFileOptions *context, const std::string &name, const char *arg);
  int OptBitrate(TFileOptions *context, const std::string &name, const char *arg);
  int OptQScale(TFileOptions *context, const std::string &name, const char *arg);
  int OptSeconds(TFileOptions *context, const std::string &name, const char *arg);
  int OptPassLogFile(const std::string &name, const char *arg);
  int OptDebug(const std::string &name, const char *arg);
  int OptVStats(const std::string &name, const char *arg);
  int OptVStatsFile(const std::string &name, const char *arg);
  int OptLogLevel(const std::string &name, const char *arg);
  int OptMaxAlloc(const std::string &name, const char *arg);
  int OptVSync(const std::string &name, const char *arg);
  int OptPass(const std::string &name, const char *arg);
  int OptStreamId(TFileOptions *context, const std::string &name, const char *arg);
  int OptAttach(TFileOptions *context, const std::string &name, const char *arg);
  int OptTimestamp(TFileOptions *context, const std::string &name, const char *arg);
  int OptMap(TFileOptions *context, const std::string &name, const char *arg);
  int OptMapChannel(TFileOptions *context, const std::string &name, const char *arg);
  int OptTarget(TFileOptions *context, const std::string &name, const char *arg);
  int OptPresetFile(TFileOptions *context, const std::string &name, const char *arg);
  int OptVHook(const std::string &name, const char *arg);
  int OptVideoHookBitsPixel(const std::string &name, const char *arg);

  TEngineOptions FOptions;
  std::vector<TOptionDef> FOptionTable;
  TOptionHolders FHolders;
  bool FStrictParsing = true;
  std::string FLastErrorText;
  TFileOptions FFileOptions;
  // ---- Opening (FFmpegInput.cpp, FFmpegOutput.cpp, FFmpegNewStream.cpp) ----
  // Each creates a muxer stream and its record (fed by input stream
  // sourceIndex, -1 for none) and returns the record; bad per-stream values
  // raise FFmpegException.
  TOutputStreamRec &NewOutputStream(TFileOptions &context, AVFormatContext *oc, AVMediaType type, int sourceIndex);
  TOutputStreamRec &NewVideoStream(TFileOptions &context, AVFormatContext *oc, int sourceIndex);
  TOutputStreamRec &NewAudioStream(TFileOptions &context, AVFormatContext *oc, int sourceIndex);
  TOutputStreamRec &NewSubtitleStream(TFileOptions &context, AVFormatContext *oc, int sourceIndex);
  TOutputStreamRec &NewDataStream(TFileOptions &context, AVFormatContext *oc, int sourceIndex);
  TOutputStreamRec &NewAttachmentStream(TFileOptions &context, AVFormatContext *oc, int sourceIndex);
  // The New*Stream of type, or nullptr for a type no output stream can have.
  TOutputStreamRec *NewStreamOfType(TFileOptions &context, AVFormatContext *oc, AVMediaType type, int sourceIndex);
  // An unopened bit-stream filter; an unknown name raises.
  ff::BitstreamFilterPtr MakeBitstreamFilter(const std::string &name);

  // LastErrorText := message, logged at llFatal; returns code.
  int OpenFailure(int code, const std::string &message);
  // The decoder for st (forced by name, or found by its codec), with a
  // forced codec written into the stream.
  const AVCodec *ChooseDecoder(TFileOptions &context, AVFormatContext *s, AVStream *st);
  void AddInputStreams(TFileOptions &context, AVFormatContext *s, int fileIndex);
  void DumpAttachment(AVStream *st, int fileIndex, const std::string &target);

  // The steps of OpenOutputFile; each returns 0, or a negative code with
  // LastErrorText set.
  int SelectOutputStreams(TFileOptions &context, AVFormatContext *oc, bool joinActive);
  int AddAttachmentFiles(TFileOptions &context, AVFormatContext *oc);
  int OpenOutputIO(TOutputFileRec &file, const std::string &fileName);
  // Of the input streams of file fileIndex (-1: of every file), the one
  // automatic selection takes for type: the largest picture, the most
  // channels, the first subtitle stream; -1 for none.
  int BestInputStream(AVMediaType type, int fileIndex) const;
  // Whether automatic selection creates a stream of type for muxer oc.
  bool SelectsAutomatically(const TFileOptions &context, const AVOutputFormat *format, AVMediaType type) const;

  // Metadata and chapters of a new output (FFmpegMetadata.cpp).
  int ApplyMetadataMaps(TFileOptions &context, AVFormatContext *oc);
  int CopyMetadata(TFileOptions &context, AVFormatContext *oc, AVFormatContext *ic, const std::string &outSpec,
                   const std::string &inSpec);
  int CopyChapters(int inputFile, const TOutputFileRec &output, bool copyMetadata);
  int CopyChaptersAutomatically(TFileOptions &context, const TOutputFileRec &output);
  void CopyInputMetadata(TFileOptions &context, const TOutputFileRec &output);
  int ApplyMetadataOptions(TFileOptions &context, AVFormatContext *oc);
  // Undoes a join (FFmpegJoin.cpp).
  void UndoJoin();

  // ---- Set-up (FFmpegSetup.cpp, FFmpegFilters.cpp, FFmpegMapping.cpp) ----
  // Turns the opened files into a working pipeline: encoder parameters,
  // filter graphs, open encoders and decoders, written headers. 0, or a
  // negative code with the message in LastErrorText or the log.
  int TranscodeInit();
  // Why output oc got no stream: what the inputs lack of what its format
  // takes, or that the options left every stream out.
  std::string WhyNoStream(const AVFormatContext *oc) const;
  int SetupOutputStream(TOutputStreamRec &ost);
  int SetupVideoEncoding(TInputStreamRec &ist, TOutputStreamRec &ost);
  int SetupTwoPass(TOutputStreamRec &ost);
  void ChoosePixelFormat(TOutputStreamRec &ost);
  // Audio encoding (FFmpegAudioSetup.cpp): sample rate, format and channel
  // layout from the source and the options, fitted to the encoder.
  int SetupAudioEncoding(TInputStreamRec &ist, TOutputStreamRec &ost);
  // The stream's sample queue in the encoder's format, and the source's
  // samples remembered.
  int MakeSampleQueue(const TInputStreamRec &ist, TOutputStreamRec &ost);
  void ChooseSampleFormat(TOutputStreamRec &ost);
  void ChooseSampleRate(TOutputStreamRec &ost);
  // Stream copy (FFmpegCopy.cpp): the source's parameters and time base, or
  // the reason a copy cannot serve the task.
  int SetupStreamCopy(TInputStreamRec &ist, TOutputStreamRec &ost);
  // Builds the stream's filter graph for the decoder's pictures, or again
  // for a picture whose size or format has changed.
  int ConfigureVideoFilters(TInputStreamRec &ist, TOutputStreamRec &ost, const AVFrame *picture = nullptr);
  int MakeBufferSource(AVFilterGraph *graph, AVFilterContext **source, int width, int height, int format,
                       AVRational timeBase, AVRational sar);
  int MakeBufferSink(AVFilterGraph *graph, AVFilterContext **sink, const AVPixelFormat *formats, size_t count);
  // Links from to sink through a chain of filters (directly when empty).
  int LinkFilterChain(AVFilterGraph *graph, AVFilterContext *from, const std::string &chain, AVFilterContext *sink);
  // Adds a rotate stage after the stream's last graph, and a graph of the
  // filters after it (ending in the encoder's format when last).
  int AddFilterStage(TOutputStreamRec &ost, const std::string &arguments, const std::string &filters, bool last);
  int OpenEncoder(TOutputStreamRec &ost, std::string &message);
  int OpenInputStreamDecoder(int index, std::string &message);
  void CheckExperimental(const AVCodecContext *context, const AVCodec *codec, bool encoder);
  void CheckOptions(const ff::Dictionary &options);
  void DiscardUnusedPrograms();
  int WriteHeaders(std::string &message);
  void PrintStreamMapping();
  void PrintSdp();
  // The output streams that take part: in join mode only the first group.
  size_t ActiveOutputStreamCount() const;
  // In join mode the later groups' streams are encoded by the first group's
  // encoders: stream k of any group by stream k of the first.
  bool IsJoinCopy(const TOutputStreamRec &ost) const;
  AVCodecContext *EncoderOf(const TOutputStreamRec &ost) const;
  // Opens the first group's encoder anew for the next input of a join.
  void ReopenEncoder(TOutputStreamRec &ost);
  size_t ActiveOutputFileCount() const { return FJoinMode ? std::min<size_t>(1, FOutputFiles.size()) : FOutputFiles.size(); }

  // ---- The loop (FFmpegLoop.cpp, FFmpegVideo.cpp, FFmpegProgress.cpp) ----
  // The input file to read next; -1 when there is none.
  int ChooseInputFile();
  void PreparePacket(TInputFileRec &file, TInputStreamRec &ist, AVPacket *packet);
  // Decodes one packet (null: drains the decoder) and sends what comes out
  // on; negative when decoding failed.
  int ProcessPacket(int index, AVPacket *packet);
  int DecodeVideo(int index, AVPacket *packet);
  // Audio (FFmpegAudio.cpp): decode, hook, volume, then for every output
  // stream convert, keep in step with its sync stream, queue into whole
  // encoder frames and encode.
  int DecodeAudio(int index, AVPacket *packet);
  void OutputAudio(TOutputStreamRec &ost, TInputStreamRec &ist, const AVFrame &frame);
  void MakeResampler(TOutputStreamRec &ost, const AVFrame &frame);
  // The task's work buffer made large enough for what samples input
  // samples become; its capacity in output samples.
  int GrowAudioBuffer(TOutputStreamRec &ost, int64_t samples, int inputRate);
  // Encodes what the queue holds in whole encoder frames; at the end
  // (last) also the rest, padded with silence when the encoder needs it.
  void EncodeQueuedSamples(TOutputStreamRec &ost, bool last);
  void QueueSamples(TOutputStreamRec &ost, const std::vector<uint8_t *> &planes, int count);
  // What the resampler and the queue still hold, into the encoder.
  void EncodeRemainingSamples(TOutputStreamRec &ost);
  void WriteAudioPacket(TOutputStreamRec &ost, AVPacket *packet);
  // Subtitles (FFmpegSubtitle.cpp). The styles a text subtitle decoder
  // read, for an encoder that writes them; false when out of memory.
  static bool CopySubtitleHeader(AVCodecContext *to, const AVCodecContext *from);
  int DecodeSubtitle(int index, AVPacket *packet);
  void OutputSubtitle(TOutputStreamRec &ost, AVSubtitle &subtitle, int64_t pts);
  // Writes a copy of a packet of ist to a stream that copies it.
  void CopyPacket(TInputStreamRec &ist, TOutputStreamRec &ost, const AVPacket *packet);
  void FilterAndOutputVideo(TInputStreamRec &ist, const std::vector<TOutputStreamRec *> &outputs, AVFrame *frame);
  void DrainFilters(TInputStreamRec &ist);
  // Tells the graph that no picture follows, so it gives what it holds.
  void CloseFilterInput(TOutputStreamRec &ost);
  // Takes every picture the graph gives and outputs it.
  void OutputFilteredVideo(TInputStreamRec &ist, TOutputStreamRec &ost, int quality);
  // The next picture of the stream's chain (as av_buffersink_get_frame on
  // its last graph), running the stages between its graphs.
  int TakeFilteredPicture(TOutputStreamRec &ost, AVFrame *picture);
  // Moves what each graph before a stage has given through the stage into
  // the graph after it; whether anything moved.
  bool RunFilterStages(TOutputStreamRec &ost);
  // Deinterlacing, the input hooks and the vhook modules on a decoded
  // picture: the picture that goes on, frame itself or the task's working
  // copy.
  AVFrame *PreprocessVideo(TInputStreamRec &ist, AVFrame *frame);
  // The output hooks and the preview on a picture about to be encoded: the
  // picture to encode.
  const AVFrame *PostprocessVideo(TOutputStreamRec &ost, const AVFrame *picture);
  // One call of a video hook on picture (the planes of frame): whether the
  // converter's bitmap holds the picture afterwards.
  bool CallVideoHook(TVideoHook &hook, TFormatConverter &converter, TPicture &picture, const AVFrame &frame,
                     int frameNumber, int64_t pts);
  void PreviewPicture(TPicture &picture, const AVFrame &frame, int frameNumber, int64_t pts, bool bitmapHolds);
  void OutputVideo(TOutputStreamRec &ost, TInputStreamRec &ist, AVFrame *picture);
  void EncodeVideo(TOutputStreamRec &ost, AVFrame *picture);
  // Sends a picture or a block of samples (null: drains) to the stream's
  // encoder and writes what it gives.
  void Encode(TOutputStreamRec &ost, const AVFrame *frame);
  void WriteEncodedPacket(TOutputStreamRec &ost, AVPacket *packet);
  // An encoder's packet from its time base to the stream's (strictly
  // later than the last one in join mode), then written.
  void WriteCodedPacket(TOutputStreamRec &ost, AVPacket *packet);
  void WritePacket(TOutputStreamRec &ost, AVPacket *packet);
  // Passes a packet through the stream's bit-stream filters from filter on,
  // then to the muxer.
  void FilterAndMux(TOutputStreamRec &ost, size_t filter, AVPacket *packet);
  // Drains the encoders of output streams 0 .. count - 1, each once, after
  // the samples their queues still hold.
  void FlushEncoders(size_t count);
  bool PassesOutputConstraints(TOutputStreamRec &ost, const TInputStreamRec &ist, int index);
  void AdvanceJoin();
  void WriteTrailers();
  void CloseCodecs();
  void WriteVideoStatistics(TOutputStreamRec &ost, int frameSize);
  void PrintReport(bool last, int fileIndex, int64_t now);
  void EmulateRate(TInputStreamRec &ist);

  // ---- Interrupt checks (FFmpegInterrupt.cpp) ----
  // The callbacks libavformat polls during blocking reads and writes: a stop
  // request, or one blocking call that has run longer than its timeout,
  // aborts it. Never throws.
  static int ReadInterrupt(void *engine);
  static int WriteInterrupt(void *engine);
  AVIOInterruptCB ReadInterruptCallback() { return {&ReadInterrupt, this}; }
  AVIOInterruptCB WriteInterruptCallback() { return {&WriteInterrupt, this}; }
  // Marks the start and the end of one blocking call.
  void BeginRead() { FReadStart.store(av::util.av_gettime_relative(), std::memory_order_relaxed); }
  void EndRead() { FReadStart.store(kNoStamp, std::memory_order_relaxed); }
  void BeginWrite() { FWriteStart.store(av::util.av_gettime_relative(), std::memory_order_relaxed); }
  void EndWrite() { FWriteStart.store(kNoStamp, std::memory_order_relaxed); }
  static constexpr int64_t kNoStamp = INT64_MAX;

  std::vector<TInputFileRec> FInputFiles;
  std::vector<TInputStreamRec> FInputStreams;
  std::vector<TOutputFileRec> FOutputFiles;
  std::vector<TOutputStreamRec> FOutputStreams;
  bool FJoinMode = false;
  int FJoinGroupSize = 0;
  int64_t FLongestInputDuration = -1;
  int64_t FTotalDuration = -1;
  std::atomic<int64_t> FReadStart{kNoStamp}, FWriteStart{kNoStamp};
  TTaskControl FControl;
  bool FFinishedNormally = false;
  // From the start of a run until its trailers are written: a run that ends
  // in between failed, and the clean-up removes the files it created.
  bool FOutputsUnfinished = false;
  int FDuplicatedFrames = 0;
  int FDroppedFrames = 0;
  bool FDupDropSinceReport = false;
  int64_t FVideoBytes = 0, FAudioBytes = 0, FGlobalHeaderBytes = 0;
  int64_t FSubtitleBytes = 0; // only to tell that an output is not empty
  int64_t FStartTime = 0, FLastReportTime = 0; // wall clock, microseconds
  std::vector<char> FNoPacket; // per input file: it answered "try again"
  int FTryAgainCount = 0;
  int FCurrentJoinInput = 0;
  bool FSdpWanted = false;
  std::unique_ptr<FILE, int (*)(FILE *)> FVideoStatistics{nullptr, &fclose};
  int FQPHistogram[52] = {};
  ff::PacketPtr FEncodedPacket; // reused for every encoded packet
  ff::PacketPtr FCopiedPacket;  // reused for every copied packet
  // Audio work buffers, grown on demand and reused: converted samples, and
  // silence followed by the samples it goes before.
  std::vector<uint8_t> FAudioBuffer, FSilenceBuffer;
  std::vector<uint8_t> FSubtitleBuffer; // 1 MiB, allocated on first use
  TFormatConverter FInputConverter, FOutputConverter;
  bool FVideoHookInUse = false;
  int64_t FProgressInterval = 500000; // microseconds
  int64_t FPreviewInterval = 100000;  // microseconds
  int FReadTimeout = 30000;           // milliseconds
  int FWriteTimeout = 30000;
  // Hooks and previews (FFmpegHooks.cpp).
  std::vector<uint8_t> FInterleavedSamples; // planar sound, interleaved for the audio hook
  // The working copies hooks change, one per side, and the deinterlaced picture.
  ff::FramePtr FInputHookFrame, FOutputHookFrame, FDeinterlaced;
  TVHookModules FVHookModules;
  // Guarded by the process-wide preview lock.
  int FPreviewSwitches = 0;
  bool FPreviewSwitchesChanged = false;
  std::unique_ptr<TPreviewWindow> FPreviewer;
  bool FPreviewed = false; // since the run started
  int64_t FLastPreview = 0;
};

template <class T>
bool TCustomFFmpeg::MatchStreamOption(const TSpecOptions<T> &values, AVFormatContext *s, AVStream *st, T &value) {
  bool matched = false;
  for (const TSpecOption<T> &o : values) {
    if (MatchSpecifier(s, st, o.Specifier) > 0) {
      value = o.Value;
      matched = true;
    }
  }
  return matched;
}

// The option values of an engine, one line "name = value" each: every value
// the option table points at, under the first option name that sets it
// (per-stream values as "name:specifier = value", times in microseconds),
// the values handlers keep elsewhere, the library log level, and the
// entries of the generic option holders ("codec.NAME", "format.NAME",
// "sws_flags").
std::vector<std::string> DescribeOptions(const TCustomFFmpeg &engine);
