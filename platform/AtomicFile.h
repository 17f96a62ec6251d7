#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Writes a file so that it either appears whole under its name or not at
// all: the bytes go to a temporary file with a short name of its own in the
// same folder, which Commit renames over the target. A writer destroyed
// without Commit removes the temporary file. A symbolic link is written
// through (its target is replaced, the link stays); a target that is not a
// regular file (a FIFO, a device) is written directly. Failures throw
// Exception with the system's reason.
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
  std::string FPath;     // as given, for messages
  std::string FTarget;   // the file the bytes are meant for, links resolved
  std::string FTempPath; // empty when writing directly
  int FFd = -1;
};

// Throws what TAtomicFile(path) throws when its folder takes no new file,
// and leaves nothing behind: a long task checks where its result goes
// before it starts.
void CheckFileCanBeCreated(const std::string &path);

// Writes data to path through TAtomicFile.
void WriteWholeFile(const std::string &path, const void *data, size_t size);
