/*
 * Small path helpers for the program folder, trailing slashes and regular-file checks.
 */
#include "platform/Paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

std::string ProgramFolder() {
  std::vector<char> buffer(4096);
  // readlink does not add a terminating NUL, so the length n builds the string; a failure falls
  // back to the current folder.
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return "./";
  std::string path(buffer.data(), size_t(n));
  // Keeps the final '/': "/usr/bin/prog" gives "/usr/bin/".
  return path.substr(0, path.rfind('/') + 1);
}

std::string IncludeTrailingPathDelimiter(const std::string &path) {
  if (path.empty() || path.back() == '/') return path;
  return path + '/';
}

bool FileExists(const std::string &path) {
  struct stat st {};
  // Directories and other non-regular entries count as absent.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
