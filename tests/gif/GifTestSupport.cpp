/*
 * Reads GIF bytes independently of the writer. A byte reader walks the header, colour tables,
 * extensions and image descriptors; the LZW decoder turns each frame's sub-block data into palette
 * indices and records every code it reads; interlaced frames are then put back into top-to-bottom
 * row order. Composite replays the frames on a canvas, applying disposal 2 and 3. DistinctPictures
 * folds equal neighbouring canvases, and ShownFrameNumbers reads the test pattern's number from
 * each canvas. The remaining helpers build pictures and frames, decode a file with FFmpeg into
 * ARGB pixels, and format hex dumps.
 */
#include "tests/gif/GifTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFStream.h"
#include "media/FFCodecIO.h"
#include "media/Stubs.h"
#include "platform/BitmapFile.h"
#include "tests/support/TestSupport.h"
#include "tools/testmedia/FramePattern.h"

namespace {

// Cursor over a byte vector it borrows, so the vector must outlive the reader. Any read past the
// end throws, and DecodeGIF turns that into a test failure.
class TReader {
public:
  explicit TReader(const std::vector<uint8_t> &bytes) : FBytes(bytes) {}
  uint8_t Byte() {
    if (FPos >= FBytes.size()) throw std::runtime_error("GIF ends early");
    return FBytes[FPos++];
  }
  int Word() {
    // The low byte is read in its own statement so the two reads happen in file order. For
    // example, bytes 2C 01 give 0x012C = 300.
    const int lo = Byte();
    return lo | Byte() << 8;
  }
  std::vector<TGIFColor> Table(int entries) {
    std::vector<TGIFColor> table(static_cast<size_t>(entries));
    for (TGIFColor &c : table) {
      c.Red = Byte();
      c.Green = Byte();
      c.Blue = Byte();
    }
    return table;
  }
  // Data sub-blocks up to the terminator, concatenated.
  std::vector<uint8_t> SubBlocks(std::vector<int> *sizes = nullptr) {
    std::vector<uint8_t> data;
    for (;;) {
      // A zero length byte ends the chain. For example, bytes 03 a b c 02 d e 00 yield "abcde",
      // with sizes {3, 2} when sizes is given.
      const int n = Byte();
      if (n == 0) return data;
      if (sizes) sizes->push_back(n);
      for (int i = 0; i < n; ++i) data.push_back(Byte());
    }
  }
  bool AtEnd() const { return FPos >= FBytes.size(); }

private:
  // Held by reference, not copied.
  const std::vector<uint8_t> &FBytes;
  size_t FPos = 0;
};

// The textbook GIF LZW decoder: codes least significant bit first, the
// width grows when the next free code reaches 2^width (up to 12 bits), the
// first code after a clear adds no entry.
void DecodeLZW(const std::vector<uint8_t> &data, int minCodeSize, size_t pixelCount, TDecodedFrame &frame) {
  // Worked case: with minCodeSize 2, clear is 4, end is 5, the first free code is 6 and codes
  // start 3 bits wide.
  const int clear = 1 << minCodeSize, end = clear + 1;
  // Each code is stored as a chain: prefix points to the code for all but the last pixel, suffix
  // holds that last pixel, and length holds the pixel count. Root codes have prefix -1.
  std::vector<int> prefix(4096, -1), suffix(4096, 0), length(4096, 0);
  for (int i = 0; i < clear; ++i) {
    suffix[size_t(i)] = i;
    length[size_t(i)] = 1;
  }
  int width = minCodeSize + 1, next = clear + 2, previous = -1;
  size_t bitPos = 0;
  std::vector<uint8_t> out;
  // Follows prefixes down to a root, so the result is the first pixel of the code's string.
  auto first = [&](int code) {
    while (prefix[size_t(code)] >= 0) code = prefix[size_t(code)];
    return suffix[size_t(code)];
  };
  auto emit = [&](int code) {
    std::vector<uint8_t> s(size_t(length[size_t(code)]));
    // Fills the string from its last pixel backwards along the prefix chain; length gives its size
    // up front.
    for (int c = code, i = int(s.size()) - 1; i >= 0; c = prefix[size_t(c)], --i) s[size_t(i)] = uint8_t(suffix[size_t(c)]);
    out.insert(out.end(), s.begin(), s.end());
  };
  for (;;) {
    // Throws when the next code cannot fit in the remaining bits, so data without an end code
    // fails instead of reading past the buffer.
    if (bitPos + size_t(width) > data.size() * 8) throw std::runtime_error("LZW data end without end code");
    int code = 0;
    for (int b = 0; b < width; ++b, ++bitPos) code |= ((data[bitPos / 8] >> (bitPos % 8)) & 1) << b;
    // Recorded before the code is interpreted, so Codes also lists clear and end codes with the
    // width and next free code in force at that moment.
    frame.Codes.push_back({code, width, next});
    if (code == clear) {
      width = minCodeSize + 1;
      next = clear + 2;
      previous = -1;
      continue;
    }
    if (code == end) break;
    // Also true before any clear code, so a stream may start directly with a pixel code.
    if (previous < 0) {
      if (code >= clear) throw std::runtime_error("first code after clear is not a pixel");
      emit(code);
      previous = code;
      continue;
    }
    int added = -1;
    if (code < next && code != clear && code != end) {
      added = first(code);
    } else if (code == next) {
      added = first(previous);
    } else {
      throw std::runtime_error("LZW code out of range: " + std::to_string(code));
    }
    // Once 4096 codes exist, no entry is added and the width stays at 12 until a clear code
    // arrives.
    if (next < 4096) {
      prefix[size_t(next)] = previous;
      suffix[size_t(next)] = added;
      length[size_t(next)] = length[size_t(previous)] + 1;
      ++next;
    }
    emit(code);
    // Continuing the worked case: after entries 6 and 7 are added, next becomes 8 = 2^3, so the
    // following code is read 4 bits wide.
    if (next == (1 << width) && width < 12) ++width;
    previous = code;
  }
  // Whole bytes only: what follows the end code in its byte must be padding.
  if ((bitPos + 7) / 8 != data.size()) throw std::runtime_error("bytes after the end code");
  if (out.size() != pixelCount)
    throw std::runtime_error("decoded " + std::to_string(out.size()) + " pixels, expected " + std::to_string(pixelCount));
  frame.Pixels = std::move(out);
}

std::vector<uint8_t> Deinterlace(const std::vector<uint8_t> &pixels, int width, int height) {
  std::vector<uint8_t> rows(pixels.size());
  // Pass order is rows 0, 8, 16 and so on, then 4, 12, ..., then 2, 6, ..., then 1, 3, .... With
  // height 5, the stored rows land at 0, 4, 2, 1, 3.
  static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  size_t source = 0;
  for (int pass = 0; pass < 4; ++pass)
    for (int y = start[pass]; y < height; y += step[pass], source += size_t(width))
      std::copy_n(pixels.begin() + long(source), width, rows.begin() + long(size_t(y) * size_t(width)));
  return rows;
}

} // namespace

