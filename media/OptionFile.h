#pragma once
// Reading a whole file (a preset, a matrix, a pass log) into memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "media/FFPtr.h"

// Reads fileName into buffer with a zero byte appended; size counts the
// file's bytes and that zero byte. 0 on success; otherwise buffer is empty
// and the result is -1 (cannot open, logged "Cannot read file "%s""), -12
// (no memory, logged "Could not allocate file buffer"), -5 (read error,
// logged "Error while reading file "%s"") or AVERROR_EOF (the file ended
// before its size).
int ReadFile(const std::string &fileName, ff::MemoryPtr<uint8_t> &buffer, size_t &size);
