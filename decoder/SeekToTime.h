#pragma once
#include <cstdint>

class TFFDecoder;

// Moves to the picture at a time as the window's slider does: a seek with
// no flags, else backwards, else to any frame; then decoding until the
// picture's time reaches the target (one picture when the target is 0 or
// less). False when no seek worked or decoding failed on the way; the
// decoder's LastErrorText tells why.
bool SeekToTime(TFFDecoder &decoder, int64_t target);