TDecodedGIF DecodeGIFFile(const std::string &path) { return DecodeGIF(ReadWholeFile(path)); }

TDecodedGIF DecodeGIF(const std::vector<uint8_t> &bytes) {
  TDecodedGIF gif;
  try {
    TReader r(bytes);
    for (int i = 0; i < 6; ++i) gif.Signature += char(r.Byte());
    gif.ScreenWidth = r.Word();
    gif.ScreenHeight = r.Word();
    gif.Packed = r.Byte();
    gif.Background = r.Byte();
    gif.Aspect = r.Byte();
    // The low three bits n give 2^(n+1) entries; for example, 7 gives 256.
    if (gif.Packed & 0x80) gif.GlobalTable = r.Table(1 << ((gif.Packed & 7) + 1));
    // Collects extension data until the next image descriptor; that frame copies it, and it is
    // then reset.
    TDecodedFrame pending;
    for (;;) {
      const uint8_t block = r.Byte();
      if (block == 0x3B) break;
      if (block == 0x21) {
        ++pending.ExtensionsBefore;
        const uint8_t label = r.Byte();
        if (label == 0xF9) {
          std::vector<uint8_t> data = r.SubBlocks();
          // A graphic control block must hold exactly 4 bytes: packed flags, a little-endian
          // delay, and the transparent index.
          if (data.size() != 4) throw std::runtime_error("graphic control block size");
          pending.HasControl = true;
          pending.Transparent = data[0] & 1;
          pending.Disposal = (data[0] >> 2) & 7;
          pending.Delay = data[1] | data[2] << 8;
          pending.TransparentIndex = data[3];
        } else if (label == 0xFF) {
          std::vector<uint8_t> data = r.SubBlocks();
          // The data holds an 11-byte identifier, then a sub-block with id 1 and a little-endian
          // loop count. LoopBlockFrame is the number of frames read so far.
          if (data.size() >= 11 + 3 && std::string(data.begin(), data.begin() + 11) == "NETSCAPE2.0" &&
              data[11] == 1) {
            gif.LoopCount = data[12] | data[13] << 8;
            gif.LoopBlockFrame = int(gif.Frames.size());
            ++gif.LoopBlocks;
          }
        } else {
          // Other extensions are skipped but still counted in ExtensionsBefore.
          r.SubBlocks();
        }
        continue;
      }
      if (block != 0x2C) throw std::runtime_error("unknown block " + std::to_string(block));
      TDecodedFrame frame = pending;
      pending = TDecodedFrame{};
      frame.Left = r.Word();
      frame.Top = r.Word();
      frame.Width = r.Word();
      frame.Height = r.Word();
      frame.Packed = r.Byte();
      frame.Interlaced = frame.Packed & 0x40;
      if (frame.Packed & 0x80) frame.LocalTable = r.Table(1 << ((frame.Packed & 7) + 1));
      frame.MinCodeSize = r.Byte();
      const std::vector<uint8_t> data = r.SubBlocks(&frame.SubBlockSizes);
      // Pixels come out in stored row order and are reordered on the next line when the frame is
      // interlaced.
      DecodeLZW(data, frame.MinCodeSize, size_t(frame.Width) * size_t(frame.Height), frame);
      if (frame.Interlaced) frame.Pixels = Deinterlace(frame.Pixels, frame.Width, frame.Height);
      gif.Frames.push_back(std::move(frame));
    }
    if (!r.AtEnd()) throw std::runtime_error("bytes after the trailer");
  } catch (const std::exception &e) {
    // Whatever was parsed before the error is still returned.
    ADD_FAILURE() << "malformed GIF: " << e.what();
  }
  return gif;
}

