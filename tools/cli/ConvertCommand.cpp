// vantacel-cli convert VIDEO [--start S] [--end E] [--size WxH|NAME | --width W
//     | --height H] [--fps N] [--optimize | --no-optimize] [--optimize-colormap]
//     [--quality N] [-o OUT.gif | --dir DIR] [--estimate | --max-size SIZE]
//
// Converts a stretch of a video into an animated GIF exactly as the window
// does: the same option text, the same frame handlers and GIF, the same
// naming in the window's output folder (or DIR), the window's stored
// options unless given here. Progress goes to stderr; Ctrl-C stops the
// conversion and the GIF of the frames so far is still written. --estimate
// prints the size the GIF would have instead; --max-size fits it under a
// limit (output/SizeLimit.h).
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "engine/FFEncode.h"
#include "media/FFLoad.h"
#include "output/ConversionChoices.h"
#include "output/ConversionOptions.h"
#include "output/ConversionSettings.h"
#include "output/ConversionStatus.h"
#include "output/GIFConversion.h"
#include "output/OutputFileName.h"
#include "output/SizeEstimate.h"
#include "output/SizeLimit.h"
#include "output/SourceVideo.h"
#include "platform/AtomicFile.h"
#include "platform/Exception.h"
#include "platform/Format.h"
#include "platform/GlobalUnit.h"
#include "platform/MainThread.h"
#include "tools/cli/Commands.h"
#include "tools/cli/StopSignals.h"

namespace {

struct TConvertArgs {
  std::string Video, Output, Folder, Size;
  std::optional<double> Start, End, Fps;
  int Width = 0, Height = 0;
  std::optional<bool> Optimize, OptimizeColorMap;
  bool Estimate = false;
  int64_t MaxBytes = 0;
  std::optional<int> Quality;
};

// Bytes, or with K (1000) or M (1000000) after the number: "8M", "500K".
std::optional<int64_t> ParseByteSize(const std::string &text) {
  if (text.empty()) return std::nullopt;
  char *end = nullptr;
  const double value = strtod(text.c_str(), &end);
  double unit = 1;
  if (*end == 'K' || *end == 'k') unit = 1e3, end++;
  else if (*end == 'M' || *end == 'm') unit = 1e6, end++;
  if (*end || !std::isfinite(value) || value * unit < 1 || value * unit > 1e15) return std::nullopt;
  return int64_t(std::llround(value * unit));
}

// The largest side asked for (the engine's scaler goes no further).
constexpr int kMaxSide = 16384;
// The frame-rate caps taken (0 for none).
constexpr double kMinFps = 0.1, kMaxFps = 1000;

// A whole number of pixels from 1 to kMaxSide.
std::optional<int> ParseSide(const std::string &text) {
  char *end = nullptr;
  const long value = strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || value < 1 || value > kMaxSide) return std::nullopt;
  return int(value);
}

// A number 0 or more (seconds, or frames a second), within what
// microseconds can hold.
std::optional<double> ParseNonNegative(const std::string &text) {
  if (text.empty()) return std::nullopt;
  char *end = nullptr;
  const double value = strtod(text.c_str(), &end);
  if (*end || !std::isfinite(value) || value < 0 || value > 9.2e12) return std::nullopt;
  return value;
}

