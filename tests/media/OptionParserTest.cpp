/*
 * Tests the option parser. SplitOptionText turns one text into tokens, and FindOption and
 * LocateOption look names up. ParseOption and ParseOptionList store typed values into owner
 * variables, per-file context fields or per-stream lists, or call handlers, with a catch-all entry
 * for unknown names. TOwner supplies a table whose entries point into its own members and into a
 * TFileContext; the fixture builds that table from its Owner and parses into its Context. Further
 * tests cover strict and lenient failure, conversion errors, finding the log level argument, and
 * the table checks made before parsing.
 */
#include "media/OptionParser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "media/OptionValues.h"
#include "tests/media/OptionTestSupport.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Pairs of (specifier, value), for comparing per-stream lists.
template <class T> std::vector<std::pair<std::string, T>> Pairs(const TSpecOptions<T> &list) {
  // Keeps only the specifier and value, so lists can be compared with ElementsAre.
  std::vector<std::pair<std::string, T>> pairs;
  for (const auto &o : list) pairs.emplace_back(o.Specifier, o.Value);
  return pairs;
}

std::vector<std::string> TokenTexts(const TOptionTokens &tokens) {
  std::vector<std::string> texts;
  // Takes only the first Count tokens, leaving out the closing empty entry.
  for (int i = 0; i < tokens.Count(); ++i) texts.push_back(tokens.Tokens()[i]);
  return texts;
}

// The per-file option context, as an engine keeps one.
struct TFileContext {
  std::string Format;                  // f: string
  int AudioDisabled = 0;               // an: Boolean
  int64_t SizeLimit = 0;               // fs: 64-bit
  int64_t StartTime = 0;               // ss: time
  TSpecOptions<std::string> Sizes;     // s
  TSpecOptions<int> ForceFps;          // force_fps: Boolean per stream
  TSpecOptions<int> TopFieldFirst;     // top: integer per stream
  TSpecOptions<int64_t> Frames;        // frames: 64-bit per stream
  TSpecOptions<int64_t> Offsets;       // offsets: time per stream
  TSpecOptions<float> Volumes;         // rmvol: float per stream
  TSpecOptions<double> Quality;        // q: double per stream
};

// The table's owner: engine-wide values and handlers, as the engine has.
class TOwner {
public:
  int Overwrite = 0;         // y: Boolean
  int LoopOutput = -1;       // loop_output: integer
  int64_t MaxBytes = 0;      // max_bytes: 64-bit
  int64_t Recording = 0;     // t: time
  float Volume = 1;          // vol: float
  double Threshold = 10;     // dts_delta_threshold: double
  std::string PassLogPrefix; // passlogfile: string
  // One "name(arg)" entry per handler call, with "null" for a missing argument, so tests can check
  // which handlers ran and what they received.
  std::vector<std::string> Calls;

  // Accepts only "cfr". Otherwise it leaves its own message in LastOptionError, and the parser
  // appends its line to that message.
  int VSync(const std::string &name, const char *arg) {
    Record(name, arg);
    if (std::string(arg) == "cfr") return 0;
    LastOptionError() = "The value for \"vsync\" is not a method";
    return -22;
  }
  // A context-form handler that parses again as "frames:v", so the value lands in the context's
  // Frames with the specifier "v".
  int VFrames(TFileContext *context, const std::string &name, const char *arg) {
    Record(name, arg);
    return ParseOption(context, "frames:v", arg, Table());
  }
  int VStats(const std::string &name, const char *arg) {
    Record(name, arg);
    return 0;
  }
  int Silent(const std::string &name, const char *arg) {
    Record(name, arg);
    return -5; // fails without a message of its own
  }
  int Default(const std::string &name, const char *arg) {
    Record(name, arg);
    return 0;
  }

