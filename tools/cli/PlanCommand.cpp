// vantacel-cli plan INPUT [--input-options TEXT] OUTPUT [--output-options TEXT]
//
// Opens the input and the output as a conversion task would (option text
// applied strictly, then the file opened), prints their streams one per
// line and which input stream feeds each output stream, and runs nothing.
// The engine's clean-up removes an output file that opening created and
// nothing was written into; an output file that exists already is left
// alone and refused, since opening it would empty it.
#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <string>

#include "engine/FFmpeg.h"
#include "media/FFLoad.h"
#include "media/MyUtils.h"
#include "platform/Format.h"
#include "tools/cli/Commands.h"
#include "tools/cli/TaskArgs.h"

namespace {

// Every failure after the usage check ends as bad input of the plan command.
int Fail(const std::string &message) { return BadInput("plan", message); }

// A whole rate prints as a bare number (25/1 gives "25"); any other prints as a fraction, such as
// "30000/1001".
std::string RateText(AVRational rate) {
  if (rate.den == 1) return std::to_string(rate.num);
  return Format("%d/%d", rate.num, rate.den);
}

std::string StreamName(int file, int stream) { return Format("#%d:%d", file, stream); }

// A null name from the library, for a type it does not know, is shown as "unknown".
std::string TypeName(AVMediaType type) {
  const char *name = av::util.av_get_media_type_string(type);
  return name ? name : "unknown";
}

// Gives lines such as "  #0:0 video h264 1920x1080 yuv420p 25 fps"; audio adds sample rate and
// channel count, and other types stop after the codec name.
std::string InputStreamLine(const TInputStreamRec &ist) {
  const AVCodecParameters *par = ist.Stream->codecpar;
  std::string line = "  " + StreamName(ist.FileIndex, ist.Stream->index) + " " + TypeName(par->codec_type) + " " +
                     av::codec.avcodec_get_name(par->codec_id);
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    const char *format = av::util.av_get_pix_fmt_name(AVPixelFormat(par->format));
    line += Format(" %dx%d %s %s fps", par->width, par->height, format ? format : "unknown-format",
                   RateText(ist.Stream->r_frame_rate).c_str());
  } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
    line += Format(" %d Hz %d channels", par->sample_rate, par->ch_layout.nb_channels);
  }
  // Input streams the engine marks Discard are listed but flagged.
  if (ist.Discard) line += " (not used)";
  return line;
}

// An attachment returns early with its file name, since it has no encoder to describe. Otherwise
// the line names "copy", the encoder, or the codec with "(no encoder)"; copied streams get no
// format details.
std::string OutputStreamLine(const TCustomFFmpeg &engine, const TOutputStreamRec &ost) {
  const AVCodecContext *c = ost.EncoderContext.get();
  std::string line = "  " + StreamName(ost.FileIndex, ost.Index) + " " + TypeName(ost.Stream->codecpar->codec_type) + " ";
  if (!ost.AttachmentFileName.empty()) return line + "from file " + ost.AttachmentFileName;
  if (ost.StreamCopy) line += "copy";
  else if (ost.Encoder) line += ost.Encoder->name;
  else line += Format("%s (no encoder)", av::codec.avcodec_get_name(c->codec_id));
  if (!ost.StreamCopy && c->codec_type == AVMEDIA_TYPE_VIDEO) {
    const char *format = av::util.av_get_pix_fmt_name(c->pix_fmt);
    // Zero values in the encoder context mean the option text set nothing there, so the source's
    // value is reported instead.
    line += c->width && c->height ? Format(" %dx%d", c->width, c->height) : std::string(" source size");
    line += format ? Format(" %s", format) : std::string(" source format");
    line += ost.FrameRate.num ? " " + RateText(ost.FrameRate) + " fps" : std::string(" source rate");
  } else if (!ost.StreamCopy && c->codec_type == AVMEDIA_TYPE_AUDIO) {
    line += c->sample_rate ? Format(" %d Hz", c->sample_rate) : std::string(" source rate");
    line += c->ch_layout.nb_channels ? Format(" %d channels", c->ch_layout.nb_channels) : std::string(" source channels");
  }
  // SourceIndex indexes the engine's flat list of input streams; a negative value means no input
  // stream feeds this one and the "from" part is left out.
  if (ost.SourceIndex >= 0) {
    const TInputStreamRec &source = engine.InputStreams()[size_t(ost.SourceIndex)];
    line += " from " + StreamName(source.FileIndex, source.Stream->index);
  }
  return line;
}

