/*
 * Tests the text helpers used in messages and displays: error descriptions for library, system and
 * socket codes on the input and output side, clock and seconds texts from microseconds or
 * time-base ticks, size units, time zone texts, type names, file name conversion for the
 * libraries, SplitAt and FileSizeOnDisk. Most tests run a table of cases and print the input when
 * a case fails.
 */
#include "media/MyUtils.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "media/FFmpegHeaders.h"
#include "tests/support/TestSupport.h"

// A system code and its socket counterpart share a text, as -104 and -10054 do. The
// invalid-argument codes join both possible meanings with " / ". Unknown codes, including 0 and
// -58, fall back to "Error number N occurred".
TEST(ErrorText, DescribesLibraryAndSystemCodes) {
  struct Case {
    int code;
    const char *text;
  };
  for (const Case c : {
           Case{-2, "No such file or directory"},
           Case{-10054, "Connection reset by peer"},
           Case{-104, "Connection reset by peer"},
           Case{-22, "Invalid argument / Invalid data found when processing input"},
           Case{-10022, "Invalid argument / Invalid data found when processing input"},
           Case{AVERROR_INVALIDDATA, "Invalid data found when processing input"},
           Case{AVERROR_EOF, "End of file"},
           Case{AVERROR_OPTION_NOT_FOUND, "Option not found"},
           Case{AVERROR_DECODER_NOT_FOUND, "Decoder not found"},
           Case{AVERROR_EXIT, "Immediate exit requested"},
           Case{-28, "No space left on device"},
           Case{-131, "State not recoverable"},
           Case{-10035, "WSAEWOULDBLOCK"},
           Case{-11004, "WSANO_DATA"},
           Case{-99999, "Error number -99999 occurred"},
           Case{0, "Error number 0 occurred"},
           Case{-58, "Error number -58 occurred"},
       })
    EXPECT_EQ(ErrorDescription(c.code), c.text) << c.code;
  EXPECT_EQ(ErrorText("movie.avi", -2), "movie.avi: No such file or directory");
}

// Failures that are not reading an input (encoders, filters, muxers) never
// blame the input; every other description stays the table's.
TEST(ErrorText, OutputSideDescriptionsLeaveTheInputOut) {
  // On the output side the invalid-argument codes keep only "Invalid argument", while the input
  // side still gives both meanings.
  const std::pair<int, const char *> cases[] = {
      {-22, "Invalid argument"},
      {-10022, "Invalid argument"},
      {-1094995529, "Invalid data found when processing input"},
      {-12, "Not enough space / Out of memory"},
      {-34, "Math result not representable"},
      {-99999, "Error number -99999 occurred"},
  };
  for (const auto &[code, text] : cases) {
    EXPECT_EQ(OutputErrorDescription(code), text) << code;
    EXPECT_EQ(OutputErrorText("out.mkv", code), std::string("out.mkv: ") + text) << code;
  }
  EXPECT_EQ(ErrorText("in.avi", -22), "in.avi: Invalid argument / Invalid data found when processing input");
}

// Each pair holds a system code and its socket code; besides matching each other, neither may
// reach the fallback text.
TEST(ErrorText, PairsEverySocketCodeWithItsSystemCode) {
  const std::pair<int, int> pairs[] = {{-4, -10004},   {-13, -10013},  {-36, -10063}, {-40, -10062},
                                       {-88, -10038},  {-97, -10047},  {-110, -10060}, {-114, -10037},
                                       {-115, -10036}, {-122, -10069}};
  for (auto [sys, sock] : pairs) {
    EXPECT_EQ(ErrorDescription(sys), ErrorDescription(sock)) << sys;
    EXPECT_EQ(ErrorDescription(sys).find("Error number"), std::string::npos) << sys;
  }
}

