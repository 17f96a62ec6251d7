#pragma once
#include <string>

// Full path of a generated test media file.
std::string MediaPath(const std::string &name);

// Loads the encoder set of media libraries from the system, or fails the
// test that asked.
void LoadMediaLibraries();

// A fresh empty folder under the build tree, removed again with the object.
class TTempFolder {
public:
  TTempFolder();
  ~TTempFolder();
  TTempFolder(const TTempFolder &) = delete;
  TTempFolder &operator=(const TTempFolder &) = delete;
  const std::string &Path() const { return FPath; }
  std::string operator/(const std::string &name) const { return FPath + "/" + name; }

private:
  std::string FPath;
};
