#pragma once
#include <string>

// The folder holding the running program (from /proc/self/exe), with a
// trailing '/'.
std::string ProgramFolder();

// Appends '/' unless the text is empty or already ends with one.
std::string IncludeTrailingPathDelimiter(const std::string &path);

bool FileExists(const std::string &path);
