/*
 * Detects once which kernel sets the processor supports: portable always, then SSE4.1, then AVX2
 * only together with BMI2. The active set starts as the last one detected and may be changed only
 * to a detected set.
 */
#include "gif/GIFKernels.h"

#include <algorithm>
#include <atomic>

#include "platform/Exception.h"

namespace {

std::vector<TKernelSet> Detect() {
  std::vector<TKernelSet> sets{TKernelSet::ksPortable};
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse4.1")) sets.push_back(TKernelSet::ksSse41);
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")) sets.push_back(TKernelSet::ksAvx2);
  return sets;
}

std::atomic<TKernelSet> &Active() {
  // Function-local statics are initialised once, even with several threads. Relaxed ordering
  // suffices because the value orders no other data.
  static std::atomic<TKernelSet> active{SupportedKernelSets().back()};
  return active;
}

} // namespace

const std::vector<TKernelSet> &SupportedKernelSets() {
  static const std::vector<TKernelSet> sets = Detect();
  return sets;
}

TKernelSet ActiveKernelSet() { return Active().load(std::memory_order_relaxed); }

void SetActiveKernelSet(TKernelSet set) {
  const std::vector<TKernelSet> &sets = SupportedKernelSets();
  if (std::find(sets.begin(), sets.end(), set) == sets.end())
    throw Exception("This processor cannot run that instruction set");
  Active().store(set, std::memory_order_relaxed);
}

const char *KernelSetName(TKernelSet set) {
  switch (set) {
  case TKernelSet::ksSse41: return "sse4.1";
  case TKernelSet::ksAvx2: return "avx2";
  // Portable, and any value outside the enumeration, falls through to "portable".
  case TKernelSet::ksPortable: break;
  }
  return "portable";
}