// The canvas starts at 0 (background). Each frame is drawn, then a snapshot is taken, and only
// after that is the frame's disposal applied. Disposal 2 clears the frame's rectangle to 0;
// disposal 3 restores it from the canvas as it was before this frame.
std::vector<TCanvas> Composite(const TDecodedGIF &gif) {
  std::vector<TCanvas> shown;
  TCanvas canvas;
  canvas.Width = gif.ScreenWidth;
  canvas.Height = gif.ScreenHeight;
  canvas.Pixels.assign(size_t(canvas.Width) * size_t(canvas.Height), 0);
  for (const TDecodedFrame &f : gif.Frames) {
    const TCanvas before = canvas;
    const std::vector<TGIFColor> &table = gif.TableOf(f);
    for (int y = 0; y < f.Height; ++y)
      for (int x = 0; x < f.Width; ++x) {
        const int index = f.Pixels[size_t(y) * size_t(f.Width) + size_t(x)];
        if (f.Transparent && index == f.TransparentIndex) continue;
        const int cx = f.Left + x, cy = f.Top + y;
        // Parts of a frame beyond the canvas's right or bottom edge are dropped.
        if (cx >= canvas.Width || cy >= canvas.Height) continue;
        if (size_t(index) >= table.size()) {
          ADD_FAILURE() << "pixel index " << index << " outside a table of " << table.size();
          continue;
        }
        const TGIFColor c = table[size_t(index)];
        // For example, the colour (255, 128, 0) becomes 0xFFFF8000.
        canvas.Pixels[size_t(cy) * size_t(canvas.Width) + size_t(cx)] =
            0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
      }
    canvas.Delay = f.Delay;
    shown.push_back(canvas);
    if (f.Disposal == 2 || f.Disposal == 3) {
      for (int y = f.Top; y < std::min(f.Top + f.Height, canvas.Height); ++y)
        for (int x = f.Left; x < std::min(f.Left + f.Width, canvas.Width); ++x) {
          const size_t i = size_t(y) * size_t(canvas.Width) + size_t(x);
          canvas.Pixels[i] = f.Disposal == 2 ? 0 : before.Pixels[i];
        }
    }
  }
  return shown;
}

