/*
 * Checks how option texts become values: whole-text parsers for 32- and 64-bit integers and reals,
 * time and date parsing through the media library, and zero-filled array growth with its size
 * limit. Failures are compared by exception text, which RaisedText captures. ExpectParsed checks
 * each text either for its value or for the "Expected <what> for n but found <text>" message.
 * Tests that call into the media libraries load them first.
 */
#include "media/OptionValues.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ctime>

#include "tests/media/OptionTestSupport.h"

namespace {

// The exception text of call(), or "" when it returned.
template <class F> std::string RaisedText(F call) {
  // Only Exception is caught, so any other throw escapes and fails the test.
  try {
    call();
  } catch (const Exception &e) {
    return e.what();
  }
  return "";
}

// parse("n", text) gives value when ok, else raises the failure text of
// what ("integer", "int64" ...).
template <class T> void ExpectParsed(T (*parse)(const std::string &, const char *), const char *what, const char *text,
                                     bool ok, T value) {
  // The option name is always "n", which is why it appears inside the expected message.
  if (ok)
    EXPECT_EQ(parse("n", text), value) << text;
  else
    EXPECT_EQ(RaisedText([&] { parse("n", text); }), std::string("Expected ") + what + " for n but found " + text);
}

} // namespace

TEST(OptionValues, IntegersConvertWholeTextsWithinTheirType) {
  struct Case {
    const char *text;
    int64_t value; // for both parsers when it fits 32 bits
    bool int32, int64;
  };
  // Every case is run through both parsers. A leading sign and a 0x prefix are accepted, but
  // spaces, a trailing letter, a unit such as "k", a bare sign or a bare "0x" fail. The limits are
  // exact, so INT64_MIN parses and one beyond it does not.
  for (const Case c : {
           Case{"0", 0, true, true},
           Case{"42", 42, true, true},
           Case{"+42", 42, true, true},
           Case{"-42", -42, true, true},
           Case{"007", 7, true, true}, // a leading zero is no octal prefix
           Case{"0x1F", 31, true, true},
           Case{"-0x10", -16, true, true},
           Case{"2147483647", INT_MAX, true, true},
           Case{"-2147483648", INT_MIN, true, true},
           Case{"2147483648", 2147483648LL, false, true},
           Case{"-2147483649", -2147483649LL, false, true},
           Case{"9223372036854775807", INT64_MAX, false, true},
           Case{"-9223372036854775808", INT64_MIN, false, true},
           Case{"9223372036854775808", 0, false, false},
           Case{"-9223372036854775809", 0, false, false},
           Case{"", 0, false, false},
           Case{"-", 0, false, false},
           Case{"0x", 0, false, false},
           Case{"12a", 0, false, false},
           Case{" 12", 0, false, false},
           Case{"12 ", 0, false, false},
           Case{"1.5", 0, false, false},
           Case{"--1", 0, false, false},
           Case{"+-1", 0, false, false},
           Case{"800k", 0, false, false},
       }) {
    // int(c.value) is only compared when the case fits 32 bits, so narrowing the larger values
    // does no harm.
    ExpectParsed(ParseInt, "integer", c.text, c.int32, int(c.value));
    ExpectParsed(ParseInt64, "int64", c.text, c.int64, c.value);
  }
}

TEST(OptionValues, RealsConvertWholeFiniteTexts) {
  struct Case {
    const char *text;
    double value;
    bool ok32, ok64;
  };
  // A leading or trailing dot and an exponent are accepted. "1e39" exceeds float's range but fits
  // double, and inf and nan are rejected even though both types can hold them.
  for (const Case c : {
           Case{"0", 0, true, true},
           Case{"2.5", 2.5, true, true},
           Case{"+2.5", 2.5, true, true},
           Case{"-0.125", -0.125, true, true},
           Case{".5", 0.5, true, true},
           Case{"3.", 3, true, true},
           Case{"1e3", 1000, true, true},
           Case{"12", 12, true, true},
           Case{"1e39", 1e39, false, true}, // beyond float, within double
           Case{"1e400", 0, false, false},
           Case{"inf", 0, false, false},
           Case{"nan", 0, false, false},
           Case{"2,5", 0, false, false},
           Case{"", 0, false, false},
           Case{"1.5x", 0, false, false},
           Case{"+-1", 0, false, false},
           Case{" 1", 0, false, false},
       }) {
    // float(c.value) is only compared when ok32 holds, so the overflowed 1e39 is never checked.
    ExpectParsed(ParseFloat, "float", c.text, c.ok32, float(c.value));
    ExpectParsed(ParseDouble, "double", c.text, c.ok64, c.value);
  }
}

