#pragma once
// The instruction sets the per-pixel loops are compiled for. A loop is
// written once for plain C++ and, where it pays, once more with the
// processor's vector instructions (SSE4.1, and AVX2 with BMI2); the copy in
// use is chosen at run time from what the processor offers, and every copy
// gives the same results.
#include <vector>

enum class TKernelSet { ksPortable, ksSse41, ksAvx2 };

// The sets this processor can run, portable first, best last.
const std::vector<TKernelSet> &SupportedKernelSets();
// The set in use: the best supported one unless chosen otherwise.
TKernelSet ActiveKernelSet();
// Chooses the set (tests and benchmarks compare them); an unsupported set
// throws.
void SetActiveKernelSet(TKernelSet set);
const char *KernelSetName(TKernelSet set);