TEST(ClockText, FormatsMicroseconds) {
  LoadMediaLibraries();
  EXPECT_EQ(ClockText(AV_NOPTS_VALUE), "N/A");
  EXPECT_EQ(ClockText(0), "00:00:00.000");
  // 3723004000 µs is 3723 s plus 4 ms, which is 1 h 2 min 3 s, giving "01:02:03.004"; hours are
  // not limited to two digits.
  EXPECT_EQ(ClockText(3723004000), "01:02:03.004");
  EXPECT_EQ(ClockText(1999), "00:00:00.001"); // cut, not rounded
  EXPECT_EQ(ClockText(int64_t(100) * 3600 * 1000000), "100:00:00.000");
  // A negative time (a damaged file's first frame) has its sign in front.
  const std::pair<int64_t, const char *> negative[] = {{-80000, "-00:00:00.080"},
                                                       {-3725123456, "-01:02:05.123"},
                                                       {-1999, "-00:00:00.001"},
                                                       {INT64_MIN + 1, "-2562047788:00:54.775"},
                                                       {INT64_MAX, "2562047788:00:54.775"}};
  // The sign goes before the magnitude's text: -3725123456 µs is 3725.123 s, or 1 h 2 min 5 s,
  // giving "-01:02:05.123".
  for (const auto &[micro, text] : negative) EXPECT_EQ(FormatTime(micro), text) << micro;
  // Ticks are converted through the time base: 90000 * 61 + 45000 ticks at 1/90000 are 61.5 s.
  EXPECT_EQ(ClockTextTB(AVRational{1, 90000}, 90000 * 61 + 45000), "00:01:01.500");
  EXPECT_EQ(ClockTextTB(AVRational{1, 90000}, AV_NOPTS_VALUE), "N/A");
}

TEST(SecondsText, FormatsSignedSeconds) {
  LoadMediaLibraries();
  EXPECT_EQ(SecondsTextTB(AVRational{1, 1000000}, -1500000), "-1.500000");
  EXPECT_EQ(SecondsTextTB(AVRational{1, 1000000}, 2000001), "2.000001");
  // Always six decimals: 1234 ticks at 1/1000 are 1.234 s, written "1.234000".
  EXPECT_EQ(SecondsTextTB(AVRational{1, 1000}, 1234), "1.234000");
  EXPECT_EQ(SecondsTextTB(AVRational{1, 1000000}, AV_NOPTS_VALUE), "");
  // Between -1 and 0 seconds the sign must not get lost.
  EXPECT_EQ(SecondsTextTB(AVRational{1, 1000000}, -20000), "-0.020000");
}