  // The entries hold addresses of this object's members and bind this, so a table is usable only
  // while its TOwner lives. The {nullptr} entry closes the table for every lookup.
  std::vector<TOptionDef> Table() {
    return {
        {"y", ofBool, OptionValue(&Overwrite), "overwrite output files"},
        {"loop_output", 0x85, OptionValue(&LoopOutput), "deprecated, use -loop"},
        {"max_bytes", ofHasArg | ofInt64, OptionValue(&MaxBytes), "", "bytes"},
        {"t", ofHasArg | ofTime, OptionValue(&Recording), "", "duration"},
        {"vol", ofHasArg | ofFloat | ofAudio, OptionValue(&Volume), "", "volume"},
        {"dts_delta_threshold", ofHasArg | ofDouble, OptionValue(&Threshold), "", "threshold"},
        {"passlogfile", ofHasArg | ofString, OptionValue(&PassLogPrefix), "", "prefix"},
        {"f", 0x4009, OptionField(&TFileContext::Format), "force format", "fmt"},
        {"an", ofBool | ofOffset | ofAudio, OptionField(&TFileContext::AudioDisabled), "disable audio"},
        {"fs", 0x4401, OptionField(&TFileContext::SizeLimit), "", "limit_size"},
        {"ss", 0x14001, OptionField(&TFileContext::StartTime), "", "time_off"},
        {"s", 0x8019, OptionField(&TFileContext::Sizes), "", "size"},
        {"force_fps", ofBool | ofPerStream, OptionField(&TFileContext::ForceFps)},
        {"top", ofHasArg | ofInt | ofPerStream, OptionField(&TFileContext::TopFieldFirst)},
        {"frames", 0x8401, OptionField(&TFileContext::Frames), "", "number"},
        {"offsets", ofHasArg | ofTime | ofPerStream, OptionField(&TFileContext::Offsets)},
        {"rmvol", ofHasArg | ofFloat | ofPerStream, OptionField(&TFileContext::Volumes)},
        {"q", 0x28005, OptionField(&TFileContext::Quality), "", "q"},
        {"vsync", 0x5, OptionMethod(this, &TOwner::VSync), "video sync method"},
        {"vframes", 0x2011, OptionMethod(this, &TOwner::VFrames), "", "number"},
        {"vstats", 0x14, OptionMethod(this, &TOwner::VStats)},
        {"report", 0x0, OptionMethod(this, &TOwner::Silent)},
        {"default", 0x35, OptionMethod(this, &TOwner::Default), "generic catch all option"},
        {nullptr},
        {"hidden", ofBool, OptionValue(&Overwrite)}, // after the end: never found
    };
  }

private:
  void Record(const std::string &name, const char *arg) { Calls.push_back(name + "(" + (arg ? arg : "null") + ")"); }
};

class OptionParser : public TOptionTest {
protected:
  // Splits the text as SplitOptionText does and parses every token into the fixture's Context;
  // strict is the default.
  int Parse(const std::string &text, bool strict = true) {
    TOptionTokens tokens = SplitOptionText(text);
    return ParseOptionList(&Context, tokens.Count(), tokens.Tokens(), strict, Table);
  }
  // The table without its catch-all entry.
  std::vector<TOptionDef> WithoutDefault() {
    std::vector<TOptionDef> table = Owner.Table();
    std::erase_if(table, [](const TOptionDef &po) { return po.Name && std::string(po.Name) == "default"; });
    return table;
  }

  TOwner Owner;
  TFileContext Context;
  // Initialised after Owner, which is declared first, so the entries point into an owner that is
  // already constructed.
  std::vector<TOptionDef> Table = Owner.Table();
};

} // namespace

