#include "media/OptionParser.h"

#include <algorithm>
#include <stdexcept>

#include "media/MyUtils.h"
#include "media/OptionError.h"
#include "media/OptionValues.h"
#include "platform/Format.h"

namespace {

constexpr int kNumberKinds = ofInt | ofInt64 | ofTime | ofFloat | ofDouble;

// The kind StoreByKind picks converts the argument: every kind but Boolean.
bool KindNeedsArgument(int flags) { return (flags & ofString) || (!(flags & ofBool) && (flags & kNumberKinds)); }

int Unrecognized(const std::string &name) {
  ReportUnrecognizedOption(name);
  return -22;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// "-" followed by at least one character.
bool IsOptionToken(const char *token) { return token && token[0] == '-' && token[1] != '\0'; }

[[noreturn]] void ThrowTableFault(const TOptionDef &po, const char *what) {
  throw std::logic_error(Format("Option \"%s\": %s", po.Name, what));
}

// The value an entry stores into, checked against what its flags say it is.
void *ValueAddress(const TOptionDef &po, TOptionContext context, const std::type_info &type) {
  const bool inContext = po.Flags & (ofOffset | ofPerStream);
  const auto expected = inContext ? TOptionTarget::TKind::Field : TOptionTarget::TKind::Address;
  if (po.Target.Kind() != expected || *po.Target.ValueType() != type)
    ThrowTableFault(po, "its target does not fit its flags");
  void *address = po.Target.ValueAddress(context);
  if (!address) ThrowTableFault(po, "no option context of its type was given");
  return address;
}

template <class T> void StoreValue(const TOptionDef &po, TOptionContext context, const std::string &name, T value) {
  if (!(po.Flags & ofPerStream)) {
    *static_cast<T *>(ValueAddress(po, context, typeid(T))) = std::move(value);
    return;
  }
  auto &list = *static_cast<TSpecOptions<T> *>(ValueAddress(po, context, typeid(TSpecOptions<T>)));
  const size_t colon = name.find(':');
  TSpecOption<T> entry{colon == std::string::npos ? std::string() : name.substr(colon + 1), std::move(value)};
  AppendElement(list) = std::move(entry);
}

// Stores by the entry's kind, in this order of precedence: string, Boolean,
// integer, 64-bit integer, time, float, double. False for entries of none.
// The value is converted before anything is appended, so a conversion that
// raises leaves no half-made per-stream entry behind.
bool StoreByKind(const TOptionDef &po, TOptionContext context, const std::string &name, const char *arg,
                 int boolValue) {
  const int f = po.Flags;
  if (f & ofString)
    StoreValue<std::string>(po, context, name, arg);
  else if (f & ofBool)
    StoreValue<int>(po, context, name, boolValue);
  else if (f & ofInt)
    StoreValue<int>(po, context, name, ParseInt(name, arg));
  else if (f & ofInt64)
    StoreValue<int64_t>(po, context, name, ParseInt64(name, arg));
  else if (f & ofTime)
    StoreValue<int64_t>(po, context, name, ParseTime(name, arg, true));
  else if (f & ofFloat)
    StoreValue<float>(po, context, name, ParseFloat(name, arg));
  else if (f & ofDouble)
    StoreValue<double>(po, context, name, ParseDouble(name, arg));
  else
    return false;
  return true;
}

int RunHandler(const TOptionDef &po, TOptionContext context, const std::string &name, const char *arg) {
  const TOptionTarget &target = po.Target;
  if (target.Kind() != TOptionTarget::TKind::Handler) return 0;
  const bool withContext = po.Flags & ofContext;
  if (target.HandlerTakesContext() != withContext) ThrowTableFault(po, "its handler does not fit its flags");
  std::string &shared = LastOptionError();
  shared.clear();
  const int r = target.Handler()(withContext ? context : TOptionContext(), name, arg);
  if (r < 0) {
    // The handler's own message, if any, stays first.
    const std::string line = Format("Failed to set value \"%s\" for option \"%s\"", arg ? arg : "", name.c_str());
    shared = shared.empty() ? line : shared + "\r\n" + line;
    LogOptionError(nullptr, line);
  }
  return r;
}

} // namespace

TOptionTokens SplitOptionText(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  TOptionTokens result;
  std::vector<char> &out = result.FBuffer;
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
        slashes /= 2;
      }
      out.insert(out.end(), slashes, '\\');
      if (pos >= n || (!inQuotes && IsBlank(text[pos]))) break;
      if (copy) out.push_back(text[pos]);
      ++pos;
    }
    out.push_back('\0');
  }
  static const char kEmpty[] = "";
  result.FTokens.reserve(starts.size() + 1);
  for (size_t start : starts) result.FTokens.push_back(out.data() + start);
  result.FTokens.push_back(kEmpty);
  return result;
}

