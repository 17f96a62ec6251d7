// Reads the input as a BMP picture, as the command line's gif command does
// with its frames, and writes what it read as JPEG (the frame command's
// other format) and again as BMP, which must read back the same.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/BitmapFile.h"
#include "platform/Exception.h"
#include "platform/JpegFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  TBitmap bitmap;
  try {
    bitmap = DecodeBMP(file, "input.bmp");
  } catch (const Exception &) {
    return 0; // refused as damaged: what the reader promises
  }
  if (bitmap.Empty() || bitmap.PixelFormat() != TPixelFormat::pf24bit)
    FuzzFailure("DecodeBMP gave an empty bitmap or one that is not 24-bit");

  // The quality comes from the file's last byte, so the corpus covers them.
  const std::vector<uint8_t> jpeg = EncodeJPEG(bitmap, data[size - 1] % 101);
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8 || jpeg[jpeg.size() - 2] != 0xFF ||
      jpeg[jpeg.size() - 1] != 0xD9)
    FuzzFailure("EncodeJPEG did not write a whole JPEG stream");

  if (!(DecodeBMP(EncodeBMP(bitmap), "again.bmp") == bitmap)) FuzzFailure("a BMP written and read back differs");
  return 0;
}
