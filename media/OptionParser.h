#pragma once
// Splitting option text into tokens and applying tokens to an option table.
//
// Parse failures are reported three ways at once: a negative result, the
// shared text LastOptionError(), and a line at the library error level.
// Number and time conversions raise Exception (OptionValues.h); those leave
// ParseOption and ParseOptionList unhandled. A target that does not fit its
// entry's flags raises std::logic_error: a fault of the table, not the text.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "media/OptionDef.h"

// The tokens of one option text. They lie one after another, each ending in
// a zero byte, in a buffer owned by this object; after the last token comes
// one more entry, an empty text, that serves as the argument slot of a final
// option taking one. Moving keeps the token pointers valid.
class TOptionTokens {
public:
  TOptionTokens() = default;
  TOptionTokens(TOptionTokens &&) = default;
  TOptionTokens &operator=(TOptionTokens &&) = default;
  TOptionTokens(const TOptionTokens &) = delete;
  TOptionTokens &operator=(const TOptionTokens &) = delete;

  // Every entry, the closing empty one included (TokenCount of them).
  std::span<const char *const> Tokens() const { return FTokens; }
  int TokenCount() const { return int(FTokens.size()); }
  // The tokens to parse: all but the closing empty entry.
  int Count() const { return TokenCount() - 1; }
  // The bytes written into the buffer, zero terminators included.
  size_t ByteCount() const { return FBuffer.size(); }
  // True when the text ended inside double quotes: its last token then holds
  // everything after the opening quote.
  bool QuoteOpen() const { return FQuoteOpen; }

private:
  friend TOptionTokens SplitOptionText(std::string_view text);
  std::vector<char> FBuffer;
  std::vector<const char *> FTokens;
  bool FQuoteOpen = false;
};

// Splits text (8-bit, up to its first zero byte, if any) at spaces, tabs and
// line ends outside double quotes. Quotes are removed and switch quoting; a backslash
// run before a quote is halved, and an odd run makes the quote literal;
// inside quotes, a doubled quote that ends the text gives one literal quote.
TOptionTokens SplitOptionText(std::string_view text);

// The entry whose name equals name up to its first ":" (or its end), or
// nullptr.
const TOptionDef *FindOption(TOptionTable table, std::string_view name);

// Applies one option (name without the dash, as written, with any ":" and
// stream specifier; arg nullptr when there is none). The result is the count
// of tokens consumed beyond the option (1 with ofHasArg, else 0), or a
// negative code. Unknown names go to the table's "default" entry, except
// "no" + a name that is not a Boolean option.
int ParseOption(TOptionContext context, const std::string &name, const char *arg, TOptionTable table);

// Applies the first count tokens. Tokens that begin with "-" are options and
// take tokens[i + 1] as argument slot, which may be the closing empty entry
// of TOptionTokens. Strict: the first failure ends the parse with its
// negative result (-1 for a token that is not an option). Lenient: failures
// are logged and skipped, and the result is 0.
int ParseOptionList(TOptionContext context, int count, std::span<const char *const> tokens, bool strict,
                    TOptionTable table);

// The index of the token among the first count that names option name, or
// -1. The arguments of options that take one (and of unknown options) are
// stepped over, so an argument that looks like an option is not taken.
int LocateOption(int count, std::span<const char *const> tokens, TOptionTable table, std::string_view name);

// Raises std::logic_error naming the first entry of table whose target does
// not fit its flags (a value of another type or place than its kind says, a
// handler of the other form, a field outside context) or whose name comes
// twice. ParseOption makes the same checks on the entry it applies; this
// finds a fault before any option text meets it.
void CheckOptionTable(TOptionTable table, TOptionContext context);

// The argument of the first "loglevel" option, else of the first "v"
// option; nullptr when there is none.
const char *FindLogLevelArgument(int count, std::span<const char *const> tokens, TOptionTable table);
