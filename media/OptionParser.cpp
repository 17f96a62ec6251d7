/*
 * Splits option text into tokens and applies them to a TOptionDef table. ParseOptionList hands
 * each "-name" token, with the next token as its argument slot, to ParseOption. ParseOption picks
 * the entry by exact name, by "no" plus a Boolean name, or by the "default" entry. It checks the
 * entry's target against its flags, then either converts and stores the argument or calls the
 * entry's handler. LocateOption and FindLogLevelArgument only scan tokens without applying them.
 * CheckOptionTable runs the same target checks over a whole table before any text is parsed.
 */
#include "media/OptionParser.h"

#include <algorithm>
#include <stdexcept>

#include "media/MyUtils.h"
#include "media/OptionError.h"
#include "media/OptionValues.h"
#include "platform/Format.h"

namespace {

// What an entry stores, by its flags.
enum class TValueKind { None, String, Bool, Int, Int64, Time, Float, Double };

// Precedence when several kind bits are set: string, Boolean, integer,
// 64-bit integer, time, float, double.
TValueKind KindOf(int flags) {
  if (flags & ofString) return TValueKind::String;
  if (flags & ofBool) return TValueKind::Bool;
  if (flags & ofInt) return TValueKind::Int;
  if (flags & ofInt64) return TValueKind::Int64;
  if (flags & ofTime) return TValueKind::Time;
  if (flags & ofFloat) return TValueKind::Float;
  if (flags & ofDouble) return TValueKind::Double;
  return TValueKind::None;
}

// Every kind but Boolean converts an argument.
bool KindNeedsArgument(int flags) {
  const TValueKind kind = KindOf(flags);
  // A Boolean takes its value from the name itself: 1 plainly, 0 through the "no" prefix.
  return kind != TValueKind::None && kind != TValueKind::Bool;
}

template <class T> const std::type_info &TargetType(bool perStream) {
  return perStream ? typeid(TSpecOptions<T>) : typeid(T);
}

// The C++ type of the target of a kind (see TSpecOption).
const std::type_info &TargetTypeOf(TValueKind kind, bool perStream) {
  switch (kind) {
  case TValueKind::String:
    return TargetType<std::string>(perStream);
  case TValueKind::Bool:
  case TValueKind::Int:
    return TargetType<int>(perStream);
  case TValueKind::Int64:
  case TValueKind::Time:
    return TargetType<int64_t>(perStream);
  case TValueKind::Float:
    return TargetType<float>(perStream);
  default:
    return TargetType<double>(perStream);
  }
}

int Unrecognized(const std::string &name) {
  ReportUnrecognizedOption(name);
  return -22;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// "-" followed by at least one character.
bool IsOptionToken(const char *token) { return token && token[0] == '-' && token[1] != '\0'; }

[[noreturn]] void ThrowTableFault(const TOptionDef &po, const char *what) {
  throw std::logic_error(Format("Option \"%s\": %s", po.Name, what));
}

// Checks the entry's target against its flags. The address of the value for
// entries of a kind; nullptr for handlers and entries without target.
void *CheckedTarget(const TOptionDef &po, TOptionContext context) {
  const TOptionTarget &target = po.Target;
  const TValueKind kind = KindOf(po.Flags);
  if (kind == TValueKind::None) {
    if (target.Kind() == TOptionTarget::TKind::Handler) {
      // A handler's form, with or without context, must agree with ofContext, because RunHandler
      // chooses which context to pass by that flag alone.
      if (target.HandlerTakesContext() != bool(po.Flags & ofContext))
        ThrowTableFault(po, "its handler does not fit its flags");
    } else if (target.Kind() != TOptionTarget::TKind::None) {
      ThrowTableFault(po, "its value has no kind in its flags");
    }
    return nullptr;
  }
  const bool perStream = po.Flags & ofPerStream;
  // Per-stream and ofOffset values live as fields inside the context; all other values are
  // absolute addresses.
  const auto expected = perStream || (po.Flags & ofOffset) ? TOptionTarget::TKind::Field : TOptionTarget::TKind::Address;
  if (target.Kind() != expected || *target.ValueType() != TargetTypeOf(kind, perStream))
    ThrowTableFault(po, "its target does not fit its flags");
  // Resolves a field against the context given; nullptr means the context is not of the type the
  // field belongs to.
  void *address = target.ValueAddress(context);
  if (!address) ThrowTableFault(po, "no option context of its type was given");
  return address;
}

template <class T> void StoreValue(void *address, bool perStream, const std::string &name, T value) {
  if (!perStream) {
    *static_cast<T *>(address) = std::move(value);
    return;
  }
  // The specifier is everything after the first ':'. "b:v" stores specifier "v"; plain "b" stores
  // "", which MatchStreamSpecifier treats as every stream.
  const size_t colon = name.find(':');
  TSpecOption<T> entry{colon == std::string::npos ? std::string() : name.substr(colon + 1), std::move(value)};
  // AppendElement yields the new last element, and the finished entry is moved into it.
  AppendElement(*static_cast<TSpecOptions<T> *>(address)) = std::move(entry);
}

// Converts and stores by the entry's kind into address (from CheckedTarget).
// The value is converted before anything is appended, so a conversion that
// raises leaves no half-made per-stream entry behind.
void StoreByKind(const TOptionDef &po, void *address, const std::string &name, const char *arg, int boolValue) {
  const bool perStream = po.Flags & ofPerStream;
  switch (KindOf(po.Flags)) {
  case TValueKind::String:
    StoreValue<std::string>(address, perStream, name, arg);
    break;
  case TValueKind::Bool:
    StoreValue<int>(address, perStream, name, boolValue);
    break;
  case TValueKind::Int:
    StoreValue<int>(address, perStream, name, ParseInt(name, arg));
    break;
  case TValueKind::Int64:
    StoreValue<int64_t>(address, perStream, name, ParseInt64(name, arg));
    break;
  case TValueKind::Time:
    StoreValue<int64_t>(address, perStream, name, ParseTime(name, arg, true));
    break;
  case TValueKind::Float:
    StoreValue<float>(address, perStream, name, ParseFloat(name, arg));
    break;
  case TValueKind::Double:
    StoreValue<double>(address, perStream, name, ParseDouble(name, arg));
    break;
  case TValueKind::None:
    break;
  }
}

int RunHandler(const TOptionDef &po, TOptionContext context, const std::string &name, const char *arg) {
  const TOptionTarget &target = po.Target;
  // Entries without a target do nothing here and still count as applied.
  if (target.Kind() != TOptionTarget::TKind::Handler) return 0;
  const bool withContext = po.Flags & ofContext;
  std::string &shared = LastOptionError();
  // Cleared so a message left afterwards can only come from this handler.
  shared.clear();
  const int r = target.Handler()(withContext ? context : TOptionContext(), name, arg);
  if (r < 0) {
    // The handler's own message, if any, stays first.
    const std::string line = Format("Failed to set value \"%s\" for option \"%s\"", arg ? arg : "", name.c_str());
    // Joined with "\r\n" so the handler's own text stays first, followed by the generic line.
    shared = shared.empty() ? line : shared + "\r\n" + line;
    LogOptionError(nullptr, line);
  }
  return r;
}

} // namespace

TOptionTokens SplitOptionText(std::string_view text) {
  // Cuts the text at its first zero byte, if any.
  text = text.substr(0, text.find('\0'));
  TOptionTokens result;
  std::vector<char> &out = result.FBuffer;
  // Token starts are kept as offsets because out may reallocate while tokens are added; pointers
  // are only taken once out is complete.
  std::vector<size_t> starts;
  const size_t n = text.size();
  size_t pos = 0;
  for (;;) {
    while (pos < n && IsBlank(text[pos])) ++pos;
    if (pos >= n) break;
    starts.push_back(out.size());
    bool inQuotes = false;
    for (;;) {
      bool copy = true;
      size_t slashes = 0;
      // Counts a backslash run so it can be halved when a quote follows. "a\\b" keeps both
      // backslashes because no quote follows.
      while (pos < n && text[pos] == '\\') {
        ++slashes;
        ++pos;
      }
      if (pos < n && text[pos] == '"') {
        if (slashes % 2 == 0) {
          // Inside quotes, a doubled quote that ends the text stands for one
          // literal quote; any other unescaped quote only switches quoting.
          if (inQuotes && text.substr(pos + 1) == "\"")
            ++pos;
          else
            copy = false;
          inQuotes = !inQuotes;
        }
        // Only a run before a quote is halved. \\" gives one backslash and toggles quoting; \"
        // gives no backslash and a literal quote.
        slashes /= 2;
      }
      out.insert(out.end(), slashes, '\\');
      if (pos >= n) {
        result.FQuoteOpen = inQuotes;
        break;
      }
      // The blank is left unconsumed here; the outer loop skips it before the next token.
      if (!inQuotes && IsBlank(text[pos])) break;
      // A quote that only switched quoting has copy false and is dropped.
      if (copy) out.push_back(text[pos]);
      ++pos;
    }
    out.push_back('\0');
  }
  // The closing empty entry points at static storage, so it stays valid whatever happens to the
  // buffer.
  static const char kEmpty[] = "";
  result.FTokens.reserve(starts.size() + 1);
  for (size_t start : starts) result.FTokens.push_back(out.data() + start);
  result.FTokens.push_back(kEmpty);
  return result;
}

const TOptionDef *FindOption(TOptionTable table, std::string_view name) {
  // Lookup ignores the specifier, so "b:v" finds the entry "b".
  name = name.substr(0, name.find(':'));
  for (const TOptionDef &po : table) {
    // A null name marks the end of the table, even before the span ends.
    if (!po.Name) break;
    if (name == po.Name) return &po;
  }
  return nullptr;
}

int ParseOption(TOptionContext context, const std::string &name, const char *arg, TOptionTable table) {
  const TOptionDef *po = FindOption(table, name);
  int boolValue = 1;
  // The "no" form is tried only when the full name is not itself an entry. "nofoo" unsets the
  // Boolean "foo"; for a non-Boolean "foo", or with no "foo", it is reported and never reaches
  // "default".
  if (!po && name.starts_with("no")) {
    po = FindOption(table, std::string_view(name).substr(2));
    if (!po || !(po->Flags & ofBool)) return Unrecognized(name);
    boolValue = 0;
  }
  // Any other unknown name is handed to the table's "default" entry when one exists.
  if (!po) po = FindOption(table, "default");
  if (!po) return Unrecognized(name);
  const bool takesArg = po->Flags & ofHasArg;
  // A kind that converts its argument needs one even where the entry lacks
  // ofHasArg (the caller then hands it one directly).
  if ((takesArg || KindNeedsArgument(po->Flags)) && !arg) {
    ReportOptionError(Format("Missing argument for option \"%s\"", name.c_str()));
    return -22;
  }
  // CheckedTarget raises for a misfit entry before anything is stored or called.
  if (void *address = CheckedTarget(*po, context)) {
    StoreByKind(*po, address, name, arg, boolValue);
  } else if (const int r = RunHandler(*po, context, name, takesArg ? arg : nullptr); r < 0) {
    return r;
  }
  // Returning 1 makes ParseOptionList step over the argument token as well.
  return takesArg ? 1 : 0;
}

int ParseOptionList(TOptionContext context, int count, std::span<const char *const> tokens, bool strict,
                    TOptionTable table) {
  const int size = int(tokens.size());
  // A count larger than the span is capped. Argument slots, however, are taken up to the span's
  // end, not up to count.
  count = std::min(count, size);
  for (int i = 0; i < count;) {
    // A null token is treated as empty text, which is not an option.
    const char *token = tokens[i] ? tokens[i] : "";
    if (IsOptionToken(token)) {
      LastOptionError().clear();
      // For the tokens of "-y" ("-y" and the closing ""), count is 1, size is 2, and the argument
      // slot is "".
      const int r = ParseOption(context, token + 1, i + 1 < size ? tokens[i + 1] : nullptr, table);
      if (r < 0) {
        if (!strict) {
          // Only the option token is skipped. Its argument then comes up as a token of its own, is
          // logged as an invalid option, and is skipped too.
          ++i; // already logged
          continue;
        }
        // When neither the option nor a handler left a message, the text is built from the code,
        // so LastOptionError() is never empty on a strict failure.
        if (LastOptionError().empty()) LastOptionError() = ErrorText("Failed to parse options", r);
        return r;
      }
      // Steps over the option and the argument it consumed: 2 tokens for an ofHasArg entry, else
      // 1.
      i += r + 1;
    } else if (strict) {
      ReportOptionError(*token ? std::string("Failed to parse options on ") + token : "Failed to parse options");
      return -1;
    } else {
      LogOptionError(nullptr, "Invalid option found while parsing options, ignore");
      ++i;
    }
  }
  return 0;
}

int LocateOption(int count, std::span<const char *const> tokens, TOptionTable table, std::string_view name) {
  count = std::min(count, int(tokens.size()));
  for (int i = 0; i < count; ++i) {
    // Non-option tokens, including skipped arguments, are passed over one by one.
    if (!IsOptionToken(tokens[i])) continue;
    const std::string_view option(tokens[i] + 1);
    const TOptionDef *po = FindOption(table, option);
    // "no" + name stands for a Boolean option only, as in ParseOption.
    if (!po && option.starts_with("no")) {
      po = FindOption(table, option.substr(2));
      if (po && !(po->Flags & ofBool)) po = nullptr;
    }
    // A known option is compared by its entry name, so "nofoo" counts as "foo" and "v:0" as "v".
    // An unknown one is compared as written.
    if (po ? name == po->Name : option == name) return i;
    // Together with the loop's own step, this jumps over an argument. With "-i", "-v", "-v", "32"
    // and "i" taking one, the first "-v" is i's argument and the match is index 2.
    if (!po || (po->Flags & ofHasArg)) ++i;
  }
  return -1;
}

const char *FindLogLevelArgument(int count, std::span<const char *const> tokens, TOptionTable table) {
  int i = LocateOption(count, tokens, table, "loglevel");
  if (i < 0) i = LocateOption(count, tokens, table, "v");
  // The argument may be the closing empty entry; it is bounded by the span's size, not by count.
  return i >= 0 && i + 1 < int(tokens.size()) ? tokens[i + 1] : nullptr;
}

void CheckOptionTable(TOptionTable table, TOptionContext context) {
  for (const TOptionDef &po : table) {
    if (!po.Name) break;
    // FindOption returns the first entry with a name, so a later duplicate has a different
    // address.
    if (FindOption(table, po.Name) != &po) ThrowTableFault(po, "its name is in the table twice");
    // Used only for its checks; the address returned is not needed here.
    CheckedTarget(po, context);
  }
}