const TOptionDef *FindOption(TOptionTable table, std::string_view name) {
  name = name.substr(0, name.find(':'));
  for (const TOptionDef &po : table) {
    if (!po.Name) break;
    if (name == po.Name) return &po;
  }
  return nullptr;
}

int ParseOption(TOptionContext context, const std::string &name, const char *arg, TOptionTable table) {
  const TOptionDef *po = FindOption(table, name);
  int boolValue = 1;
  if (!po && name.starts_with("no")) {
    po = FindOption(table, std::string_view(name).substr(2));
    if (!po || !(po->Flags & ofBool)) return Unrecognized(name);
    boolValue = 0;
  }
  if (!po) po = FindOption(table, "default");
  if (!po) return Unrecognized(name);
  const bool takesArg = po->Flags & ofHasArg;
  // A kind that converts its argument needs one even where the entry lacks
  // ofHasArg (the caller then hands it one directly).
  if ((takesArg || KindNeedsArgument(po->Flags)) && !arg) {
    ReportOptionError(Format("Missing argument for option \"%s\"", name.c_str()));
    return -22;
  }
  if (!StoreByKind(*po, context, name, arg, boolValue)) {
    const int r = RunHandler(*po, context, name, takesArg ? arg : nullptr);
    if (r < 0) return r;
  }
  return takesArg ? 1 : 0;
}

int ParseOptionList(TOptionContext context, int count, std::span<const char *const> tokens, bool strict,
                    TOptionTable table) {
  const int size = int(tokens.size());
  count = std::min(count, size);
  for (int i = 0; i < count;) {
    const char *token = tokens[i] ? tokens[i] : "";
    if (IsOptionToken(token)) {
      LastOptionError().clear();
      const int r = ParseOption(context, token + 1, i + 1 < size ? tokens[i + 1] : nullptr, table);
      if (r < 0) {
        if (!strict) {
          ++i; // already logged
          continue;
        }
        if (LastOptionError().empty()) LastOptionError() = ErrorText("Failed to parse options", r);
        return r;
      }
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
    if (!IsOptionToken(tokens[i])) continue;
    const std::string_view option(tokens[i] + 1);
    const TOptionDef *po = FindOption(table, option);
    // "no" + name stands for a Boolean option only, as in ParseOption.
    if (!po && option.starts_with("no")) {
      po = FindOption(table, option.substr(2));
      if (po && !(po->Flags & ofBool)) po = nullptr;
    }
    if (po ? name == po->Name : option == name) return i;
    if (!po || (po->Flags & ofHasArg)) ++i;
  }
  return -1;
}

const char *FindLogLevelArgument(int count, std::span<const char *const> tokens, TOptionTable table) {
  int i = LocateOption(count, tokens, table, "loglevel");
  if (i < 0) i = LocateOption(count, tokens, table, "v");
  return i >= 0 && i + 1 < int(tokens.size()) ? tokens[i + 1] : nullptr;
}
