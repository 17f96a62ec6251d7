/*
 * Formats printf-style into a std::string, using a heap buffer only for text of 512 characters or
 * more.
 */
#include "platform/Format.h"

#include <cstdio>
#include <vector>

std::string FormatV(const char *fmt, va_list args) {
  char small[512];
  va_list copy;
  // vsnprintf uses up a va_list, so the first pass takes a copy and leaves args for the second.
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::vector<char> big(static_cast<size_t>(n) + 1);
  std::vsnprintf(big.data(), big.size(), fmt, args);
  return std::string(big.data(), static_cast<size_t>(n));
}

std::string Format(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string s = FormatV(fmt, args);
  va_end(args);
  return s;
}