// Input files own StreamCount streams from FirstStreamIndex. Output files record only their first
// stream, so each file's streams run up to the next file's first stream, or to the list's end for
// the last file.
void PrintPlan(const TCustomFFmpeg &engine) {
  const std::vector<TInputFileRec> &inputs = engine.InputFiles();
  for (size_t i = 0; i < inputs.size(); ++i) {
    const AVFormatContext *s = inputs[i].Context.get();
    std::printf("Input #%zu %s, duration %s\n", i, s->iformat->name, ClockText(s->duration).c_str());
    for (int k = 0; k < inputs[i].StreamCount; ++k)
      std::printf("%s\n", InputStreamLine(engine.InputStreams()[size_t(inputs[i].FirstStreamIndex + k)]).c_str());
  }
  const std::vector<TOutputFileRec> &outputs = engine.OutputFiles();
  for (size_t i = 0; i < outputs.size(); ++i) {
    const TOutputFileRec &file = outputs[i];
    std::string times;
    // A zero start and a RecordingTime of INT64_MAX mean no limit was set, so neither is printed.
    if (file.StartTime) times += ", start " + FormatTime(file.StartTime);
    if (file.RecordingTime != INT64_MAX) times += ", length " + FormatTime(file.RecordingTime);
    std::printf("Output #%zu %s%s\n", i, file.Context->oformat->name, times.c_str());
    // With two outputs whose first streams are 0 and 3 and five output streams in all, output #0
    // lists streams 0 to 2 and output #1 streams 3 and 4.
    const size_t end = i + 1 < outputs.size() ? size_t(outputs[i + 1].FirstStreamIndex) : engine.OutputStreams().size();
    for (size_t k = size_t(file.FirstStreamIndex); k < end; ++k)
      std::printf("%s\n", OutputStreamLine(engine, engine.OutputStreams()[k]).c_str());
  }
}

// Whether opening the output would write to (and so empty) a file that is
// there already.
bool WouldOverwrite(const TCustomFFmpeg &engine, const std::string &output) {
  struct stat st {};
  // A missing path, or one that is not a regular file (a device or a pipe), is never reported as
  // an overwrite.
  if (stat(output.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::string &forced = engine.FileOptions().ForcedFormatName;
  // The format comes from the forced name in the output options, looked up first among the frame
  // outputs, then guessed by the library from that name or the file's extension.
  const AVOutputFormat *format = FindFrameOutputFormat(forced.empty() ? nullptr : forced.c_str());
  if (!format) format = av::format.av_guess_format(forced.empty() ? nullptr : forced.c_str(), output.c_str(), nullptr);
  // A format flagged AVFMT_NOFILE opens no file, so it leaves the file alone; a format that cannot
  // be found counts as an overwrite and the plan is refused.
  return !format || !(format->flags & AVFMT_NOFILE);
}

} // namespace

int RunPlan(const TArgs &args) {
  TTaskArgs parsed;
  if (!ParseTaskArgs(args, parsed)) return BadUsage("plan", kTaskArgsError);
  FFLoader().SetLibraryPath(DefaultLibraryFolder());
  if (!FFLoader().Load(EncoderLibraries)) return Fail(FFLoader().LastErrorText());
  try {
    TCustomFFmpeg engine;
    // Each option text is parsed just before its file is opened, so the input options apply to the
    // input and the output options to the output.
    engine.ParseOptions(parsed.InputOptions);
    if (engine.OpenInputFile(nullptr, parsed.Input) < 0) return Fail(engine.LastErrorText());
    engine.ParseOptions(parsed.OutputOptions);
    // The check comes after the output options are parsed, since a forced format in them decides
    // whether a file would be opened.
    if (WouldOverwrite(engine, parsed.Output))
      return Fail("\"" + parsed.Output + "\" exists; plan leaves existing files alone");
    if (engine.OpenOutputFile(parsed.Output, false) < 0) return Fail(engine.LastErrorText());
    PrintPlan(engine);
    return 0;
  } catch (const std::exception &e) {
    // Exceptions include strict option-parse errors from either option text.
    return Fail(e.what());
  }
}