TEST(SplitOptionText, SplitsAtBlanksOutsideQuotes) {
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
    bool quoteOpen = false;
  };
  // Each case lists the expected tokens and whether a quote was left open at the end. An open
  // quote is reported through QuoteOpen, not as a failure.
  const Case cases[] = {
      {"", {}},
      {" \t  ", {}},
      {"-vf \"crop=100:100\" -y", {"-vf", "crop=100:100", "-y"}},
      {"  lead\ttab  trail  ", {"lead", "tab", "trail"}},
      {"a\"b c\"d", {"ab cd"}},
      {"-x \"\" -y", {"-x", "", "-y"}},
      {R"(a\"b)", {"a\"b"}},             // one backslash: a literal quote
      {R"(a\\"b c" d)", {"a\\b c", "d"}}, // two: one backslash, quoting switches
      {R"(a\\\"b)", {"a\\\"b"}},          // three: one backslash and a literal quote
      {R"(a\\b c\)", {"a\\\\b", "c\\"}},  // backslashes before anything else stay
      {R"("a""b" c)", {"ab", "c"}},       // a doubled quote inside the text only switches
      {R"(x "abc"")", {"x", "abc\""}},    // ... but at the end of the text is one quote
      {"\"open quote never closed", {"open quote never closed"}, true},
      {"-a \"b\" -c \"d", {"-a", "b", "-c", "d"}, true},
      {"-s 320x240\n-f rawrgb\r\n-y", {"-s", "320x240", "-f", "rawrgb", "-y"}}, // line ends separate
      {"-metadata \"two\nlines\"", {"-metadata", "two\nlines"}},
      {"-metadata title=\"Grüße an alle\"", {"-metadata", "title=Grüße an alle"}},
      {std::string("-a b\0-c", 7), {"-a", "b"}}, // the text ends at a zero byte
  };
  for (const Case &c : cases) {
    const TOptionTokens tokens = SplitOptionText(c.text);
    EXPECT_EQ(TokenTexts(tokens), c.tokens) << c.text;
    EXPECT_EQ(tokens.QuoteOpen(), c.quoteOpen) << c.text;
    // One more entry, an empty text, follows the tokens.
    ASSERT_EQ(tokens.TokenCount(), int(c.tokens.size()) + 1) << c.text;
    EXPECT_STREQ(tokens.Tokens().back(), "") << c.text;
    // ByteCount counts each token plus one terminating byte: 7 for "-x", "" and "-y" (3 + 1 + 3).
    size_t bytes = 0;
    for (const std::string &t : c.tokens) bytes += t.size() + 1;
    EXPECT_EQ(tokens.ByteCount(), bytes) << c.text;
  }
}

// Moving must keep the token storage in place, so pointers taken before the move still point at
// the same text.
TEST(SplitOptionText, TokensStayValidWhenMoved) {
  TOptionTokens tokens = SplitOptionText("-s 320x240 -f rawrgb");
  const char *first = tokens.Tokens()[0];
  TOptionTokens moved = std::move(tokens);
  EXPECT_EQ(moved.Tokens()[0], first);
  EXPECT_THAT(TokenTexts(moved), ElementsAre("-s", "320x240", "-f", "rawrgb"));
}

TEST(FindOption, MatchesTheNameUpToItsColon) {
  TOwner owner;
  const std::vector<TOptionDef> table = owner.Table();
  // Only the text before the first colon is compared, so "s:v" finds "s". The name must match
  // whole, so "qq" does not find "q".
  ASSERT_NE(FindOption(table, "s:v"), nullptr);
  EXPECT_STREQ(FindOption(table, "s:v")->Name, "s");
  EXPECT_STREQ(FindOption(table, "q")->Name, "q");
  EXPECT_EQ(FindOption(table, "qq"), nullptr);
  EXPECT_EQ(FindOption(table, ""), nullptr);
  EXPECT_EQ(FindOption(table, "hidden"), nullptr); // beyond the closing entry
}

