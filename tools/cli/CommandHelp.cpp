/*
 * Holds the help text of vantacel-cli as data: one TProgramHelp with the program's synopsis,
 * description, global options, a table of every command, exit statuses, environment and files.
 * Both tables are function-local statics, built on the first call and kept for the rest of the
 * run. Two parts are computed while they are built: the --loglevel level list and the --size name
 * list. FindCommandHelp looks a command up in that table by name. TakesValue reads a command's
 * argument entries to tell whether a given option name is one that carries a value.
 */
#include "tools/cli/CommandHelp.h"

#include <algorithm>
#include <cctype>

#include "media/FFLog.h"
#include "output/ConversionOptions.h"

namespace {

// "quiet, panic, ... or debug": the levels --loglevel takes.
std::string LogLevelNames() {
  // Walks the levels as integers from llQuiet to llDebug, so every level between them is listed.
  // The list comes out right only while the levels are numbered one after another.
  std::string names;
  for (int l = llQuiet; l <= llDebug; ++l) {
    // Nothing goes before the first name, " or " goes before the last and ", " before every other.
    // For three levels quiet, panic and debug this gives "quiet, panic or debug".
    if (l > llQuiet) names += l == llDebug ? " or " : ", ";
    std::string name = LogLevelName(TLogLevel(l));
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    for (char &c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    names += name;
  }
  return names;
}

// The names of the window's picture sizes, "sqcif, qcif, ...".
std::string SizeNames() {
  // The first item is the source's own size, "auto" here.
  const std::vector<std::string> &items = FrameSizeItems();
  // Index 0 is skipped because it is the source's own size. Each remaining item contributes the
  // text after its first " - ". For an item "A - b", dash points at the space, and substr(dash +
  // 3) yields "b". Items without " - " add nothing, and no comma is written before the first name.
  std::string names;
  for (size_t i = 1; i < items.size(); ++i) {
    const size_t dash = items[i].find(" - ");
    if (dash != std::string::npos) names += (names.empty() ? "" : ", ") + items[i].substr(dash + 3);
  }
  return names;
}

// transcode and plan: the files of a task, each with its option text.
constexpr const char *kTaskSynopsis = "INPUT [--input-options TEXT] OUTPUT [--output-options TEXT]";
// transcode and plan share the same four arguments; only the wording for OUTPUT differs, passed in
// by the caller.
std::vector<TArgumentHelp> TaskArguments(const std::string &output) {
  return {{"INPUT", "", "The file to read."},
          {"--input-options", "TEXT", "Options for INPUT; they follow INPUT."},
          {"OUTPUT", "", output},
          {"--output-options", "TEXT", "Options for OUTPUT; they follow OUTPUT."}};
}

// Each entry starts with the command's name, which FindCommandHelp matches exactly, and ends with
// its argument list, which TakesValue reads. An argument whose second field is empty takes no
// value. SizeNames runs only once, while this static is first built.
const std::vector<TCommandHelp> &CommandTable() {
  static const std::vector<TCommandHelp> commands = {
      {"info",
       "FILE",
       "Describe a media file.",
       {"Prints the decoder's description of FILE (its format, duration, metadata, chapters, programs and streams) "
        "followed by the summary the window writes to its log when it opens the file."},
       {{"FILE", "", "The media file."}}},
      {"frame",
       "FILE [--at SECONDS] [--step next|prev|nextkey|prevkey ...] -o OUT.bmp|OUT.jpg",
       "Save one frame of a video as a picture.",
       {"Finds a frame as the window does: the first frame after opening, then the slider's move to a time, then "
        "the stepping buttons in the order given. Saves that frame and prints its time as hh:mm:ss.mmm."},
       {{"FILE", "", "The video."},
        {"--at", "SECONDS", "Moves to the first frame at or after this time, as the slider does."},
        {"--step", "STEP",
         "next, prev, nextkey or prevkey: the next or previous frame, the next or previous key frame. "
         "May be given more than once; the steps run in order."},
        {"-o", "OUT",
         "The picture to write: a 24-bit BMP picture when the name ends in .bmp (in any case), a JPEG picture "
         "otherwise."}}},
      {"options",
       "TEXT",
       "Check option text for the transcoding engine.",
       {"Applies TEXT, options in the engine's vocabulary such as \"-s 320x240 -r 10\", strictly to a fresh engine "
        "and prints every value it set, one \"name = value\" line each."},
       {{"TEXT", "", "The option text, as one argument (quote it)."}}},
      {"convert",
       "VIDEO [--start S] [--end E] [--size WxH|NAME | --width W | --height H] [--fps N] "
       "[--optimize | --no-optimize] [--optimize-colormap] [--quality N] [-o OUT.gif | --dir DIR] "
       "[--estimate | --max-size SIZE]",
       "Convert a stretch of a video into an animated GIF.",
       {"Converts as the window's \"Convert to GIF\" button does: the same scaling, colour reduction and "
        "optimisation, and the same file name in the window's output folder: the video's name followed by "
        "\"_(new).gif\", or by \"_(new_N).gif\" with the first free number N. The options the window keeps "
        "(Optimize, Optimize Color Map, Frame rate, Quality and the output folder) apply unless given here.",
        "The size, frame rate and quality of the conversion are named on standard error before it starts.",
        "Progress (with the GIF's size so far) and, at the end, the file's size, frames and length go to standard "
        "error, and the name of the GIF written to standard output. Ctrl-C stops the "
        "conversion; the GIF of the frames converted so far is still written, and the exit status is 0."},
       {{"VIDEO", "", "The video."},
        {"--start", "S", "Where the stretch begins, in seconds (0 or more). Default: the beginning."},
        {"--end", "E", "Where the stretch ends, in seconds, after --start. Default: the end of the video."},
        {"--size", "WxH|NAME",
         "The picture size, one of the window's sizes given as WxH (320x240) or by its name: " + SizeNames() +
             ". Without --size, or with auto, the video keeps its own size."},
        {"--width", "W",
         "The GIF's width in pixels; its height follows the video's shape as shown (its pixels' shape included), "
         "rounded to an even number. A width beyond the video's is refused. Excludes --size and --height."},
        {"--height", "H",
         "The GIF's height in pixels; its width follows the video's shape as --width's height does. A height "
         "beyond the video's is refused. Excludes --size and --width."},
        {"--fps", "N",
         "Keeps at most N frames a second (0.1 to 1000, decimals allowed), spread evenly over the stretch, which "
         "the GIF still lasts. A cap at or above the video's own rate changes nothing; 0 keeps the video's "
         "rate."},
        {"--optimize, --no-optimize", "",
         "Crops and merges what repeats from frame to frame (the window's Optimize), or does not."},
        {"--optimize-colormap", "", "Optimises the colour maps (the window's Optimize Color Map)."},
        {"--quality", "N",
         "Encodes on the quality path instead of the Standard one: a palette per scene, pixels that stay the "
         "same left transparent, stable dithering and lossy compression. N runs from 1 to 100; higher looks "
         "better and makes a bigger file (90 looks close to the video, 40 is small). The log of the conversion "
         "names the path used."},
        {"-o", "OUT.gif", "Writes the GIF to this file."},
        {"--dir", "DIR", "Writes the GIF into this folder, named as above; the folder is made when missing."},
        {"--estimate", "",
         "Writes no file: prints one line \"estimated size: N bytes\", the size the GIF would have, found by "
         "converting a few short runs of frames spread over the stretch (a short stretch is converted whole and "
         "the figure is exact). How sure it is goes to standard error."},
        {"--max-size", "SIZE",
         "Keeps the GIF at or under SIZE bytes (K is 1000, M is 1000000: 8M, 500K). Estimates choose the settings "
         "that fit, lowering first the frame rate (down to 10 a second), then the quality of the quality path, "
         "then the picture's width (down to 64 pixels), and say on standard error what they chose. When the file "
         "is still over the limit it is converted once more one step smaller; a file over the limit is removed, "
         "and a limit that nothing fits is an error (exit status 1) with no file."}}},
      {"transcode",
       kTaskSynopsis,
       "Run one task of the transcoding engine.",
       {"Opens INPUT and OUTPUT with their option texts (in the engine's vocabulary, such as -ss, -t, -s, -r, "
        "-c:v or -f) and runs the task. The stream mapping, the progress lines and the summary go to standard "
        "error.",
        "Ctrl-C stops the task cleanly: OUTPUT is finished with what was done so far and the exit status is 1. "
        "A task that fails removes OUTPUT when it created it; a file that was there before is left."},
       TaskArguments("The file to write; its name chooses the format unless -f does.")},
      {"plan",
       kTaskSynopsis,
       "Show what a transcode would do, without doing it.",
       {"Opens INPUT and OUTPUT as transcode does, prints their streams and which input stream feeds each output "
        "stream, and converts nothing. An output file that exists already is refused and left alone; one that "
        "opening made is removed again."},
       TaskArguments("The file a transcode would write.")},
      {"gif",
       "FRAME.bmp [FRAME.bmp ...] -o OUT.gif [--optimize] [--optimize-colormap] [--quality N] [--threads N]",
       "Build an animated GIF from pictures.",
       {"Builds an animated GIF that loops forever from BMP pictures, one frame each in the order given, as a "
        "conversion builds its GIF from a video's frames."},
       {{"FRAME.bmp", "", "The pictures, BMP files."},
        {"-o", "OUT.gif", "The GIF to write."},
        {"--optimize", "", "Crops and merges what repeats from frame to frame."},
        {"--optimize-colormap", "", "Optimises the colour maps."},
        {"--quality", "N",
         "Encodes on the quality path (N from 1 to 100, higher looking better and weighing more) instead of the "
         "Standard one; --optimize and --optimize-colormap then do not apply, and every frame shows for a tenth "
         "of a second."},
        {"--threads", "N",
         "Reduces the colours of this many pictures at once, from 1 to 256; 0, the default, is one per core. "
         "The GIF is the same whatever the number."}}},
  };
  // The reference stays valid for the whole run, since the vector is a function-local static.
  return commands;
}

} // namespace

// Built once on first use; C++ makes that first initialisation thread-safe. LogLevelNames is
// evaluated here, so its text is fixed for the run. Commands comes from CommandTable, so both
// helpers below see the same command list.
const TProgramHelp &ProgramHelp() {
  static const TProgramHelp help = {
      "vantacel-cli",
      "[--loglevel LEVEL] COMMAND [ARGUMENTS]",
      "turn stretches of videos into animated GIFs from a terminal",
      {"vantacel-cli does from a terminal what the Vantacel window does: it describes media files, finds and "
       "saves single frames, converts a stretch of a video into an animated GIF, and runs tasks of the "
       "transcoding engine behind the conversions.",
       "The media libraries (FFmpeg) are opened when a command needs them: first from a folder named LibAV "
       "beside the program, else the system's own copies.",
       "vantacel-cli COMMAND --help describes a command."},
      {{"--loglevel", "LEVEL",
        "Prints every line the logger delivers, from the media libraries and from the program's own "
        "components, to standard error with its level and thread. LEVEL is " +
            LogLevelNames() + ". Goes before the command."},
       {"--help, -h", "", "Prints the program's help and exits; after a command, that command's help."},
       {"--version", "", "Prints the program's version and exits."}},
      CommandTable(),
      {{"0", "", "Done."},
       {"1", "",
        "The input could not be used: a file that cannot be read, decoded or written, option text the engine "
        "refuses, or a task that failed or was stopped."},
       {"2", "", "Bad usage: an unknown command or option, or an argument missing or malformed."}},
      {{"HOME, XDG_CONFIG_HOME", "",
        "convert reads the window's settings from $XDG_CONFIG_HOME/vantabox/vantacelfree.ini, or from "
        "$HOME/.config/vantabox/vantacelfree.ini when XDG_CONFIG_HOME is not set."}},
      {{"LibAV/", "", "Beside the program: media libraries (libavcodec.so.N and so on) used before the system's."}},
  };
  // Callers may hold this reference for the whole run.
  return help;
}

// Linear search over the commands in table order with an exact, case-sensitive match. The pointer
// returned points into the static help and stays valid. An unknown name gives nullptr.
const TCommandHelp *FindCommandHelp(const std::string &name) {
  for (const TCommandHelp &command : ProgramHelp().Commands)
    if (command.Name == name) return &command;
  return nullptr;
}

// True only when arg is exactly one of the names of an argument entry that has a value
// placeholder. For frame, "--at" (value SECONDS) gives true. Flags such as --optimize and
// positional entries such as FILE have an empty Value, so they never match. An unknown name or one
// from another command gives false.
bool TakesValue(const TCommandHelp &command, const std::string &arg) {
  for (const TArgumentHelp &a : command.Arguments) {
    if (a.Value.empty()) continue;
    // Names is one name or several separated by ", ".
    for (size_t at = 0; at <= a.Names.size();) {
      const size_t end = std::min(a.Names.find(", ", at), a.Names.size());
      // compare with an explicit length checks the whole piece, so a prefix such as "--opt" does
      // not match "--optimize".
      if (a.Names.compare(at, end - at, arg) == 0) return true;
      at = end + 2;
    }
  }
  // No matching name in any entry that takes a value.
  return false;
}
