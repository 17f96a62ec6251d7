#pragma once
// Replaces one entry of a binding table for the lifetime of an object, so a
// test can make a library call fail where it wants (the tenth frame, the
// opening of a codec ...) and check what the system does about it. The
// replacement may capture state; Real() is the entry as it was, for
// replacements that pass most calls on.
//
//   TScopedStub<&TAVCodecStubs::avcodec_open2> failOpen(
//       av::codec, [](AVCodecContext *, const AVCodec *, AVDictionary **) { return AVERROR(EINVAL); });
#include <functional>
#include <utility>

template <class T> struct TStubMember;
template <class Table, class Fn> struct TStubMember<Fn Table::*> {
  using TTable = Table;
  using TFunction = Fn;
};

template <auto Member, class Fn = typename TStubMember<decltype(Member)>::TFunction> class TScopedStub;

template <auto Member, class R, class... Args> class TScopedStub<Member, R (*)(Args...)> {
public:
  using TTable = typename TStubMember<decltype(Member)>::TTable;
  using TEntry = R (*)(Args...);

  TScopedStub(TTable &table, std::function<R(Args...)> replacement)
      : FTable(table), FSaved(table.*Member) {
    Replacement() = std::move(replacement);
    table.*Member = &Trampoline;
  }
  ~TScopedStub() {
    FTable.*Member = FSaved;
    Replacement() = nullptr;
  }
  TScopedStub(const TScopedStub &) = delete;
  TScopedStub &operator=(const TScopedStub &) = delete;

  TEntry Real() const { return FSaved; }

private:
  // One slot per entry: the table holds a plain function pointer.
  static std::function<R(Args...)> &Replacement() {
    static std::function<R(Args...)> slot;
    return slot;
  }
  static R Trampoline(Args... args) { return Replacement()(std::forward<Args>(args)...); }

  TTable &FTable;
  TEntry FSaved;
};
