/*
 * Version numbers come from macros that the build defines.
 */
#include "platform/Version.h"

TProgramVersion ProgramVersion() {
  return {VANTACEL_VERSION_MAJOR, VANTACEL_VERSION_MINOR, VANTACEL_VERSION_PATCH, VANTACEL_VERSION_TWEAK};
}

std::string ProgramVersionText() {
  const TProgramVersion v = ProgramVersion();
  return std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." + std::to_string(v.Patch);
}
