// Applies option text to a transcoding engine the way a task gets it: the
// input's option text, the input opened with it, then the output's option
// text and preset lines, the output opened with them. Nothing is run.
//
// Input: one flags byte, then the input's option text, a zero byte, the
// output's option text, a zero byte, and preset lines.
//   flags bit 0: strict parsing (the first bad option raises)
//   flags bit 1: "-f rawrgb" comes before the output's text, so the output
//                goes to a frame-output adapter unless the text says otherwise
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/FFmpeg.h"
#include "fuzz/FuzzSupport.h"
#include "media/FFLog.h"
#include "output/FrameOutput.h"
#include "tools/testmedia/MediaWriter.h"

namespace {

// Long option text only repeats what short text covers, slower.
constexpr size_t kMaxText = 2048;
constexpr const char *kClip = "clip.mkv";

// A small input with a stream of every kind the options address: video,
// audio, subtitles and an attachment, with metadata and a chapter.
void MakeClip() {
  TMediaWriter w(kClip);
  TVideoSettings video;
  video.Encoder = "mpeg4";
  video.Width = 64;
  video.Height = 48;
  video.Frames = 5;
  const int v = w.AddVideo(video);
  const int a = w.AddAudio({"mp2", 48000, 2});
  const int s = w.AddRawStream(AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_SUBRIP, AVRational{1, 1000});
  w.AddAttachment("notes.txt", "text/plain", "Attached.\n");
  w.SetMetadata("title", "Clip");
  w.SetMetadata("language", "eng", v);
  w.SetMetadata("language", "ger", a);
  w.AddChapter(1, AVRational{1, 1000}, 0, 200, "One");
  w.WriteHeader();
  w.WriteVideoAndAudio();
  w.WriteRawPacket(s, 0, 100, "Cue");
  w.Finish();
}

// Removes what the last input made the engine write (outputs, attachment
// dumps), so that no input sees files of another.
void RemoveAllButClip() {
  for (const auto &entry : std::filesystem::directory_iterator("."))
    if (entry.path().filename() != kClip) std::filesystem::remove_all(entry.path());
}

std::vector<std::string> Parts(const uint8_t *data, size_t size) {
  std::vector<std::string> parts(3);
  size_t part = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && part + 1 < parts.size()) ++part;
    else parts[part] += char(data[i]);
  }
  return parts;
}

TFrameOutputAdapter &Adapter() {
  static TFrameOutputAdapter adapter;
  return adapter;
}

// Where the clip lies and the engine writes.
std::string &Folder() {
  static std::string folder;
  return folder;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  LoadMediaLibrariesOnce();
  RegisterFrameOutput();
  Folder() = MakeScratchFolder("options");
  TCurrentFolder inFolder(Folder());
  MakeClip();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > kMaxText) return 0;
  const std::vector<std::string> text = Parts(data + 1, size - 1);
  // Every file stays in the scratch folder: no text may name another.
  // libavformat 59 never frees the copy of a protocol blacklist that its
  // own reader of a file takes (the length of the list, once an input);
  // the engine cannot free it for the library, so the leak is not looked for.
  for (const std::string &t : text)
    if (t.find('/') != std::string::npos || t.find("protocol_blacklist") != std::string::npos) return 0;

  RestoreProcessSettings();
  TCurrentFolder inFolder(Folder());
  {
    TCustomFFmpeg engine;
    engine.SetStrictParsing(data[0] & 1);
    try {
      engine.ParseOptions(text[0]);
      if (engine.OpenInputFile(nullptr, kClip) >= 0) {
        engine.ParseOptions((data[0] & 2 ? "-f rawrgb " : "") + text[1]);
        engine.ParsePresets(text[2]);
        engine.OpenOutputFile(Adapter().Identity(), false);
      }
    } catch (const Exception &) {
      // Refused option text, or a fatal condition a handler met: both are
      // the engine's promised answers (FFmpegException is an Exception).
    }
    engine.CleanUp();
  }
  RemoveAllButClip();
  return 0;
}
