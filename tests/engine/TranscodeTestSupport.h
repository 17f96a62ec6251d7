#pragma once
// Running whole tasks of the engine on generated media and reading what they
// wrote back with the decoder component.
#include <exception>
#include <string>
#include <vector>

#include "decoder/FFDecode.h"
#include "engine/FFmpeg.h"
#include "platform/Bitmap.h"
#include "tools/testmedia/FramePattern.h"

// What a written video holds, picture by picture.
struct TReadBack {
  bool Opened = false;
  int Width = 0, Height = 0;
  std::string Codec;             // the decoder's name for it
  std::vector<int> Numbers;      // the frame number each picture shows
  std::vector<int64_t> Times;    // microseconds
  std::vector<bool> KeyFrames;
};

inline TReadBack ReadBack(const std::string &path) {
  TReadBack r;
  TFFDecoder decoder;
  decoder.TriggerEventInMainThread = false;
  if (!decoder.LoadFile(path)) return r;
  r.Opened = true;
  TVideoStreamInfo info;
  if (decoder.GetVideoStreamInfo(info)) r.Codec = info.CodecDesc.substr(0, info.CodecDesc.find_first_of(" ("));
  TBitmap bitmap;
  while (decoder.Decode()) {
    if (!decoder.CopyToBitmap(bitmap)) break;
    r.Width = decoder.PictureWidth();
    r.Height = decoder.PictureHeight();
    r.Numbers.push_back(ReadFrameNumber(bitmap));
    r.Times.push_back(decoder.CurrentPTS());
    r.KeyFrames.push_back(decoder.KeyFrame());
  }
  return r;
}

// Opens the input and the output of one task with their option texts and
// runs it. "" on success, else the message of the failure.
inline std::string Transcode(TCustomFFmpeg &engine, const std::string &input, const std::string &inputOptions,
                             const std::string &output, const std::string &outputOptions) {
  try {
    engine.ParseOptions(inputOptions);
    if (engine.OpenInputFile(nullptr, input) < 0) return "open input: " + engine.LastErrorText();
    engine.ParseOptions(outputOptions);
    if (engine.OpenOutputFile(output, false) < 0) return "open output: " + engine.LastErrorText();
    engine.Run();
    engine.CleanUp();
    return "";
  } catch (const std::exception &e) {
    engine.CleanUp();
    return e.what();
  }
}

// Output options that make a conversion of mpeg4.avi last long enough for
// several previews (500 pictures of 640x480, each source picture ten times).
inline constexpr const char *kPreviewedOptions = "-c:v mpeg4 -q:v 2 -r 250 -s 640x480";

// 0, 0, 1, 1 ... : each of count numbers repeated `times` times.
inline std::vector<int> Repeated(int count, int times) {
  std::vector<int> v;
  for (int n = 0; n < count; n++) v.insert(v.end(), size_t(times), n);
  return v;
}

inline std::vector<int> Range(int first, int end) {
  std::vector<int> v;
  for (int n = first; n < end; n++) v.push_back(n);
  return v;
}