TEST_F(OptionParser, StoresEveryKindWhereItsEntryPoints) {
  // "0x100000000" is read as 2^32, and "1:00.5" is 60.5 s, stored as 60500000 µs. "-ss 12.5" is
  // stored as 12500000 and "-offsets:s 2" as 2000000. "-noforce_fps:a" stores 0, and the negative
  // "-7" after -fs is taken as a value, not an option.
  ASSERT_EQ(Parse("-y -loop_output 3 -max_bytes 0x100000000 -t 1:00.5 -vol 0.25 -dts_delta_threshold 2.5 "
                  "-passlogfile \"my log\" -f rawrgb -an -fs -7 -ss 12.5 -s:v 320x240 -s 640x480 "
                  "-force_fps:v -noforce_fps:a -top:v:0 1 -frames:a 7 -offsets:s 2 -rmvol 1.5 -q:v 3"),
            0)
      << LastOptionError();
  EXPECT_EQ(Owner.Overwrite, 1);
  EXPECT_EQ(Owner.LoopOutput, 3);
  EXPECT_EQ(Owner.MaxBytes, int64_t(1) << 32);
  EXPECT_EQ(Owner.Recording, 60500000);
  EXPECT_EQ(Owner.Volume, 0.25f);
  EXPECT_EQ(Owner.Threshold, 2.5);
  EXPECT_EQ(Owner.PassLogPrefix, "my log");
  EXPECT_EQ(Context.Format, "rawrgb");
  EXPECT_EQ(Context.AudioDisabled, 1);
  EXPECT_EQ(Context.SizeLimit, -7);
  EXPECT_EQ(Context.StartTime, 12500000);
  // Per-stream values collect in order, each with the text after the first
  // colon of the name as written.
  EXPECT_THAT(Pairs(Context.Sizes), ElementsAre(std::pair<std::string, std::string>{"v", "320x240"},
                                                std::pair<std::string, std::string>{"", "640x480"}));
  EXPECT_THAT(Pairs(Context.ForceFps), ElementsAre(std::pair<std::string, int>{"v", 1}, std::pair<std::string, int>{"a", 0}));
  EXPECT_THAT(Pairs(Context.TopFieldFirst), ElementsAre(std::pair<std::string, int>{"v:0", 1}));
  EXPECT_THAT(Pairs(Context.Frames), ElementsAre(std::pair<std::string, int64_t>{"a", 7}));
  EXPECT_THAT(Pairs(Context.Offsets), ElementsAre(std::pair<std::string, int64_t>{"s", 2000000}));
  EXPECT_THAT(Pairs(Context.Volumes), ElementsAre(std::pair<std::string, float>{"", 1.5f}));
  EXPECT_THAT(Pairs(Context.Quality), ElementsAre(std::pair<std::string, double>{"v", 3.0}));
  // Stored values go straight to their targets, so no handler runs.
  EXPECT_THAT(Owner.Calls, IsEmpty());
  EXPECT_THAT(TLogCapture::Errors(), IsEmpty());
}

TEST_F(OptionParser, LaterPlainValuesOverrideEarlierOnes) {
  // A plain field keeps only the last value given; only per-stream lists collect.
  ASSERT_EQ(Parse("-ss 5 -f avi -ss 7 -f mp4"), 0);
  EXPECT_EQ(Context.StartTime, 7000000);
  EXPECT_EQ(Context.Format, "mp4");
}

TEST_F(OptionParser, NoPrefixTurnsOnlyBooleanOptionsOff) {
  struct Case {
    const char *name;
    int result;
    int overwrite, audioDisabled;
    const char *error;
  };
  for (const Case c : {
           Case{"an", 0, 0, 1, ""},
           Case{"noan", 0, 0, 0, ""},
           Case{"y", 0, 1, 0, ""},
           Case{"noy", 0, 0, 0, ""},
           // Not Boolean, or no such option: unknown at once, the catch-all
           // is not asked.
           Case{"noloop_output", -22, 0, 0, "Unrecognized option \"noloop_output\""},
           Case{"nobody", -22, 0, 0, "Unrecognized option \"nobody\""},
       }) {
    // Reset for each case, since every ParseOption call writes the same targets.
    Owner.Overwrite = 0;
    Context.AudioDisabled = 0;
    TLogCapture::Clear();
    EXPECT_EQ(ParseOption(&Context, c.name, "1", Table), c.result) << c.name;
    EXPECT_EQ(Owner.Overwrite, c.overwrite) << c.name;
    EXPECT_EQ(Context.AudioDisabled, c.audioDisabled) << c.name;
    if (*c.error) {
      EXPECT_EQ(LastOptionError(), c.error);
      EXPECT_THAT(TLogCapture::Errors(), ElementsAre(std::string(c.error) + "\n"));
    }
  }
  // The catch-all "default" was never called, even for the names it could have taken.
  EXPECT_THAT(Owner.Calls, IsEmpty());
}