std::string ParseArgs(const TArgs &args, TConvertArgs &parsed) {
  for (size_t i = 0; i < args.size(); i++) {
    const std::string &a = args[i];
    const bool takesValue = a == "--start" || a == "--end" || a == "--size" || a == "--width" || a == "--height" ||
                            a == "--fps" || a == "--quality" || a == "-o" || a == "--dir" || a == "--max-size";
    if (takesValue && i + 1 >= args.size()) return a + " needs a value";
    if (a == "--start" || a == "--end") {
      const std::optional<double> s = ParseNonNegative(args[++i]);
      if (!s) return "bad time \"" + args[i] + "\" for " + a + " (seconds, 0 or more)";
      (a == "--start" ? parsed.Start : parsed.End) = s;
    } else if (a == "--size") {
      parsed.Size = args[++i];
      if (!FindFrameSizeItem(parsed.Size)) return "unknown size \"" + parsed.Size + "\" (WxH from the list, or a name such as cif or hd720)";
    } else if (a == "--width" || a == "--height") {
      const std::optional<int> side = ParseSide(args[++i]);
      if (!side) return "bad " + a.substr(2) + " \"" + args[i] + "\" (whole pixels, 1 to " + std::to_string(kMaxSide) + ")";
      (a == "--width" ? parsed.Width : parsed.Height) = *side;
    } else if (a == "--fps") {
      const std::optional<double> fps = ParseNonNegative(args[++i]);
      if (!fps || *fps > kMaxFps || (*fps > 0 && *fps < kMinFps))
        return "bad frame rate \"" + args[i] + "\" for --fps (frames a second from " + RateText(kMinFps) + " to " +
               RateText(kMaxFps) + "; 0 keeps the video's own)";
      parsed.Fps = fps;
    } else if (a == "--quality") {
      const std::optional<int> quality = ParseQuality(args[++i]);
      if (!quality) return kQualityError;
      parsed.Quality = *quality;
    } else if (a == "-o") {
      parsed.Output = args[++i];
    } else if (a == "--dir") {
      parsed.Folder = args[++i];
    } else if (a == "--optimize" || a == "--no-optimize") {
      parsed.Optimize = a == "--optimize";
    } else if (a == "--optimize-colormap") {
      parsed.OptimizeColorMap = true;
    } else if (a == "--estimate") {
      parsed.Estimate = true;
    } else if (a == "--max-size") {
      const std::optional<int64_t> bytes = ParseByteSize(args[++i]);
      if (!bytes) return "bad size \"" + args[i] + "\" for --max-size (bytes, or a number with K or M)";
      parsed.MaxBytes = *bytes;
    } else if (!a.empty() && a[0] == '-') {
      return "unknown option " + a;
    } else if (parsed.Video.empty()) {
      parsed.Video = a;
    } else {
      return "more than one video";
    }
  }
  if (parsed.Video.empty()) return "no video";
  if (!parsed.Output.empty() && !parsed.Folder.empty()) return "-o and --dir exclude each other";
  if (int(!parsed.Size.empty()) + int(parsed.Width > 0) + int(parsed.Height > 0) > 1)
    return "--size, --width and --height exclude each other";
  if (parsed.Estimate && parsed.MaxBytes > 0) return "--estimate and --max-size exclude each other";
  if (parsed.Start && parsed.End && *parsed.End <= *parsed.Start) return "--end must come after --start";
  return "";
}

int64_t Micro(double seconds) { return int64_t(llround(seconds * 1000000.0)); }

