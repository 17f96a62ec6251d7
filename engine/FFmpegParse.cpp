// Applying option text and preset text (key=value lines, given as text or
// in a preset file) to an engine.
#include <filesystem>
#include <string_view>

#include "engine/FFmpeg.h"
#include "media/MyUtils.h"
#include "media/OptionError.h"
#include "media/OptionFile.h"
#include "media/OptionParser.h"
#include "platform/Format.h"

namespace {

// Every byte at or below the space character counts as blank, control characters included; the
// unsigned cast keeps bytes above 127 from being taken as blank.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

void ReplaceAll(std::string &text, std::string_view what, std::string_view with) {
  // The search resumes after the inserted text, so a replacement that contains what it replaced is
  // not matched again.
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
    text.replace(at, what.size(), with);
}

// The trimmed lines of text that carry something: neither empty nor a "#"
// comment. CR LF, CR and LF all end a line.
std::vector<std::string> PresetLines(std::string text) {
  // CR LF goes first so that it becomes one line break; only the lone CRs left after that are
  // turned into LF.
  ReplaceAll(text, "\r\n", "\n");
  ReplaceAll(text, "\r", "\n");
  std::vector<std::string> lines;
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = Trim(rest.substr(0, end));
    // A last line with no break after it takes the rest of the text and empties it, which ends the
    // loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // The comment test runs on the trimmed line, so an indented "#" line is a comment too.
    if (!line.empty() && line.front() != '#') lines.emplace_back(line);
  }
  return lines;
}

// Splits a line at its first "="; false when the key or the value is empty.
bool SplitPresetLine(const std::string &line, std::string &key, std::string &value) {
  // Only the first "=" splits: "b=v=1" gives key "b" and value "v=1", while "vcodec" gives an
  // empty value and false. Blanks around the "=" stay in key and value.
  const size_t eq = line.find('=');
  key = line.substr(0, eq);
  value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
  return !key.empty() && !value.empty();
}

std::string Lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

bool IsCodecShortcut(const std::string &key) {
  return key == "acodec" || key == "vcodec" || key == "scodec" || key == "dcodec";
}

} // namespace

void TCustomFFmpeg::ParseOptions(const std::string &text) {
  // Empty text is a no-op and is not logged.
  if (text.empty()) return;
  LogReport(this, llInfo, "ParseOptions: " + text);
  const TOptionTokens tokens = SplitOptionText(text);
  if (tokens.QuoteOpen()) {
    LastOptionError() = "Unclosed double quote in option text: " + text;
    if (FStrictParsing) FatalError(LastOptionError());
    // Outside strict mode an open quote is only logged, and parsing goes on with the tokens split
    // so far.
    LogReport(this, llError, LastOptionError());
  }
  // The log level first, so that the whole parse logs at the level asked for.
  if (const char *level = FindLogLevelArgument(tokens.Count(), tokens.Tokens(), FOptionTable))
    OptLogLevel("loglevel", level);
  // A negative result counts only in strict mode; otherwise the failed options are left to the
  // parser's own handling.
  const int r = ParseOptionList(&FFileOptions, tokens.Count(), tokens.Tokens(), FStrictParsing, FOptionTable);
  if (FStrictParsing && r < 0)
    FatalError(LastOptionError().empty() ? ErrorText("Failed to parse options", r) : LastOptionError());
}

void TCustomFFmpeg::ParsePresets(const std::string &text) {
  if (text.empty()) return;
  LogReport(this, llInfo, "ParsePresets: " + text);
  std::string normalised(Trim(text));
  // "<CRLF>" stands for a line break, so several preset lines can be given on one line of text.
  ReplaceAll(normalised, "<CRLF>", "\n");
  for (const std::string &line : PresetLines(normalised)) {
    std::string key, value;
    if (!SplitPresetLine(line, key, value)) {
      LastOptionError() = Format("Invalid syntax: \"%s\"", line.c_str());
      if (FStrictParsing) FatalError(LastOptionError());
      LogReport(this, llError, LastOptionError());
    }
    // Cleared so that the fatal error carries only the messages ApplyPreset records for this line.
    LastOptionError().clear();
    if (ApplyPreset(&FFileOptions, "", line, key, value) < 0 && FStrictParsing) FatalError(LastOptionError());
  }
}

int TCustomFFmpeg::ApplyPreset(TFileOptions *context, const std::string &prefix, const std::string &line,
                               const std::string &key, const std::string &value) {
  // The lowered key is used only to recognise the codec shortcuts; every other key reaches the
  // default options in its own case.
  const std::string lower = Lower(key);
  const int r = IsCodecShortcut(lower) ? OptCodec(context, lower, value.c_str())
                                       : SetDefaultOption(FHolders, key, value.c_str());
  if (r < 0) {
    const std::string message = prefix + Format("Invalid option or argument: \"%s\", parsed as \"%s\" = \"%s\"",
                                                line.c_str(), key.c_str(), value.c_str());
    LogReport(this, llError, message);
    std::string &shared = LastOptionError();
    // Messages of several failures build up, one after another, separated by CR LF.
    shared = shared.empty() ? message : shared + "\r\n" + message;
  }
  return r;
}

int TCustomFFmpeg::OptPresetFile(TFileOptions *context, const std::string &, const char *arg) {
  const std::string fileName = arg;
  std::error_code ignored;
  // The error code of the existence test is ignored, so an unreadable path is reported as not
  // found.
  if (!std::filesystem::exists(fileName, ignored))
    return Refuse(Format("Preset file \"%s\" not found", fileName.c_str()));
  ff::MemoryPtr<uint8_t> buffer;
  size_t size = 0;
  if (const int r = ReadFile(fileName, buffer, size); r < 0)
    return Refuse(ErrorText(Format("Preset file \"%s\"", fileName.c_str()), r));
  // The buffer ends with a zero byte of its own.
  const std::string text(reinterpret_cast<const char *>(buffer.get()), size - 1);
  // Unlike preset text, a line without key or value refuses the whole file in any mode, and a
  // failed option stops the file only in strict mode.
  for (const std::string &line : PresetLines(text)) {
    std::string key, value;
    if (!SplitPresetLine(line, key, value))
      return Refuse(Format("%s: Invalid syntax: \"%s\"", fileName.c_str(), line.c_str()));
    const int r = ApplyPreset(context, fileName + ": ", line, key, value);
    if (r < 0 && FStrictParsing) return r;
  }
  return 0;
}
