#pragma once
// The transcoding engine: one object per task, configured by option text in
// the vocabulary of a media command line.
#include <cstdint>
#include <string>
#include <vector>

#include "decoder/FFUtils.h"
#include "engine/FFmpegException.h"
#include "engine/FFmpegFileOptions.h"
#include "media/FFLog.h"
#include "media/FFPtr.h"
#include "media/OptionDef.h"
#include "media/OptionHolders.h"
#include "platform/Object.h"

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

// One opened input file. The index of a record in the engine's list is the
// input file index of option syntax ("-map 1:0").
struct TInputFileRec {
  ff::InputContextPtr Context;         // the demuxer, opened and probed
  int EOFReached = 0;
  int FirstStreamIndex = 0;            // of its first stream among all input streams
  int64_t TimestampOffset = 0;         // microseconds
  int StreamCount = 0;                 // streams known after probing
  int ReadAtNativeRate = 0;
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
  bool VideoHookInUse() const { return FVideoHookInUse; }

  // The input files opened so far, in opening order.
  const std::vector<TInputFileRec> &InputFiles() const { return FInputFiles; }
  // Takes an opened and probed demuxer as the next input file and returns
  // its index: its streams follow those of the files before it.
  int AddInputFile(ff::InputContextPtr context);

  int64_t ProgressInterval() const { return FProgressInterval; }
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
  // The registration of a video processing module (words: its path, then
  // its arguments); 0, or a negative code.
  int AddVideoHook(const std::vector<std::string> &words);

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
  std::vector<TInputFileRec> FInputFiles;
  TFormatConverter FInputConverter, FOutputConverter;
  bool FVideoHookInUse = false;
  int64_t FProgressInterval = 500000; // microseconds
  int64_t FPreviewInterval = 100000;  // microseconds
  int FReadTimeout = 30000;           // milliseconds
  int FWriteTimeout = 30000;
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
