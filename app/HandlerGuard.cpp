#include "app/HandlerGuard.h"

#include <cstdio>
#include <exception>

void RunGuarded(const std::function<void()> &handler, const TErrorReport &report) noexcept {
  std::string message;
  try {
    handler();
    return;
  } catch (const std::exception &e) {
    message = e.what();
  } catch (...) {
    message = "unknown error";
  }
  try {
    report(message);
  } catch (...) {
    // The report failed as well: stderr is all that is left.
    std::fprintf(stderr, "vantacel: %s\n", message.c_str());
  }
}
