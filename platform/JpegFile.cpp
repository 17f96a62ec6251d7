#include "platform/JpegFile.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <jpeglib.h>
}

#include "platform/AtomicFile.h"
#include "platform/Exception.h"

namespace {

// libjpeg reports a fatal error through error_exit, which must not return.
// It jumps back to the encoding function; nothing with a destructor lives in
// that function's frame between setjmp and the jump.
struct TJpegError {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

void ErrorExit(j_common_ptr info) {
  auto *error = reinterpret_cast<TJpegError *>(info->err);
  error->Manager.format_message(info, error->Message);
  std::longjmp(error->Jump, 1);
}

// Encodes rows of 24-bit BGR pixels. Returns false with the library's
// message; on success *out (malloc'ed by libjpeg) holds *size bytes.
bool EncodeRows(const TBitmap &bitmap, int quality, unsigned char **out, unsigned long *size, TJpegError &error,
                JSAMPLE *row) {
  jpeg_compress_struct info;
  info.err = jpeg_std_error(&error.Manager);
  error.Manager.error_exit = ErrorExit;
  if (setjmp(error.Jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, size);
  info.image_width = JDIMENSION(bitmap.Width());
  info.image_height = JDIMENSION(bitmap.Height());
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const int y = int(info.next_scanline);
    for (int x = 0; x < bitmap.Width(); ++x) {
      const TColor c = bitmap.Pixel(x, y);
      row[3 * x] = RedOf(c);
      row[3 * x + 1] = GreenOf(c);
      row[3 * x + 2] = BlueOf(c);
    }
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

} // namespace

std::vector<uint8_t> EncodeJPEG(const TBitmap &bitmap, int quality) {
  if (bitmap.Empty()) throw Exception("Cannot save an empty picture as JPEG");
  std::vector<JSAMPLE> row(size_t(bitmap.Width()) * 3);
  TJpegError error{};
  unsigned char *out = nullptr;
  unsigned long size = 0;
  const bool ok = EncodeRows(bitmap, quality, &out, &size, error, row.data());
  std::vector<uint8_t> data;
  if (ok) data.assign(out, out + size);
  std::free(out);
  if (!ok) throw Exception(std::string("JPEG encoding failed: ") + error.Message);
  return data;
}

void SaveBitmapToJPEGFile(const TBitmap &bitmap, const std::string &path, int quality) {
  const std::vector<uint8_t> data = EncodeJPEG(bitmap, quality);
  WriteWholeFile(path, data.data(), data.size());
}
