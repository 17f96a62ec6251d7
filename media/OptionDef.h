#pragma once
// The option definition record of the command-option machinery: one entry of
// an option table, its flag bits, what it points at (a value, a field of the
// option context handed to the parser, or a handler of the table's owner),
// and the per-stream values that options with a stream specifier collect.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

// Flag bits of TOptionDef::Flags. The grouping bits (expert, video, audio,
// subtitle, data, grab) and ofExit are for help output only; the parser
// never looks at them.
enum TOptionFlag : int {
  ofHasArg = 0x1,       // takes an argument (the next token)
  ofBool = 0x2,         // stores 1, or 0 when given as "no" + name
  ofExpert = 0x4,
  ofString = 0x8,       // stores an owned copy of the argument
  ofVideo = 0x10,
  ofAudio = 0x20,
  ofGrab = 0x40,
  ofInt = 0x80,         // 32-bit integer
  ofFloat = 0x100,      // float (single precision)
  ofSubtitle = 0x200,
  ofInt64 = 0x400,      // 64-bit integer
  ofExit = 0x800,
  ofData = 0x1000,
  ofContext = 0x2000,   // the handler also receives the option context
  ofOffset = 0x4000,    // the target is a field of the option context
  ofPerStream = 0x8000, // the target field is a list of TSpecOption; implies ofOffset
  ofTime = 0x10000,     // duration, stored as 64-bit microseconds
  ofDouble = 0x20000,
};

// The value kinds an option can store, and the C++ type a target of each
// kind must have: ofString std::string; ofBool and ofInt int; ofInt64 and
// ofTime int64_t; ofFloat float; ofDouble double. With ofPerStream the field
// is a TSpecOptions<that type>.
template <class T> struct TSpecOption {
  // The stream specifier: the text after the first ":" of the option name as
  // given ("v" of "b:v"); empty matches every stream.
  std::string Specifier;
  T Value{};
};
template <class T> using TSpecOptions = std::vector<TSpecOption<T>>;

// The option context handed to the parser (the engine's per-file options),
// remembered with its type so that a field target or a context handler never
// reads it as something else.
class TOptionContext {
public:
  TOptionContext() = default;
  template <class C> TOptionContext(C *context) : FObject(context), FType(&typeid(C)) {}
  // The context as a C, or nullptr when there is none or it is not a C.
  template <class C> C *As() const { return FType && *FType == typeid(C) ? static_cast<C *>(FObject) : nullptr; }

private:
  void *FObject = nullptr;
  const std::type_info *FType = nullptr;
};

// A handler: (context, option name as written, argument). The context is
// empty unless the entry has ofContext; the argument is nullptr for options
// without ofHasArg. 0 for success, a negative code (-22 for a bad argument)
// after leaving a message in LastOptionError().
using TOptionHandler = std::function<int(TOptionContext, const std::string &, const char *)>;

// Where an option goes. Made by OptionValue, OptionField, OptionFunction,
// OptionContextFunction or OptionMethod below.
class TOptionTarget {
public:
  enum class TKind { None, Address, Field, Handler };

  TOptionTarget() = default;

  TKind Kind() const { return FKind; }
  // The C++ type of the value (Address and Field targets).
  const std::type_info *ValueType() const { return FType; }
  // The value's address: the stored one, or the field of context (nullptr
  // when the context is not of the field's class).
  void *ValueAddress(TOptionContext context) const;
  // Handler targets: whether the handler takes the context.
  bool HandlerTakesContext() const { return FTakesContext; }
  const TOptionHandler &Handler() const { return FHandler; }

private:
  template <class T> friend TOptionTarget OptionValue(T *value);
  template <class C, class T> friend TOptionTarget OptionField(T C::*field);
  friend TOptionTarget MakeHandlerTarget(TOptionHandler handler, bool takesContext);

  TKind FKind = TKind::None;
  const std::type_info *FType = nullptr;
  void *FAddress = nullptr;
  std::function<void *(TOptionContext)> FField;
  TOptionHandler FHandler;
  bool FTakesContext = false;
};

// A value that lives outside the option context (an engine-wide setting).
template <class T> TOptionTarget OptionValue(T *value) {
  TOptionTarget t;
  t.FKind = TOptionTarget::TKind::Address;
  t.FType = &typeid(T);
  t.FAddress = value;
  return t;
}

// A field of the option context (entries with ofOffset or ofPerStream).
template <class C, class T> TOptionTarget OptionField(T C::*field) {
  TOptionTarget t;
  t.FKind = TOptionTarget::TKind::Field;
  t.FType = &typeid(T);
  t.FField = [field](TOptionContext context) -> void * {
    C *c = context.As<C>();
    return c ? &(c->*field) : nullptr;
  };
  return t;
}

TOptionTarget MakeHandlerTarget(TOptionHandler handler, bool takesContext);

// A handler without context: handler(name, argument).
inline TOptionTarget OptionFunction(std::function<int(const std::string &, const char *)> handler) {
  return MakeHandlerTarget(
      [handler = std::move(handler)](TOptionContext, const std::string &name, const char *arg) {
        return handler(name, arg);
      },
      false);
}

// Raises std::logic_error: a context handler was handed no context of its
// class (a fault of the table or of the caller, never of the option text).
[[noreturn]] void ThrowContextMismatch(const std::string &name);

// A handler with context (entries with ofContext): handler(context, name,
// argument), with the context as the C it was handed to the parser as.
template <class C>
TOptionTarget OptionContextFunction(std::function<int(C *, const std::string &, const char *)> handler) {
  return MakeHandlerTarget(
      [handler = std::move(handler)](TOptionContext context, const std::string &name, const char *arg) {
        C *c = context.As<C>();
        if (!c) ThrowContextMismatch(name);
        return handler(c, name, arg);
      },
      true);
}

// A method of the table's owner as handler, in either form.
template <class T> TOptionTarget OptionMethod(T *owner, int (T::*method)(const std::string &, const char *)) {
  return OptionFunction([owner, method](const std::string &name, const char *arg) {
    return (owner->*method)(name, arg);
  });
}
template <class T, class C>
TOptionTarget OptionMethod(T *owner, int (T::*method)(C *, const std::string &, const char *)) {
  return OptionContextFunction<C>([owner, method](C *context, const std::string &name, const char *arg) {
    return (owner->*method)(context, name, arg);
  });
}

// One entry of an option table. A table is a sequence of entries; an entry
// whose Name is nullptr ends it early (so a null-terminated array works too).
struct TOptionDef {
  const char *Name = nullptr; // without the leading dash
  int Flags = 0;
  TOptionTarget Target{};
  const char *Help = "";
  const char *ArgName = ""; // the argument's name in help output
};
using TOptionTable = std::span<const TOptionDef>;