std::vector<TCanvas> DistinctPictures(const std::vector<TCanvas> &canvases) {
  std::vector<TCanvas> distinct;
  for (const TCanvas &c : canvases) {
    // Equality ignores Delay. For example, delays 3, 3, 5 where the first two canvases match
    // become 6, 5.
    if (!distinct.empty() && distinct.back() == c) {
      distinct.back().Delay += c.Delay;
      continue;
    }
    distinct.push_back(c);
  }
  return distinct;
}

std::vector<int> ShownFrameNumbers(const TDecodedGIF &gif) {
  std::vector<int> numbers;
  for (const TCanvas &canvas : Composite(gif)) {
    TBitmap picture;
    picture.SetPixelFormat(TPixelFormat::pf24bit);
    picture.SetSize(canvas.Width, canvas.Height);
    for (int y = 0; y < canvas.Height; y++)
      for (int x = 0; x < canvas.Width; x++) {
        const uint32_t p = canvas.Pixels[size_t(y) * size_t(canvas.Width) + size_t(x)];
        uint8_t *px = picture.ScanLine(y) + x * 3;
        // Bytes are written blue, green, red, so background pixels (0) become black.
        px[0] = uint8_t(p), px[1] = uint8_t(p >> 8), px[2] = uint8_t(p >> 16);
      }
    numbers.push_back(ReadFrameNumber(picture));
  }
  return numbers;
}

std::vector<uint8_t> SaveToBytes(const TGIFImage &image) {
  TGIFMemoryStream stream;
  image.SaveToStream(stream);
  return stream.TakeBytes();
}

void AppendLikeTheWindow(TGIFImage &gif, const TBitmap &picture) {
  gif.SetColorReduction(TColorReduction::rmQuantizeWindows);
  gif.SetDitherMode(TDitherMode::dmFloydSteinberg);
  gif.SetReductionBits(8);
  gif.Add(picture);
  // The loop extension is added only when this append created the first frame.
  if (gif.FrameCount() == 1) gif.Images()[0].AddExtension<TGIFAppExtNSLoop>().SetLoops(0);
}

TGIFFrame &AddIndexedFrame(TGIFImage &image, int left, int top, int width, int height,
                           const std::vector<uint8_t> &pixels, const std::vector<TGIFColor> &colors) {
  TGIFFrame &frame = image.AddFrame();
  frame.SetBounds(left, top, width, height);
  // The pixels are copied into the frame's data, and the colours go into its local map.
  frame.Data() = pixels;
  frame.LocalColorMap().Assign(colors);
  return frame;
}

TBitmap GradientPicture(int width, int height, uint32_t seed, int noise) {
  TBitmap picture(width, height);
  // The red channel rises across x and the green channel down y. Blue runs in diagonal bands
  // shifted by seed % 97. Each channel gets jitter and is then clamped.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> jitter(-noise, noise);
  const int phase = int(seed % 97);
  for (int y = 0; y < height; ++y) {
    uint8_t *row = picture.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      // max(width - 1, 1) avoids dividing by zero when width is 1; with width 100, x = 99 gives
      // 255 before the jitter.
      const int r = (x * 255) / std::max(width - 1, 1) + (noise ? jitter(random) : 0);
      const int g = (y * 255) / std::max(height - 1, 1) + (noise ? jitter(random) : 0);
      const int b = ((x + y + phase) * 3) % 256 + (noise ? jitter(random) : 0);
      row[3 * x] = uint8_t(std::clamp(b, 0, 255));
      row[3 * x + 1] = uint8_t(std::clamp(g, 0, 255));
      row[3 * x + 2] = uint8_t(std::clamp(r, 0, 255));
    }
  }
  return picture;
}

