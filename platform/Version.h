#pragma once
// The program's version: the project version of the build, compiled in.
#include <string>

struct TProgramVersion {
  int Major, Minor, Patch, Tweak;
};

TProgramVersion ProgramVersion();
// "major.minor.patch", as the packages and --version give it.
std::string ProgramVersionText();
