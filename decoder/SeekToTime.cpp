/*
 * Seeks a decoder by trying up to three seek modes in turn, then decodes forward until the current
 * picture reaches the target.
 */
#include "decoder/SeekToTime.h"

#include "decoder/FFDecode.h"

bool SeekToTime(TFFDecoder &decoder, int64_t target) {
  bool sought = false;
  for (int flags : {0, AVSEEK_FLAG_BACKWARD, AVSEEK_FLAG_ANY})
    if ((sought = decoder.Seek(flags, target))) break;
  if (!sought) return false;
  do {
    if (!decoder.Decode()) return false;
  } while (target > 0 && decoder.CurrentPTS() < target);
  return true;
}
