// vantacel-cli convert VIDEO [--start S] [--end E] [--size WxH|NAME]
//     [--optimize | --no-optimize] [--optimize-colormap] [--quality N]
//     [-o OUT.gif | --dir DIR]
//
// Converts a stretch of a video into an animated GIF exactly as the window
// does: the same option text, the same frame handlers and GIF, the same
// naming in the window's output folder (or DIR), the window's stored
// options unless given here. Progress goes to stderr; Ctrl-C stops the
// conversion and the GIF of the frames so far is still written.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "engine/FFEncode.h"
#include "media/FFLoad.h"
#include "output/ConversionOptions.h"
#include "output/ConversionSettings.h"
#include "output/GIFConversion.h"
#include "platform/Format.h"
#include "platform/GlobalUnit.h"
#include "platform/MainThread.h"
#include "tools/cli/Commands.h"
#include "tools/cli/StopSignals.h"

namespace {

struct TConvertArgs {
  std::string Video, Output, Folder, Size;
  std::optional<double> Start, End;
  std::optional<bool> Optimize, OptimizeColorMap;
  int Quality = kStandardQuality;
};

// Seconds as a number within what microseconds can hold.
std::optional<double> ParseSeconds(const std::string &text) {
  if (text.empty()) return std::nullopt;
  char *end = nullptr;
  const double value = strtod(text.c_str(), &end);
  if (*end || !std::isfinite(value) || value < 0 || value > 9.2e12) return std::nullopt;
  return value;
}

std::string ParseArgs(const TArgs &args, TConvertArgs &parsed) {
  for (size_t i = 0; i < args.size(); i++) {
    const std::string &a = args[i];
    const bool takesValue = a == "--start" || a == "--end" || a == "--size" || a == "-o" || a == "--dir" ||
                            a == "--quality";
    if (takesValue && i + 1 >= args.size()) return a + " needs a value";
    if (a == "--start" || a == "--end") {
      const std::optional<double> s = ParseSeconds(args[++i]);
      if (!s) return "bad time \"" + args[i] + "\" for " + a + " (seconds, 0 or more)";
      (a == "--start" ? parsed.Start : parsed.End) = s;
    } else if (a == "--size") {
      parsed.Size = args[++i];
      if (!FindFrameSizeItem(parsed.Size)) return "unknown size \"" + parsed.Size + "\" (WxH from the list, or a name such as cif or hd720)";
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

} // namespace

int RunConvert(const TArgs &args) {
  TConvertArgs parsed;
  if (const std::string error = ParseArgs(args, parsed); !error.empty()) return BadUsage("convert", error);
  TFFEncoder encoder;
  if (!encoder.LoadLibraries(DefaultLibraryFolder())) return BadInput("convert", encoder.LastErrorText());
  RegisterFrameOutput();
  TQueueDispatcher dispatcher;

  // The window's stored options, unless given here.
  const TIniFile settings = GlobalObject().Settings();
  TFrameOutputAdapter adapter;
  TGIFConversion conversion(adapter);
  conversion.Optimize = parsed.Optimize.value_or(settings.ReadBool(kSettingsSection, kOptimizeKey, true));
  conversion.OptimizeColorMap =
      parsed.OptimizeColorMap.value_or(settings.ReadBool(kSettingsSection, kOptimizeColorMapKey, false));
  conversion.Quality = parsed.Quality;
  conversion.SetSourceFileName(parsed.Video);
  conversion.SetOutputFile(parsed.Output);
  conversion.SetOutputFolder(parsed.Folder);
  conversion.OnWarning = [](const std::string &message) {
    std::fprintf(stderr, "vantacel-cli convert: %s\n", message.c_str());
  };

  TInputOptions inputOptions;
  const int task = encoder.AddTask(parsed.Video, &inputOptions);
  if (task < 0) return BadInput("convert", encoder.LastErrorText());
  TFileStreamInfo file;
  encoder.InputFileDecoder(task, 0)->GetFileStreamInfo(file);
  const int64_t duration = file.Duration > 0 ? file.Duration : 0;
  const int64_t start = parsed.Start ? Micro(*parsed.Start) : 0;
  const int64_t end = parsed.End ? Micro(*parsed.End) : 0;
  if (duration > 0 && start >= duration)
    return BadUsage("convert", Format("--start lies beyond the video's end (%.3f s)", duration / 1e6));
  const std::optional<int> sizeItem = FindFrameSizeItem(parsed.Size.empty() ? "auto" : parsed.Size);
  const std::string size = *sizeItem > 0 ? FrameSizeOfItem(FrameSizeItems()[size_t(*sizeItem)]) : "";
  TOutputOptions outputOptions;
  outputOptions.OptionText = ConversionOptionText(size, start, end, duration);
  if (encoder.SetOutput(task, adapter.Identity(), &outputOptions) < 0)
    return BadInput("convert", encoder.LastErrorText());

  // What the progress line expects: the stretch's length at the output rate.
  const TFFmpeg &engine = encoder.Task(task);
  AVRational rate{25, 1};
  if (!engine.OutputStreams().empty() && engine.OutputStreams()[0].SourceIndex >= 0) {
    const AVRational source = engine.InputStreams()[size_t(engine.OutputStreams()[0].SourceIndex)].Stream->r_frame_rate;
    if (source.num > 0 && source.den > 0) rate = source;
  }
  const int64_t length = (end > start ? end : duration) - start;
  const int expected = length > 0 ? int(llround(double(length) / 1e6 * av_q2d(rate))) : -1;

  std::atomic<bool> done{false};
  bool failed = false;
  encoder.OnProgress = [&](TObject *, PProgressInfo p) {
    if (p->FrameNumber < 0) return;
    std::string line = "frame " + std::to_string(p->FrameNumber);
    if (expected > 0) line += "/" + std::to_string(expected);
    line += ", " + std::to_string(std::max(p->FPS, 0)) + " fps";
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
        encoder.Stop(false);
      });
    });
    encoder.StartTask(1);
    while (!done) dispatcher.CheckSynchronize(50);
  }
  const std::string written = conversion.OutputFileName();
  if (failed || written.empty()) {
    if (!failed) std::fputs("\nvantacel-cli convert: no GIF was written\n", stderr);
    return kExitBadInput;
  }
  std::fprintf(stderr, "\n");
  std::printf("%s\n", written.c_str());
  return 0;
}
