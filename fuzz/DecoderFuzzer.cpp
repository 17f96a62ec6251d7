// Opens a media file from memory with the decoder component, describes it
// as the window does, then decodes and moves through it with the operations
// the last bytes of the input choose.
//
// Input: the media file, then one control byte, then kOperations operation
// bytes (the seed corpus appends them to the generated test media).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoder/FFDecode.h"
#include "decoder/FileSummary.h"
#include "decoder/SeekToTime.h"
#include "fuzz/FuzzSupport.h"
#include "media/MemoryInput.h"
#include "platform/Bitmap.h"

namespace {

constexpr size_t kOperations = 12;
// Pictures larger than this are not decoded: a damaged header can ask for
// gigapixels, and the time goes into the codec instead of our code.
constexpr int64_t kMaxPixels = 1920 * 1088;

bool PicturesSmallEnough(TFFDecoder &decoder) {
  for (int i = 0; i < decoder.StreamCount(); ++i) {
    TVideoStreamInfo info;
    if (decoder.IsVideoStream(i) && decoder.GetVideoStreamInfo(i, info) &&
        int64_t(info.Width) * int64_t(info.Height) > kMaxPixels)
      return false;
  }
  return true;
}

void Describe(TFFDecoder &decoder) {
  (void)decoder.FileInfoText();
  (void)FileSummaryLines(decoder);
  (void)decoder.FormatName();
  TFileStreamInfo file;
  decoder.GetFileStreamInfo(file);
  for (int i = -1; i <= decoder.StreamCount(); ++i) {
    TVideoStreamInfo video;
    TAudioStreamInfo audio;
    decoder.GetVideoStreamInfo(i, video);
    decoder.GetAudioStreamInfo(i, audio);
    if (i >= 0) {
      (void)decoder.IsVideoStream(i);
      (void)decoder.IsAudioStream(i);
    }
  }
}

// A time k 28ths into the file (k up to 31 reaches a little past its end);
// ten seconds stand in for an unknown length.
int64_t TimeAt(TFFDecoder &decoder, int k) {
  TFileStreamInfo file;
  decoder.GetFileStreamInfo(file);
  const int64_t length = file.Duration > 0 ? file.Duration : 10000000;
  return length / 28 * k;
}

void CheckPicture(TFFDecoder &decoder, const TBitmap &bitmap) {
  if (bitmap.Width() != decoder.PictureWidth() || bitmap.Height() != decoder.PictureHeight())
    FuzzFailure("CopyToBitmap gave a bitmap of another size than the picture");
}

void Step(TFFDecoder &decoder, int stream, uint8_t op, size_t mediaSize, TBitmap &bitmap) {
  const int arg = op >> 3;
  switch (op & 7) {
  case 0:
  case 1:
    if (decoder.Decode(stream) && !decoder.PictureReady()) FuzzFailure("Decode succeeded without a picture");
    break;
  case 2: {
    // Bits 3-4: backward and byte seeks; bits 5-7: where.
    const int flags = (arg & 1 ? AVSEEK_FLAG_BACKWARD : 0) | (arg & 2 ? AVSEEK_FLAG_BYTE : 0);
    const int where = arg >> 2;
    decoder.Seek(flags, flags & AVSEEK_FLAG_BYTE ? int64_t(mediaSize) * where / 7 : TimeAt(decoder, where * 4));
    break;
  }
  case 3: decoder.NextKeyFrame(stream); break;
  case 4: decoder.PreviousKeyFrame(stream); break;
  case 5: decoder.PreviousFrame(stream); break;
  case 6:
    if (decoder.CopyToBitmap(bitmap)) CheckPicture(decoder, bitmap);
    break;
  case 7: SeekToTime(decoder, TimeAt(decoder, arg)); break;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < kOperations + 1) return 0;
  LoadMediaLibrariesOnce();
  const size_t mediaSize = size - kOperations - 1;
  const uint8_t control = data[mediaSize];
  const uint8_t *operations = data + mediaSize + 1;

  TMemoryInput input(data, mediaSize);
  TFFDecoder decoder;
  decoder.TriggerEventInMainThread = false;
  // Nothing the file names (a playlist's entries, a reference movie's
  // tracks) is opened: only the bytes given are read.
  av::util.av_dict_set(decoder.OptionHolders().FormatOptions.Address(), "protocol_whitelist", "none", 0);
  if (!decoder.LoadFromIO(input.IOContext(), "memory-input")) return 0;
  Describe(decoder);
  if (!PicturesSmallEnough(decoder)) return 0;

  // Control byte: bit 0 deinterlaces; bits 1-7 pick a stream (0: the first
  // video stream, n: stream n - 1, which may be of another kind or none).
  decoder.SetDeinterlace(control & 1);
  const int stream = (control >> 1) == 0 ? -1 : (control >> 1) % (decoder.StreamCount() + 1) - 1;
  TBitmap bitmap;
  for (size_t i = 0; i < kOperations; ++i) Step(decoder, stream, operations[i], mediaSize, bitmap);
  decoder.CloseFile();
  return 0;
}
