#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Writes a file so that it either appears whole under its name or not at
// all: the bytes go to a temporary file in the same folder, which Commit
// renames over the target. A writer destroyed without Commit removes the
// temporary file. Failures throw Exception with the system's reason.
class TAtomicFile {
public:
  explicit TAtomicFile(std::string path);
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile &) = delete;
  TAtomicFile &operator=(const TAtomicFile &) = delete;

  void Write(const void *data, size_t size);
  void Commit();

private:
  [[noreturn]] void Fail(const char *what, int error);
  std::string FPath, FTempPath;
  int FFd = -1;
};

// Writes data to path through TAtomicFile.
void WriteWholeFile(const std::string &path, const void *data, size_t size);