TEST_F(OptionParser, UnknownNamesGoToTheCatchAllEntry) {
  // The catch-all handler gets the whole unknown name, specifier included, together with its
  // argument, and parsing goes on to -y.
  ASSERT_EQ(Parse("-b:v 800k -y"), 0);
  EXPECT_THAT(Owner.Calls, ElementsAre("b:v(800k)"));
  EXPECT_EQ(Owner.Overwrite, 1);

  // Without one they are refused, whatever the strictness.
  Table = WithoutDefault();
  EXPECT_EQ(ParseOption(&Context, "b:v", "800k", Table), -22);
  EXPECT_EQ(LastOptionError(), "Unrecognized option \"b:v\"");
  const std::vector<TCapturedLine> lines = TLogCapture::Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Object, nullptr);
  EXPECT_EQ(lines[0].Level, AV_LOG_ERROR);
  EXPECT_EQ(lines[0].Text, "Unrecognized option \"b:v\"\n");
}

TEST_F(OptionParser, ArgumentsAreCheckedAndTheClosingEntryServesAsOne) {
  // A missing argument is refused with -22 before any target is written or handler called, for
  // stored values and handlers alike.
  EXPECT_EQ(ParseOption(&Context, "f", nullptr, Table), -22);
  EXPECT_EQ(LastOptionError(), "Missing argument for option \"f\"");
  EXPECT_THAT(TLogCapture::Errors(), ElementsAre("Missing argument for option \"f\"\n"));
  EXPECT_EQ(ParseOption(&Context, "vsync", nullptr, Table), -22);
  EXPECT_EQ(LastOptionError(), "Missing argument for option \"vsync\"");
  EXPECT_THAT(Owner.Calls, IsEmpty());

  // A final option that takes an argument gets the empty closing entry.
  ASSERT_EQ(Parse("-s 320x240 -s"), 0) << LastOptionError();
  // The last -s therefore stores an empty value with an empty specifier.
  EXPECT_THAT(Pairs(Context.Sizes), ElementsAre(std::pair<std::string, std::string>{"", "320x240"},
                                                std::pair<std::string, std::string>{"", ""}));
  // Consumed counts: 1 with an argument, 0 without.
  EXPECT_EQ(ParseOption(&Context, "f", "avi", Table), 1);
  // A Boolean option ignores the argument it is given and consumes nothing.
  EXPECT_EQ(ParseOption(&Context, "y", "avi", Table), 0);
}

TEST_F(OptionParser, HandlersGetTheirFormAndTheirFailuresAreReported) {
  // Context form redirecting to another option; a handler without argument
  // bit sees no argument and consumes nothing.
  ASSERT_EQ(Parse("-vframes 25 -vstats -vsync cfr"), 0) << LastOptionError();
  // vstats has no argument bit, so its handler sees null and the next token, "-vsync", is read as
  // an option.
  EXPECT_THAT(Owner.Calls, ElementsAre("vframes(25)", "vstats(null)", "vsync(cfr)"));
  EXPECT_THAT(Pairs(Context.Frames), ElementsAre(std::pair<std::string, int64_t>{"v", 25}));

  // A failing handler's own message stays first.
  TLogCapture::Clear();
  EXPECT_EQ(ParseOption(&Context, "vsync", "often", Table), -22);
  // The handler's message and the parser's line are joined by CR LF; only the parser's line goes
  // to the log.
  EXPECT_EQ(LastOptionError(), "The value for \"vsync\" is not a method\r\n"
                               "Failed to set value \"often\" for option \"vsync\"");
  EXPECT_THAT(TLogCapture::Errors(), ElementsAre("Failed to set value \"often\" for option \"vsync\"\n"));

  // Without one, the parser's line is the whole text; the result is the
  // handler's.
  LastOptionError() = "left over from before";
  // The stale text is replaced, the value in the message is empty although "x" was passed, and -5
  // comes back unchanged.
  EXPECT_EQ(ParseOption(&Context, "report", "x", Table), -5);
  EXPECT_EQ(LastOptionError(), "Failed to set value \"\" for option \"report\"");
}

