// vantacel-fuzz-corpus: writes the seed corpus of every fuzz target.
//
//   vantacel-fuzz-corpus MEDIA_DIR OUT_DIR
//
// MEDIA_DIR holds the generated test media (vantacel-make-media). OUT_DIR
// gets one folder per target, named after it, and options.dict, the option
// names of the engine for libFuzzer's -dict.
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/FFmpeg.h"
#include "gif/GIFBuilder.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFStream.h"
#include "media/FFLoad.h"
#include "platform/AtomicFile.h"
#include "platform/BitmapFile.h"

namespace fs = std::filesystem;

namespace {

using TBytes = std::vector<uint8_t>;

void Write(const fs::path &path, const TBytes &bytes) { WriteWholeFile(path.string(), bytes.data(), bytes.size()); }

TBytes Concat(TBytes a, const TBytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A small picture with flat areas, gradients and hard edges: what frames of
// a video reduced to a small size look like.
TBitmap Picture(int width, int height, int phase) {
  TBitmap b(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool block = ((x + phase) / 4 + y / 4) % 2 == 0;
      b.SetPixel(x, y, block ? RGBColor(uint8_t(x * 255 / width), uint8_t(y * 255 / height), uint8_t(phase * 40))
                             : RGBColor(20, 20, 20));
    }
  return b;
}

void Put16(TBytes &b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(TBytes &b, size_t at, uint32_t v) {
  Put16(b, at, uint16_t(v));
  Put16(b, at + 2, uint16_t(v >> 16));
}

// A BMP file of 8 (palette of the picture's grey levels) or 32 bits, written
// by hand since the system itself writes 24-bit BMPs only; top-down when
// asked.
TBytes HandMadeBMP(const TBitmap &picture, int bits, bool topDown) {
  const int w = picture.Width(), h = picture.Height();
  const uint32_t rowBytes = (uint32_t(w) * bits + 31) / 32 * 4;
  const uint32_t tableBytes = bits == 8 ? 256 * 4 : 0, offset = 14 + 40 + tableBytes;
  TBytes b(offset + rowBytes * uint32_t(h));
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, uint32_t(b.size()));
  Put32(b, 10, offset);
  Put32(b, 14, 40);
  Put32(b, 18, uint32_t(w));
  Put32(b, 22, uint32_t(topDown ? -h : h));
  Put16(b, 26, 1);
  Put16(b, 28, uint16_t(bits));
  for (uint32_t i = 0; i < tableBytes / 4; ++i) b[54 + 4 * i] = b[55 + 4 * i] = b[56 + 4 * i] = uint8_t(i);
  for (int y = 0; y < h; ++y) {
    uint8_t *row = b.data() + offset + rowBytes * uint32_t(topDown ? y : h - 1 - y);
    for (int x = 0; x < w; ++x) {
      const TColor c = picture.Pixel(x, y);
      const uint8_t red = uint8_t(c), green = uint8_t(c >> 8), blue = uint8_t(c >> 16);
      if (bits == 8) row[x] = uint8_t((red + green + blue) / 3);
      else {
        row[4 * x] = blue;
        row[4 * x + 1] = green;
        row[4 * x + 2] = red;
      }
    }
  }
  return b;
}

void MakeBitmapSeeds(const fs::path &dir) {
  Write(dir / "odd-24.bmp", EncodeBMP(Picture(13, 7, 0)));
  Write(dir / "square-24.bmp", EncodeBMP(Picture(16, 16, 1)));
  Write(dir / "grey-8.bmp", HandMadeBMP(Picture(10, 6, 2), 8, false));
  Write(dir / "top-down-32.bmp", HandMadeBMP(Picture(9, 5, 3), 32, true));
}

// An animated GIF the way a conversion writes one, for the media targets.
TBytes AnimatedGIF(bool optimize) {
  TGIFBuilder gif;
  gif.SetOptimizations(optimize, optimize ? ooCrop | ooMerge : 0);
  gif.Clear();
  for (int i = 0; i < 3; ++i) {
    TGIFFrame &frame = gif.Add(Picture(24, 16, i));
    if (i == 0) frame.AddExtension<TGIFAppExtNSLoop>().SetLoops(0);
    frame.EnsureGraphicControlExtension().SetDelay(uint16_t(4 + i));
  }
  TGIFMemoryStream stream;
  gif.SaveToStream(stream);
  return stream.TakeBytes();
}

// The media seeds: every generated file, and the GIFs, each followed by
// the control bytes its target reads from the end.
void MakeMediaSeeds(const fs::path &media, const fs::path &dir, const TBytes &controls) {
  for (const auto &entry : fs::directory_iterator(media)) {
    if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.') continue;
    Write(dir / entry.path().filename(), Concat(ReadWholeFile(entry.path().string()), controls));
  }
  Write(dir / "animated.gif", Concat(AnimatedGIF(false), controls));
  Write(dir / "optimized.gif", Concat(AnimatedGIF(true), controls));
}

TBytes Text(const std::string &text) { return TBytes(text.begin(), text.end()); }

// Flags byte, input text, zero, output text, zero, preset lines.
TBytes OptionSeed(uint8_t flags, const std::string &input, const std::string &output, const std::string &presets = "") {
  return Concat(Concat(TBytes{flags}, Text(input)), Concat(TBytes{0}, Concat(Text(output), Concat(TBytes{0}, Text(presets)))));
}

void MakeOptionSeeds(const fs::path &dir) {
  const std::vector<TBytes> seeds = {
      // A conversion's output text.
      OptionSeed(3, "", " -s 320x240 -f rawrgb -c:v rawvideo -pix_fmt bgr24 -ss 0.04 -t 0.12"),
      OptionSeed(1, "-ss 0.1", "-c:v mpeg4 -s 32x24 -ss 1 -t 2 -an"),
      OptionSeed(0, "-f matroska -itsoffset 1 -itsscale:v 2", "-map 0:0 -map 0:1 -map -0:a -c:a copy -f avi"),
      OptionSeed(2, "", "-map 0:v:0,0:1 -map_channel 0.1.0 -map_channel -1:0.1 -ac 1"),
      OptionSeed(3, "-re", "-metadata title=Test -metadata:s:v:0 language=fre -map_metadata 0:s:0 -map_chapters 0"),
      OptionSeed(3, "", "-streamid 0:33 -vtag xvid -aspect 16:9 -r 10 -b:v 100k -qscale 3 -g 5"),
      OptionSeed(3, "", "-vf scale=16:12,hflip -force_key_frames 0,0.5 -rc_override 0,2,10/3,4,-50"),
      OptionSeed(3, "", "-intra_matrix 8,9,10,11,12,13,14,15 -top 1 -pass 1 -passlogfile log -vstats_file st"),
      OptionSeed(1, "-dump_attachment:t dumped.txt", "-attach notes.txt -metadata:s:t mimetype=text/plain -f matroska"),
      OptionSeed(3, "", "-target pal-vcd -y"),
      OptionSeed(3, "", "-frames:v 3 -vframes 2 -fs 100000 -t 00:00:01.5 -timestamp now", "vcodec=rawvideo\nb=200k\n# note\n"),
      OptionSeed(0, "-loglevel debug -max_alloc 100000000", "-codec:v \"raw video\" -sn -dn"),
      OptionSeed(3, "", "-TimeStart 0.1 -TimeLength 0.2 -VideoHookBitsPixel 32 -bsf:v null -sample_fmt:a s16"),
  };
  for (size_t i = 0; i < seeds.size(); ++i) Write(dir / ("seed-" + std::to_string(i)), seeds[i]);
}

// Every option name of the engine, with its dash, for libFuzzer's -dict.
void MakeOptionDictionary(const fs::path &path) {
  std::string dict;
  TCustomFFmpeg engine;
  for (const TOptionDef &def : engine.OptionTable())
    if (def.Name) dict += "\"-" + std::string(def.Name) + "\"\n";
  for (const char *word : {":v", ":a", ":s", ":0", "copy", "rawrgb", "rawvideo", "bgr24", "mpeg4", "matroska"})
    dict += "\"" + std::string(word) + "\"\n";
  Write(path, Text(dict));
}

// Settings and pixels for the GIF target: pictures of flat areas (the
// optimisation passes have something to merge and crop) and noise, with the
// settings, taken from the end, varied by a few trailing bytes.
void MakeGIFSeeds(const fs::path &dir) {
  const TBitmap picture = Picture(24, 16, 1);
  TBytes pixels(picture.Bits(), picture.Bits() + size_t(picture.RowBytes()) * 16);
  uint32_t state = 12345;
  for (int i = 0; i < 8; ++i) {
    TBytes seed = pixels;
    for (int k = 0; k < 200 * i; ++k) seed.push_back(uint8_t((state = state * 1103515245 + 12345) >> 24));
    for (int k = 0; k < 12; ++k) seed.push_back(uint8_t(i * 37 + k * 11));
    Write(dir / ("seed-" + std::to_string(i)), seed);
  }
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s MEDIA_DIR OUT_DIR\n", argv[0]);
    return 2;
  }
  try {
    if (!FFLoader().Load(EncoderLibraries)) throw std::runtime_error(FFLoader().LastErrorText());
    const fs::path media = argv[1], out = argv[2];
    for (const char *target : {"decoder", "transcode", "bitmap", "options", "gif"}) fs::create_directories(out / target);
    // Decoder: deinterlace off, the first video stream; decode, copy, step
    // forwards and back, seek by time and by bytes, move the slider.
    MakeMediaSeeds(media, out / "decoder", {0, 0, 0, 6, 3, 6, 5, 4, 6, 2 | 5 << 3, 7 | 9 << 3, 0, 6});
    // Transcode: 32x24 pictures from the start, the whole length.
    MakeMediaSeeds(media, out / "transcode", {1, 0, 0});
    MakeBitmapSeeds(out / "bitmap");
    MakeOptionSeeds(out / "options");
    MakeOptionDictionary(out / "options.dict");
    MakeGIFSeeds(out / "gif");
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
