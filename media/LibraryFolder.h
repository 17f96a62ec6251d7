#pragma once
#include <string>
#include <vector>

// Maps the shared object `name`: from `folder` (which ends with '/') when
// the file is there, otherwise through the ordinary dynamic-loader search.
// glibc does not look beside a library for its dependencies, so before a
// library is opened from the folder, the folder's copies of the libraries it
// needs (its DT_NEEDED entries, recursively) are opened first; their sonames
// are then already loaded when the library's own dependencies are resolved.
// Returns the handle, or null with the loader's reason in `error`.
// Libraries are opened with RTLD_NODELETE: once mapped they stay mapped
// until the process ends, even after dlclose, because they and the
// libraries they pull in keep global state and register exit handlers that
// must still find their code when the process ends.
void *MapLibrary(const std::string &folder, const std::string &name, std::string &error);

// The DT_NEEDED sonames of an ELF shared object; empty when the file cannot
// be read or is not a 64-bit ELF file.
std::vector<std::string> NeededLibraries(const std::string &path);
