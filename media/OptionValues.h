#pragma once
// Conversions of option arguments to values, and growing the arrays that
// collect them. Every failure raises Exception with its fixed text.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/Exception.h"

// Whole-text numbers: an optional sign, then decimal digits or "0x" and
// hexadecimal digits; the value must fit the type. Anything else raises
// "Expected integer for %s but found %s" (name, text), "Expected int64 ...".
int ParseInt(const std::string &name, const char *text);
int64_t ParseInt64(const std::string &name, const char *text);
// Whole-text decimal reals with "." as the separator whatever the locale
// (an optional sign, digits, fraction, exponent); the value must be finite
// in the type. Otherwise "Expected float for %s but found %s", "Expected
// double ...".
float ParseFloat(const std::string &name, const char *text);
double ParseDouble(const std::string &name, const char *text);

// A duration ("12.5", "1:02:03.5", "-3") or, when not isDuration, a date
// ("now", "2012-01-02 03:04:05" ...) in microseconds, read by the library.
// Raises "Invalid duration specification for %s: %s" or "Invalid date ...".
int64_t ParseTime(const std::string &name, const char *text, bool isDuration);

// Raises "Array too big." when an array of newCount elements of elemSize
// bytes would reach 2147483647 bytes.
void CheckArrayGrowth(size_t elemSize, size_t newCount);

// Grows an array allocated by the library (av_malloc family) to newCount
// zero-filled elements when count is smaller, and sets count; otherwise
// returns it unchanged. Raises "Array too big." (above) or "Could not alloc
// buffer." (the old array is then still valid and still the caller's).
void *GrowArray(void *array, size_t elemSize, int &count, int newCount);
template <class T> T *GrowArray(T *array, int &count, int newCount) {
  static_assert(std::is_trivially_copyable_v<T>, "GrowArray moves bytes");
  return static_cast<T *>(GrowArray(static_cast<void *>(array), sizeof(T), count, newCount));
}

// Appends a value-initialised element under the same limits as GrowArray
// and returns it.
template <class T> T &AppendElement(std::vector<T> &list) {
  CheckArrayGrowth(sizeof(T), list.size() + 1);
  try {
    return list.emplace_back();
  } catch (const std::bad_alloc &) {
    throw Exception("Could not alloc buffer.");
  }
}