std::string ClockOf(double seconds) {
  const int s = int(std::max(0.0, seconds) + 0.5);
  char text[32];
  snprintf(text, sizeof text, "%d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
  return text;
}

void Warn(const std::string &message) { std::fprintf(stderr, "vantacel-cli convert: %s\n", message.c_str()); }

// One conversion of the video with these settings into the GIF the
// arguments name (told with the estimate made for it, when one was); what
// it wrote in `written`. Returns the exit status.
int ConvertOnce(TFFEncoder &encoder, TQueueDispatcher &dispatcher, const TConvertArgs &parsed,
                const TConversionSettings &settings, const TSourceVideo &video, int64_t estimatedBytes,
                TWrittenGIF &written, bool &stopped) {
  TFrameOutputAdapter adapter;
  TGIFConversion conversion(adapter);
  conversion.Optimize = settings.Optimize;
  conversion.OptimizeColorMap = settings.OptimizeColorMap;
  conversion.Quality = settings.Quality;
  conversion.EstimatedBytes = estimatedBytes;
  conversion.SetStretchLength(StretchLength(settings, video));
  conversion.SetSourceFileName(parsed.Video);
  conversion.SetOutputFile(parsed.Output);
  conversion.SetOutputFolder(parsed.Folder);
  conversion.OnWarning = Warn;

  encoder.ClearTasks();
  TInputOptions inputOptions;
  const int task = encoder.AddTask(parsed.Video, &inputOptions);
  if (task < 0) return BadInput("convert", encoder.LastErrorText());
  TOutputOptions outputOptions;
  outputOptions.OptionText = ConversionOptionText(settings, video);
  if (encoder.SetOutput(task, adapter.Identity(), &outputOptions) < 0)
    return BadInput("convert", encoder.LastErrorText());
  std::fprintf(stderr, "%s\n", ConversionSummary(settings, video).c_str());

  // What the progress line expects: the stretch's length at the output rate.
  const int64_t length = StretchLength(settings, video);
  const int expected = length > 0 ? int(llround(double(length) / 1e6 * ConversionFrameRate(settings, video))) : -1;

  std::atomic<bool> done{false};
  bool failed = false;
  encoder.OnProgress = [&](TObject *, PProgressInfo p) {
    if (p->FrameNumber < 0) return;
    std::string line = "frame " + std::to_string(p->FrameNumber);
    if (expected > 0) line += "/" + std::to_string(expected);
    line += ", " + std::to_string(std::max(p->FPS, 0)) + " fps, " + ByteSizeText(conversion.BytesSoFar());
    if (expected > 0 && p->FPS > 0) line += ", " + ClockOf(double(expected - p->FrameNumber) / p->FPS) + " left";
    std::fprintf(stderr, "\r%-60s", line.c_str());
  };
  encoder.OnTerminate = [&](TObject *, const TTerminateInfo &info) {
    if (info.ExceptionRaised) {
      std::fprintf(stderr, "\nvantacel-cli convert: %s\n", info.ExceptionMessage.c_str());
      failed = true;
    }
    if (info.TaskIndex < 0) done = true;
  };
  encoder.SetPreviewBitmap(false);
  {
    // The encoder's operations belong to the main thread: the request goes
    // through its queue.
    TStopSignals signals([&] {
      dispatcher.Post([&] {
        std::fputs("\nvantacel-cli convert: stopping\n", stderr);
        stopped = true;
        encoder.Stop(false);
      });
    });
    encoder.StartTask(1);
    while (!done) dispatcher.CheckSynchronize(50);
  }
  const std::optional<TWrittenGIF> gif = conversion.Written();
  if (failed || !gif) {
    if (!failed) std::fputs("\nvantacel-cli convert: no GIF was written\n", stderr);
    return kExitBadInput;
  }
  written = *gif;
  std::fprintf(stderr, "\n%s\n", WrittenGIFText(written).c_str());
  return 0;
}

// Converts under parsed.MaxBytes: the settings the estimates choose, then
// once more one step smaller when the file is still over the limit (a file
// over the limit is removed), or one step larger when it used less than
// 85 % of it (into a file of its own that replaces the first only if it
// fits).
int ConvertUnderLimit(TFFEncoder &encoder, TQueueDispatcher &dispatcher, const TConvertArgs &parsed,
                      const TConversionSettings &settings, const TSourceVideo &video) {
  TSizeChoice choice;
  try {
    // (The estimates take a while: a folder that takes no file says so first.)
    CheckFileCanBeCreated(GIFTargetName(parsed.Output, parsed.Folder, parsed.Video, Warn));
    choice = ChooseForSizeLimit(parsed.Video, video, settings);
  } catch (const TNothingFits &e) {
    return BadInput("convert", std::string(e.what()) + "; no file was written");
  }
  std::fprintf(stderr, "%s\n", choice.Reason.c_str());
  TWrittenGIF first;
  bool stopped = false;
  if (const int status =
          ConvertOnce(encoder, dispatcher, parsed, choice.Settings, video, choice.Estimate.Bytes, first, stopped))
    return status;
  const auto fits = [&](const TWrittenGIF &gif) { return gif.Bytes >= 0 && gif.Bytes <= settings.MaxBytes; };

  if (fits(first)) {
    const std::optional<TSizeChoice> larger = stopped ? std::nullopt : OneStepLarger(video, settings, choice, first.Bytes);
    if (larger) {
      std::fprintf(stderr, "%s\n", larger->Reason.c_str());
      TConvertArgs second = parsed;
      second.Output = LargerTryFileName(first.FileName);
      second.Folder.clear();
      TWrittenGIF written;
      const int status = ConvertOnce(encoder, dispatcher, second, larger->Settings, video, 0, written, stopped);
      if (status == 0 && KeepTheLargerIfItFits(first, written, stopped, settings))
        std::fprintf(stderr, "kept the larger file, %s\n", ByteSizeText(written.Bytes).c_str());
      else
        std::fprintf(stderr, "kept the first file, %s\n", ByteSizeText(first.Bytes).c_str());
    }
    std::printf("%s\n", first.FileName.c_str());
    return 0;
  }
  std::remove(first.FileName.c_str());
  if (stopped) return BadInput("convert", "stopped with a GIF over the limit; it was removed");
  try {
    choice = OneStepSmaller(video, settings, choice, first.Bytes);
  } catch (const TNothingFits &e) {
    return BadInput("convert", std::string(e.what()) + "; the file was removed");
  }
  std::fprintf(stderr, "%s\n", choice.Reason.c_str());
  TWrittenGIF written;
  if (const int status =
          ConvertOnce(encoder, dispatcher, parsed, choice.Settings, video, choice.Estimate.Bytes, written, stopped))
    return status;
  if (fits(written)) {
    std::printf("%s\n", written.FileName.c_str());
    return 0;
  }
  std::remove(written.FileName.c_str());
  return BadInput("convert", "the GIF weighed " + ByteSizeText(written.Bytes) + ", over the limit; it was removed");
}

} // namespace

