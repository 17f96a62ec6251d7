// Runs a whole task of the transcoding engine on a media file in memory,
// with the output a conversion asks for: frames as BGR24 pictures handed to
// a frame-output adapter.
//
// Input: the media file, then three control bytes (the seed corpus appends
// them to the generated test media): the picture size, the start and the
// length.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/FFmpeg.h"
#include "fuzz/FuzzSupport.h"
#include "media/MemoryInput.h"
#include "output/FrameOutput.h"
#include "platform/Format.h"

namespace {

constexpr size_t kControls = 3;
// Few frames a run, and no picture the decoders spend long on.
constexpr int kMaxFrames = 8;
constexpr int64_t kMaxPixels = 1280 * 720;

// The sizes a conversion offers, an odd one, and the input's own.
constexpr const char *kSizes[] = {"", "-s 32x24 ", "-s 33x17 ", "-s qqvga ", "-s 2x2 "};

std::string OutputOptions(const uint8_t *controls) {
  std::string text = "-f rawrgb -c:v rawvideo -pix_fmt bgr24 ";
  text += kSizes[controls[0] % std::size(kSizes)];
  text += Format("-frames:v %d ", kMaxFrames);
  // Start and length in tenths of a second; 0 leaves them out.
  if (controls[1]) text += Format("-ss %d.%d ", controls[1] / 10, controls[1] % 10);
  if (controls[2]) text += Format("-t %d.%d ", controls[2] / 10, controls[2] % 10);
  return text;
}

bool PicturesSmallEnough(const TCustomFFmpeg &engine) {
  for (const TInputStreamRec &ist : engine.InputStreams()) {
    const AVCodecParameters *par = ist.Stream->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && int64_t(par->width) * par->height > kMaxPixels) return false;
  }
  return true;
}

// What the window's frame handler relies on: BGR24 pictures of the size the
// header announced, one packet each, no more than asked for.
void WatchAdapter(TFrameOutputAdapter &adapter) {
  adapter.OnWriteHeader = [&adapter](TObject *) {
    const POutputFrameInfo info = adapter.FrameInfo();
    if (!info) FuzzFailure("the header came without frame information");
    if (info->PixFmt != AV_PIX_FMT_BGR24 || info->Width <= 0 || info->Height <= 0)
      FuzzFailure(Format("the header announced format %d, %dx%d", info->PixFmt, info->Width, info->Height));
  };
  adapter.OnWriteFrame = [](TObject *, POutputFrameInfo info) {
    const int64_t expected = int64_t(info->Width) * info->Height * 3;
    if (!info->Packet || info->Packet->size != expected)
      FuzzFailure(Format("frame #%d holds %d bytes for %dx%d BGR24 pixels", info->FrameNumber,
                         info->Packet ? info->Packet->size : -1, info->Width, info->Height));
    if (info->FrameNumber > kMaxFrames) FuzzFailure(Format("frame #%d written past the frame limit", info->FrameNumber));
  };
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  LoadMediaLibrariesOnce();
  RegisterFrameOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < kControls + 1) return 0;
  const size_t mediaSize = size - kControls;
  TMemoryInput input(data, mediaSize);
  TFrameOutputAdapter adapter;
  WatchAdapter(adapter);
  TCustomFFmpeg engine;
  try {
    // Only the bytes given are read: nothing the file names is opened.
    engine.ParseOptions("-protocol_whitelist none");
    if (engine.OpenInputFile(nullptr, "memory-input", input.IOContext()) >= 0 && PicturesSmallEnough(engine)) {
      engine.ParseOptions(OutputOptions(data + mediaSize));
      if (engine.OpenOutputFile(adapter.Identity(), false) >= 0) engine.Run();
    }
  } catch (const Exception &) {
    // A task that fails ends with FFmpegException, an Exception.
  }
  engine.CleanUp();
  return 0;
}
