#pragma once
// Declares a binding table: one function pointer per entry point, each typed
// after the library's own declaration.
#define VANTACEL_STUB_FIELD(name) decltype(&::name) name = nullptr;
#define VANTACEL_DECLARE_STUBS(Type, LIST)                                                         \
  struct Type {                                                                                    \
    LIST(VANTACEL_STUB_FIELD)                                                                      \
  };
