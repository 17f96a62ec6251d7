#pragma once
// Sums and differences of 64-bit times held at the ends of the range rather
// than wrapped: option text may give starts and lengths of billions of
// seconds, and damaged media times near either end.
#include <cstdint>

inline int64_t SaturatedSum(int64_t a, int64_t b) {
  int64_t sum;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
  return sum;
}

inline int64_t SaturatedDifference(int64_t a, int64_t b) {
  int64_t difference;
  if (__builtin_sub_overflow(a, b, &difference)) return b < 0 ? INT64_MAX : INT64_MIN;
  return difference;
}