// Each failure adds a test failure and returns the frames collected so far.
std::vector<TFFmpegFrame> DecodeWithFFmpeg(const std::string &path) {
  std::vector<TFFmpegFrame> frames;
  LoadMediaLibraries();
  AVFormatContext *raw = nullptr;
  if (av::format.avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "FFmpeg cannot open " << path;
    return frames;
  }
  ff::InputContextPtr input(raw);
  if (av::format.avformat_find_stream_info(input.get(), nullptr) < 0 || input->nb_streams != 1) {
    ADD_FAILURE() << "FFmpeg finds no single stream in " << path;
    return frames;
  }
  if (input->streams[0]->codecpar->codec_id != AV_CODEC_ID_GIF) {
    ADD_FAILURE() << "not decoded as GIF";
    return frames;
  }
  ff::CodecContextPtr decoder;
  if (!ff::OpenDecoder(input->streams[0], 1, nullptr, decoder).Ok()) {
    ADD_FAILURE() << "cannot open the GIF decoder";
    return frames;
  }
  ff::PacketPtr packet = ff::MakePacket();
  ff::FramePtr frame = ff::MakeFrame();
  auto keep = [&](AVFrame *frame) {
    TFFmpegFrame out;
    out.Width = frame->width;
    out.Height = frame->height;
    out.Pixels.resize(size_t(out.Width) * size_t(out.Height));
    for (int y = 0; y < out.Height; ++y)
      for (int x = 0; x < out.Width; ++x) {
        uint32_t argb = 0;
        if (frame->format == AV_PIX_FMT_PAL8) {
          const uint8_t index = frame->data[0][y * frame->linesize[0] + x];
          // For PAL8, data[1] is the frame's palette of 32-bit ARGB entries, looked up by index.
          argb = reinterpret_cast<const uint32_t *>(frame->data[1])[index];
        } else if (frame->format == AV_PIX_FMT_RGB32) {
          argb = reinterpret_cast<const uint32_t *>(frame->data[0] + y * frame->linesize[0])[x];
        } else {
          // Returning here leaves out the whole frame, because the push_back below is never
          // reached.
          ADD_FAILURE() << "unexpected picture format " << frame->format;
          return;
        }
        out.Pixels[size_t(y) * size_t(out.Width) + size_t(x)] = argb;
      }
    frames.push_back(std::move(out));
  };
  while (av::format.av_read_frame(input.get(), packet.get()) >= 0) {
    ff::Decode(decoder.get(), packet.get(), frame.get(), keep);
    // The packet is released after each use so av_read_frame can refill it.
    av::codec.av_packet_unref(packet.get());
  }
  // A null packet drains frames the decoder still holds.
  ff::Decode(decoder.get(), nullptr, frame.get(), keep);
  return frames;
}

std::string Hex(const std::vector<uint8_t> &bytes, size_t from, size_t count) {
  std::string text;
  char buffer[4];
  for (size_t i = from; i < bytes.size() && i < from + count; ++i) {
    // The 4-byte buffer fits "XX " plus its terminator. For example, bytes 47 49 give "47 49 ".
    std::snprintf(buffer, sizeof buffer, "%02X ", bytes[i]);
    text += buffer;
  }
  return text;
}

std::vector<TGIFColor> Ramp(int count) {
  std::vector<TGIFColor> colors;
  // Values wrap in uint8_t; for example, i = 40 gives blue 280 mod 256 = 24.
  for (int i = 0; i < count; ++i) colors.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
  return colors;
}