TEST_F(OptionParser, ConversionFailuresRaiseAndLeaveNoEntryBehind) {
  struct Case {
    const char *text, *error;
  };
  // Conversion errors throw Exception whether or not parsing is strict, and the message names the
  // option as written, specifier included.
  for (const Case c : {
           Case{"-loop_output many", "Expected integer for loop_output but found many"},
           Case{"-top:v 1.5", "Expected integer for top:v but found 1.5"},
           Case{"-frames:v lots", "Expected int64 for frames:v but found lots"},
           Case{"-vol loud", "Expected float for vol but found loud"},
           Case{"-q:v high", "Expected double for q:v but found high"},
           Case{"-ss soon", "Invalid duration specification for ss: soon"},
           Case{"-s:v 1x1 -offsets:a later", "Invalid duration specification for offsets:a: later"},
       }) {
    try {
      Parse(c.text, false); // raises whatever the strictness
      ADD_FAILURE() << c.text << " did not raise";
    } catch (const Exception &e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
  // A failed conversion appends nothing to its list; Sizes holds only the "1x1" parsed before
  // "-offsets:a" failed.
  EXPECT_THAT(Context.TopFieldFirst, IsEmpty());
  EXPECT_THAT(Context.Frames, IsEmpty());
  EXPECT_THAT(Context.Quality, IsEmpty());
  EXPECT_THAT(Context.Offsets, IsEmpty());
  EXPECT_EQ(Context.Sizes.size(), 1u);
}

TEST_F(OptionParser, StrictStopsAtTheFirstFailureLenientGoesOn) {
  struct Case {
    const char *text;
    int strictResult;
    const char *strictError;
    std::vector<std::string> lenientLog;
  };
  const std::string ignore = "Invalid option found while parsing options, ignore\n";
  // Strict parsing returns the first failure's code with its text and logs exactly one error. A
  // token that is not an option gives -1, and the message names the token unless it is empty.
  const Case cases[] = {
      {"-f avi stray -y", -1, "Failed to parse options on stray", {ignore}},
      {"-f avi \"\" -y", -1, "Failed to parse options", {ignore}},
      {"-f avi - -y", -1, "Failed to parse options on -", {ignore}},
      // The unknown option's argument is a stray token once the option failed.
      {"-f avi -zzz 1 -y", -22, "Unrecognized option \"zzz\"", {"Unrecognized option \"zzz\"\n", ignore}},
      {"-f avi -vsync often -y",
       -22,
       "The value for \"vsync\" is not a method\r\nFailed to set value \"often\" for option \"vsync\"",
       {"Failed to set value \"often\" for option \"vsync\"\n", ignore}},
  };
  for (const Case &c : cases) {
    // Each case starts without the catch-all, so "-zzz" is refused rather than handed to Default.
    Table = WithoutDefault();
    Owner.Overwrite = 0;
    Context.Format.clear();
    TLogCapture::Clear();
    EXPECT_EQ(Parse(c.text, true), c.strictResult) << c.text;
    EXPECT_EQ(LastOptionError(), c.strictError) << c.text;
    EXPECT_EQ(Context.Format, "avi") << "values before the failure stay: " << c.text;
    EXPECT_EQ(Owner.Overwrite, 0) << "nothing after it is applied: " << c.text;
    EXPECT_EQ(TLogCapture::Errors().size(), 1u) << c.text;

    TLogCapture::Clear();
    // Lenient parsing logs what the case lists, still applies -y and returns 0.
    EXPECT_EQ(Parse(c.text, false), 0) << c.text;
    EXPECT_EQ(Owner.Overwrite, 1) << "lenient parsing goes on: " << c.text;
    EXPECT_EQ(TLogCapture::Errors(), c.lenientLog) << c.text;
  }
}

TEST_F(OptionParser, FindsTheLogLevelArgumentSteppingOverArguments) {
  struct Case {
    const char *text;
    const char *level; // nullptr: none
  };
  // The first "-loglevel" wins over any "-v". Tokens are walked as the parser would walk them: it
  // steps over the argument of every option that takes one, treats unknown options as taking one,
  // and skips tokens that are not options.
  for (const Case c : {
           Case{"", nullptr},
           Case{"-f avi -y", nullptr},
           Case{"-loglevel debug", "debug"},
           Case{"-v 40 -loglevel info", "info"}, // "loglevel" is looked for first
           Case{"-y -v 16", "16"},
           Case{"-f -loglevel -v 24", "24"},       // "-loglevel" is the argument of -f
           Case{"-unknown -loglevel -v 32", "32"}, // unknown options are taken to have one
           Case{"-vstats -loglevel quiet", "quiet"},
           Case{"-noy -loglevel fatal", "fatal"},
           Case{"-loglevel", ""}, // the closing empty entry
           Case{"stray -v 8", "8"},
           // "no" + a name that is not Boolean is no option at all, so it
           // does not stand for "v".
           Case{"-nov 48", nullptr},
       }) {
    // loglevel and v are put first with null handlers; they are only looked up, never called.
    std::vector<TOptionDef> table = Owner.Table();
    table.insert(table.begin(), {TOptionDef{"loglevel", ofHasArg, OptionFunction(nullptr)},
                                 TOptionDef{"v", ofHasArg, OptionFunction(nullptr)}});
    const TOptionTokens tokens = SplitOptionText(c.text);
    // Answers a pointer into the tokens, or null when no level option is found.
    const char *level = FindLogLevelArgument(tokens.Count(), tokens.Tokens(), table);
    if (c.level)
      EXPECT_STREQ(level, c.level) << c.text;
    else
      EXPECT_EQ(level, nullptr) << c.text;
  }
}

TEST_F(OptionParser, LocateOptionAnswersTheTokenIndex) {
  // -f takes the first -y as its argument, the unknown -nofoo takes x, and frames:v matches frames
  // by the text before its colon.
  const TOptionTokens tokens = SplitOptionText("-s 320x240 -an -f -y -y -nofoo x -vstats -frames:v 3");
  auto locate = [&](const char *name) { return LocateOption(tokens.Count(), tokens.Tokens(), Table, name); };
  EXPECT_EQ(locate("s"), 0);
  EXPECT_EQ(locate("an"), 2);
  EXPECT_EQ(locate("f"), 3);
  EXPECT_EQ(locate("y"), 5); // the first -y is the argument of -f
  // An unknown option token is still found by its own name.
  EXPECT_EQ(locate("nofoo"), 6);
  EXPECT_EQ(locate("vstats"), 8);
  EXPECT_EQ(locate("frames"), 9);
  // Both are arguments of other options, never options themselves.
  EXPECT_EQ(locate("x"), -1);
  EXPECT_EQ(locate("320x240"), -1);
  // Only the first count tokens are looked at.
  EXPECT_EQ(LocateOption(5, tokens.Tokens(), Table, "y"), -1);
}

TEST_F(OptionParser, TargetsThatDoNotFitTheirFlagsAreTableFaults) {
  std::string text;
  int number = 0;
  // Each entry breaks one rule. The faults are a target of the wrong type, no kind flag, a plain
  // variable marked as a field, a field whose context has another type or is missing, and handlers
  // whose form does not match the ofContext flag.
  const std::vector<TOptionDef> table = {
      {"wrongtype", ofHasArg | ofInt, OptionValue(&text)},
      {"nokind", ofHasArg, OptionValue(&number)},
      {"notfield", ofHasArg | ofInt | ofOffset, OptionValue(&number)},
      {"field", ofHasArg | ofString | ofOffset, OptionField(&TFileContext::Format)},
      {"nocontext", ofHasArg | ofContext, OptionFunction([](const std::string &, const char *) { return 0; })},
      {"needscontext", ofHasArg | ofContext,
       OptionContextFunction<TFileContext>([](TFileContext *, const std::string &, const char *) { return 0; })},
  };
  // A table fault throws std::logic_error when the entry is used, instead of returning an error
  // code.
  EXPECT_THROW(ParseOption(&Context, "wrongtype", "1", table), std::logic_error);
  EXPECT_THROW(ParseOption(&Context, "nokind", "1", table), std::logic_error);
  EXPECT_THROW(ParseOption(&Context, "notfield", "1", table), std::logic_error);
  EXPECT_THROW(ParseOption(&Owner, "field", "x", table), std::logic_error); // a context of another type
  EXPECT_THROW(ParseOption({}, "field", "x", table), std::logic_error);
  EXPECT_THROW(ParseOption(&Context, "nocontext", "x", table), std::logic_error);
  EXPECT_THROW(ParseOption(&Owner, "needscontext", "x", table), std::logic_error);
  // The matching calls succeed and consume their argument, while the failed ones left text and
  // number untouched.
  EXPECT_EQ(ParseOption(&Context, "field", "x", table), 1);
  EXPECT_EQ(ParseOption(&Context, "needscontext", "x", table), 1);
  EXPECT_EQ(Context.Format, "x");
  EXPECT_EQ(text, "");
  EXPECT_EQ(number, 0);
}

TEST_F(OptionParser, CheckOptionTableFindsFaultsBeforeParsing) {
  // The whole table is checked up to its closing entry, and field targets require a context of the
  // right type.
  EXPECT_NO_THROW(CheckOptionTable(Table, &Context));
  // Field targets need the context they belong to.
  EXPECT_THROW(CheckOptionTable(Table, {}), std::logic_error);

  auto faultOf = [this](std::vector<TOptionDef> table) -> std::string {
    try {
      CheckOptionTable(table, &Context);
    } catch (const std::logic_error &e) {
      return e.what();
    }
    return "";
  };
  int number = 0;
  std::vector<TOptionDef> table = Table;
  // A second "y" after the first shows that a duplicate is found anywhere in the table.
  table.insert(table.begin() + 3, TOptionDef{"y", ofBool, OptionValue(&number)});
  EXPECT_EQ(faultOf(table), "Option \"y\": its name is in the table twice");
  table = Table;
  // Quality is a list of double, so a float per-stream entry pointing at it does not fit.
  table.insert(table.begin() + 3, TOptionDef{"fps", ofHasArg | ofFloat | ofPerStream, OptionField(&TFileContext::Quality)});
  EXPECT_EQ(faultOf(table), "Option \"fps\": its target does not fit its flags");
  table = Table;
  // Added after the closing entry, so the check never reaches it.
  table.push_back({"late", ofHasArg, OptionMethod(&Owner, &TOwner::VFrames)});
  EXPECT_EQ(faultOf(table), "") << "entries after the closing one are not looked at";
  // VFrames takes the context, but "early" lacks the ofContext flag.
  table.insert(table.begin(), TOptionDef{"early", ofHasArg, OptionMethod(&Owner, &TOwner::VFrames)});
  EXPECT_EQ(faultOf(table), "Option \"early\": its handler does not fit its flags");
}
