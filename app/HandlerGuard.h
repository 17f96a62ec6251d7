#pragma once
// No exception may leave a handler into Qt (which cannot carry it and ends
// the program). Every handler the window connects, and every event it
// handles, runs through this guard: what the handler throws is reported and
// the window keeps running.
#include <functional>
#include <string>

using TErrorReport = std::function<void(const std::string &message)>;

// Runs handler; the text of an exception it throws goes to report.
void RunGuarded(const std::function<void()> &handler, const TErrorReport &report) noexcept;

// A slot for connect() that runs handler guarded (a slot may take fewer
// arguments than its signal passes).
inline std::function<void()> GuardedSlot(std::function<void()> handler, TErrorReport report) {
  return [handler = std::move(handler), report = std::move(report)] { RunGuarded(handler, report); };
}
