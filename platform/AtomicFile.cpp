#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/Exception.h"
#include "platform/Format.h"

TAtomicFile::TAtomicFile(std::string path) : FPath(std::move(path)) {
  std::vector<char> name(FPath.begin(), FPath.end());
  static const char kSuffix[] = ".partXXXXXX";
  name.insert(name.end(), kSuffix, kSuffix + sizeof kSuffix);
  FFd = mkstemp(name.data());
  if (FFd < 0) Fail("Cannot create file", errno);
  FTempPath = name.data();
  // mkstemp creates the file for its owner only; give it the usual mode.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(FFd, 0666 & ~mask);
}

TAtomicFile::~TAtomicFile() {
  if (FFd >= 0) close(FFd);
  if (!FTempPath.empty()) unlink(FTempPath.c_str());
}

void TAtomicFile::Fail(const char *what, int error) {
  throw Exception(Format("%s %s: %s", what, FPath.c_str(), std::strerror(error)));
}

void TAtomicFile::Write(const void *data, size_t size) {
  const auto *p = static_cast<const uint8_t *>(data);
  while (size > 0) {
    const ssize_t n = ::write(FFd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot write file", errno);
    }
    p += n;
    size -= size_t(n);
  }
}

void TAtomicFile::Commit() {
  if (fsync(FFd) != 0 && errno != EINVAL) Fail("Cannot write file", errno);
  const int fd = FFd;
  FFd = -1;
  if (close(fd) != 0) Fail("Cannot write file", errno);
  if (rename(FTempPath.c_str(), FPath.c_str()) != 0) Fail("Cannot write file", errno);
  FTempPath.clear();
}

void WriteWholeFile(const std::string &path, const void *data, size_t size) {
  TAtomicFile file(path);
  file.Write(data, size);
  file.Commit();
}