TEST(SizeText, ChoosesTheUnit) {
  struct Case {
    int64_t bytes;
    const char *text;
  };
  // Up to 1024 bytes stay in Byte. Above that the value is divided by 1024, with two decimals,
  // while it exceeds 1024 of a unit. So 1048576 is "1024.00 KB" and 1048577 is "1.00 MB". GB is
  // the largest unit, so 3 << 40 shows as 3072.00 GB.
  for (const Case c : {Case{0, "0 Byte"}, Case{-1, "-1 Byte"}, Case{1024, "1024 Byte"}, Case{1025, "1.00 KB"},
                       Case{1048576, "1024.00 KB"}, Case{1048577, "1.00 MB"}, Case{5 * 1048576 + 524288, "5.50 MB"},
                       Case{1073741825, "1.00 GB"}, Case{int64_t(3) << 40, "3072.00 GB"}})
    EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

TEST(TimeZoneText, FollowsTheStandardBias) {
  struct Case {
    const char *tz, *text;
    double dayOffset;
  };
  // The text has the same sign as the TZ string, so CET reads "UTC-01:00". LocalDayOffset gives
  // the part of a day that local time is ahead, here 1/24. Daylight rules change neither of them.
  for (const Case c : {Case{"UTC0", "UTC", 0.0}, Case{"CET-1CEST,M3.5.0,M10.5.0/3", "UTC-01:00", 1.0 / 24},
                       Case{"EST5EDT", "UTC+05:00", -5.0 / 24}, Case{"IST-5:30", "UTC-05:30", 5.5 / 24}}) {
    setenv("TZ", c.tz, 1);
    EXPECT_EQ(TimeZoneText(), c.text) << c.tz;
    EXPECT_DOUBLE_EQ(LocalDayOffset(), c.dayOffset) << c.tz;
  }
  setenv("TZ", "UTC0", 1);
  // Days are counted with the Unix epoch at 25569.0, so 1.5 days later is 25570.5; TZ is set to
  // UTC0 first so that local time equals UTC.
  EXPECT_DOUBLE_EQ(UnixToLocalDateTime(0), 25569.0);
  EXPECT_DOUBLE_EQ(UnixToLocalDateTime(86400 + 43200), 25570.5);
}

TEST(TypeNames, NameMediaAndPictureTypes) {
  const char *media[] = {"Video", "Audio", "Data", "Subtitle", "Attachment"};
  // Names follow the media type numbers 0 to 4; anything outside that range gives "Unknown".
  for (int i = 0; i < 5; ++i) EXPECT_EQ(MediaTypeName(i), media[i]);
  EXPECT_EQ(MediaTypeName(-1), "Unknown");
  EXPECT_EQ(MediaTypeName(5), "Unknown");
  EXPECT_EQ(PictureTypeName(AV_PICTURE_TYPE_I), "Intra");
  EXPECT_EQ(PictureTypeName(AV_PICTURE_TYPE_B), "Bi-dir predicted");
  EXPECT_EQ(PictureTypeName(7), "BI type");
  EXPECT_EQ(PictureTypeName(0), "Unknown");
  EXPECT_EQ(PictureTypeName(8), "Unknown");
}

TEST(LibraryName, PassesUtf8AndRefusesWhatTheLibrariesCannotTake) {
  // The optional is empty for a name the libraries cannot take: 2047 bytes pass, 2048 do not, and
  // neither does a name with a zero byte inside.
  EXPECT_EQ(ToLibraryName("/tmp/vidéo 東京.mp4"), "/tmp/vidéo 東京.mp4");
  EXPECT_EQ(ToLibraryName(std::string(2047, 'a')).value_or(""), std::string(2047, 'a'));
  EXPECT_FALSE(ToLibraryName(std::string(2048, 'a')));
  EXPECT_FALSE(ToLibraryName(std::string("a\0b", 3)));
  EXPECT_EQ(FromLibraryName("snö"), "snö");
  EXPECT_EQ(FromLibraryName(nullptr), "");
}

TEST(SplitAt, SplitsAtTheFirstDelimiter) {
  struct Case {
    const char *text, *delimiter;
    bool remove;
    const char *head, *rest;
  };
  // Without a delimiter the whole text is the head and, when removing, the rest becomes empty;
  // without remove the text is left unchanged.
  for (const Case c : {Case{"a:b:c", ":", true, "a", "b:c"}, Case{"a:b:c", ":", false, "a", "a:b:c"},
                       Case{"abc", ":", true, "abc", ""}, Case{"abc", ":", false, "abc", "abc"},
                       Case{"::x", "::", true, "", "x"}, Case{"", ":", true, "", ""}}) {
    // head starts as "old" to show that it is always overwritten.
    std::string text = c.text, head = "old";
    SplitAt(text, c.delimiter, c.remove, head);
    EXPECT_EQ(head, c.head) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
}

TEST(FileSizeOnDisk, SizesRegularFilesOnly) {
  TTempFolder dir;
  std::ofstream(dir / "f") << "12345";
  // Only regular files have a size; a missing path, a folder and a device all give -1.
  EXPECT_EQ(FileSizeOnDisk(dir / "f"), 5);
  EXPECT_EQ(FileSizeOnDisk(dir / "missing"), -1);
  EXPECT_EQ(FileSizeOnDisk(dir.Path()), -1);
  EXPECT_EQ(FileSizeOnDisk("/dev/null"), -1);
}