int RunConvert(const TArgs &args) {
  TConvertArgs parsed;
  if (const std::string error = ParseArgs(args, parsed); !error.empty()) return BadUsage("convert", error);
  TFFEncoder encoder;
  if (!encoder.LoadLibraries(DefaultLibraryFolder())) return BadInput("convert", encoder.LastErrorText());
  RegisterFrameOutput();
  TQueueDispatcher dispatcher;

  TInputOptions inputOptions;
  const int task = encoder.AddTask(parsed.Video, &inputOptions);
  if (task < 0) return BadInput("convert", encoder.LastErrorText());
  const TSourceVideo video = SourceVideoOf(*encoder.InputFileDecoder(task, 0));
  encoder.ClearTasks();

  // The window's stored options, unless given here.
  const TIniFile stored = GlobalObject().Settings();
  TConversionSettings settings;
  settings.Optimize = parsed.Optimize.value_or(stored.ReadBool(kSettingsSection, kOptimizeKey, true));
  settings.OptimizeColorMap =
      parsed.OptimizeColorMap.value_or(stored.ReadBool(kSettingsSection, kOptimizeColorMapKey, false));
  settings.MaxFrameRate = parsed.Fps.value_or(std::max(0, stored.ReadInteger(kSettingsSection, kFrameRateKey, 0)));
  settings.Quality = parsed.Quality.value_or(stored.ReadInteger(kSettingsSection, kQualityKey, kStandardQuality));
  settings.SizeItem = *FindFrameSizeItem(parsed.Size.empty() ? "auto" : parsed.Size);
  settings.Width = parsed.Width;
  settings.Height = parsed.Height;
  settings.Start = parsed.Start ? Micro(*parsed.Start) : 0;
  settings.End = parsed.End ? Micro(*parsed.End) : 0;
  settings.MaxBytes = parsed.MaxBytes;
  if (video.Duration > 0 && settings.Start >= video.Duration)
    return BadUsage("convert", Format("--start lies at or beyond the video's end (%.3f s)", video.Duration / 1e6));
  try {
    ConversionOptionText(settings, video);
  } catch (const Exception &e) {
    return BadUsage("convert", e.what());
  }

  try {
    if (parsed.Estimate) {
      const TSizeEstimate estimate = EstimateGIFSize(parsed.Video, video, settings);
      std::printf("estimated size: %lld bytes\n", (long long)estimate.Bytes);
      std::fprintf(stderr, "%d frames, %d converted in %d runs%s\n", estimate.Frames, estimate.SampledFrames,
                   estimate.Runs,
                   estimate.Exact() ? " (exact)" : Format(", about +-%.0f %%", estimate.Spread * 100).c_str());
      return 0;
    }
    if (settings.MaxBytes > 0) return ConvertUnderLimit(encoder, dispatcher, parsed, settings, video);
    TWrittenGIF written;
    bool stopped = false;
    if (const int status = ConvertOnce(encoder, dispatcher, parsed, settings, video, 0, written, stopped))
      return status;
    std::printf("%s\n", written.FileName.c_str());
    return 0;
  } catch (const Exception &e) {
    return BadInput("convert", e.what());
  }
}
