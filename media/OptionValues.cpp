/*
 * Converts option arguments to integers, reals and times, and grows avutil-allocated arrays with
 * zeroed new slots. The readers return nullopt unless the whole text is one valid value in range.
 * ValueOrRaise turns that into an Exception naming the expected type, the option and the text.
 */
#include "media/OptionValues.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "media/Stubs.h"
#include "platform/Format.h"

namespace {

// Takes one leading sign off text; true when it was "-".
bool TakeSign(std::string_view &text) {
  if (text.empty() || (text[0] != '+' && text[0] != '-')) return false;
  const bool negative = text[0] == '-';
  text.remove_prefix(1);
  return negative;
}

std::optional<int64_t> ReadInteger(const char *text, int64_t lowest, int64_t highest) {
  if (!text) return std::nullopt;
  std::string_view s(text);
  const bool negative = TakeSign(s);
  int base = 10;
  // "0x" counts only after the sign and with at least one digit following, so "-0x10" is -16. "0x"
  // alone stays in base 10 and fails at 'x'.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  uint64_t magnitude = 0;
  const char *end = s.data() + s.size();
  auto [stop, error] = std::from_chars(s.data(), end, magnitude, base);
  // The whole rest must be digits: "", "+", "12a" and "--5" are refused, since from_chars takes no
  // sign for an unsigned value.
  if (s.empty() || error != std::errc() || stop != end) return std::nullopt;
  if (negative) {
    // -(lowest + 1) + 1 is the magnitude of lowest, without overflow.
    if (magnitude > uint64_t(-(lowest + 1)) + 1) return std::nullopt;
    // Builds the negative as -(m-1)-1, so a magnitude of 2^63 becomes INT64_MIN without
    // overflowing int64.
    return magnitude == 0 ? 0 : -int64_t(magnitude - 1) - 1;
  }
  if (magnitude > uint64_t(highest)) return std::nullopt;
  return int64_t(magnitude);
}

template <class T> std::optional<T> ReadReal(const char *text) {
  if (!text) return std::nullopt;
  std::string_view s(text);
  // from_chars takes a minus sign but no plus sign.
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    // After the plus is dropped, "++1" and "+-1" are refused; a bare "+" leaves empty text, which
    // from_chars rejects.
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) return std::nullopt;
  }
  T value{};
  const char *end = s.data() + s.size();
  auto [stop, error] = std::from_chars(s.data(), end, value);
  // Out-of-range text gives an error from from_chars; isfinite also rejects "inf" and "nan", which
  // from_chars reads as values.
  if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

template <class T> T ValueOrRaise(std::optional<T> value, const char *what, const std::string &name, const char *text) {
  if (!value) throw Exception(Format("Expected %s for %s but found %s", what, name.c_str(), text ? text : ""));
  return *value;
}

} // namespace

int ParseInt(const std::string &name, const char *text) {
  return int(ValueOrRaise(ReadInteger(text, INT_MIN, INT_MAX), "integer", name, text));
}

int64_t ParseInt64(const std::string &name, const char *text) {
  return ValueOrRaise(ReadInteger(text, INT64_MIN, INT64_MAX), "int64", name, text);
}

float ParseFloat(const std::string &name, const char *text) {
  return ValueOrRaise(ReadReal<float>(text), "float", name, text);
}

double ParseDouble(const std::string &name, const char *text) {
  return ValueOrRaise(ReadReal<double>(text), "double", name, text);
}

int64_t ParseTime(const std::string &name, const char *text, bool isDuration) {
  int64_t micro = 0;
  // av_parse_time yields microseconds; isDuration selects the duration form over the date form,
  // and the same flag picks the word used in the message.
  if (!text || av::util.av_parse_time(&micro, text, isDuration) < 0)
    throw Exception(Format("Invalid %s specification for %s: %s", isDuration ? "duration" : "date", name.c_str(),
                           text ? text : ""));
  return micro;
}

void CheckArrayGrowth(size_t elemSize, size_t newCount) {
  if (elemSize == 0) throw std::invalid_argument("array element size 0");
  // Keeps newCount * elemSize below INT_MAX: with 8-byte elements, any count from 268435455 upward
  // raises.
  if (newCount >= size_t(INT_MAX) / elemSize) throw Exception("Array too big.");
}

void *GrowArray(void *array, size_t elemSize, int &count, int newCount) {
  // The size check runs even when no growth follows.
  if (newCount > 0) CheckArrayGrowth(elemSize, size_t(newCount));
  // Never shrinks: a count already at or above newCount returns the same array unchanged.
  if (newCount <= 0 || count >= newCount) return array;
  void *grown = av::util.av_realloc(array, size_t(newCount) * elemSize);
  if (!grown) throw Exception("Could not alloc buffer.");
  // Zeroes from the old end onward, with a negative count taken as 0. Growing 4-byte elements from
  // 2 to 5 clears bytes 8 to 19.
  const size_t kept = size_t(count > 0 ? count : 0) * elemSize;
  std::memset(static_cast<char *>(grown) + kept, 0, size_t(newCount) * elemSize - kept);
  count = newCount;
  return grown;
}