TEST(OptionValues, TimesAreReadByTheLibrary) {
  LoadMediaLibraries();
  struct Case {
    const char *text;
    int64_t micro;
  };
  for (const Case c : {
           // Durations come back in microseconds: "1:02:03.5" is 3600 + 120 + 3.5 = 3723.5 s, or
           // 3723500000, and "02:03" is minutes and seconds, 123 s.
           Case{"0", 0},
           Case{"12.5", 12500000},
           Case{"-3", -3000000},
           Case{"1:02:03.5", 3723500000},
           Case{"02:03", 123000000},
           Case{"500ms", 500000},
           Case{"250us", 250},
           Case{"0.000001", 1},
       })
    EXPECT_EQ(ParseTime("t", c.text, true), c.micro) << c.text;
  // Dates with "Z" are read as UTC and returned in microseconds since the epoch, so the seconds
  // are multiplied by 1000000.
  EXPECT_EQ(ParseTime("timestamp", "2012-01-02 03:04:05Z", false), int64_t(1325473445) * 1000000);
  // The ".25" fraction adds 250000 microseconds to the same second.
  EXPECT_EQ(ParseTime("timestamp", "2012-01-02T03:04:05.25Z", false), int64_t(1325473445) * 1000000 + 250000);
  // "now" must fall between the time read just before the call and 5 seconds after it.
  const int64_t before = int64_t(std::time(nullptr)) * 1000000;
  const int64_t now = ParseTime("timestamp", "now", false);
  EXPECT_GE(now, before);
  EXPECT_LE(now, before + 5000000);

  struct Bad {
    const char *text;
    bool isDuration;
    const char *error;
  };
  // The isDuration flag decides whether the message says duration or date; each message names the
  // option and repeats the text.
  for (const Bad c : {
           Bad{"soon", true, "Invalid duration specification for t: soon"},
           Bad{"", true, "Invalid duration specification for t: "},
           Bad{"1:2:3:4", true, "Invalid duration specification for t: 1:2:3:4"},
           Bad{"12.5x", true, "Invalid duration specification for t: 12.5x"},
           Bad{"yesterday", false, "Invalid date specification for t: yesterday"},
           Bad{"2012-13-45 99:00:00", false, "Invalid date specification for t: 2012-13-45 99:00:00"},
       })
    EXPECT_EQ(RaisedText([&] { ParseTime("t", c.text, c.isDuration); }), c.error) << c.text;
}

TEST(GrowArray, GrowsZeroFilledAndKeepsWhatWasThere) {
  LoadMediaLibraries();
  int count = 0;
  // With a null array and a count of 0, three zeroed elements are allocated and the count is
  // updated through the reference.
  int64_t *array = GrowArray<int64_t>(nullptr, count, 3);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(count, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(array[i], 0);
  array[0] = 10, array[2] = 12;
  // The result may be a new address; old elements are kept and the new tail is zeroed.
  array = GrowArray(array, count, 6);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(array[0], 10);
  EXPECT_EQ(array[2], 12);
  for (int i = 3; i < 6; ++i) EXPECT_EQ(array[i], 0);
  // Asking for fewer leaves it as it is.
  EXPECT_EQ(GrowArray(array, count, 2), array);
  EXPECT_EQ(count, 6);
  av::util.av_free(array);
}

TEST(GrowArray, RefusesTooBigArraysAndFailedAllocations) {
  LoadMediaLibraries();
  int count = 2;
  auto *array = static_cast<uint32_t *>(av::util.av_mallocz(2 * sizeof(uint32_t)));
  array[1] = 7;
  // The limit is on bytes: 2147483647 div the element size.
  EXPECT_EQ(RaisedText([&] { GrowArray(array, count, INT_MAX / 4); }), "Array too big.");
  // The untyped overload takes the element size as an explicit argument, here 1024.
  EXPECT_EQ(RaisedText([&] { GrowArray(static_cast<void *>(array), 1024, count, INT_MAX / 1024); }), "Array too big.");
  EXPECT_EQ(RaisedText([] { CheckArrayGrowth(40, INT_MAX / 40); }), "Array too big.");
  EXPECT_EQ(RaisedText([] { CheckArrayGrowth(40, INT_MAX / 40 - 1); }), "");
  // A refused growth leaves the count untouched.
  EXPECT_EQ(count, 2);

  av::util.av_max_alloc(64);
  // 1000 four-byte elements is 4000 bytes, well over the 64-byte cap, so the allocation fails.
  EXPECT_EQ(RaisedText([&] { GrowArray(array, count, 1000); }), "Could not alloc buffer.");
  av::util.av_max_alloc(INT_MAX);
  // The old array is still the caller's and still whole.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(array[1], 7u);
  av::util.av_free(array);
}
