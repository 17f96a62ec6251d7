#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Exception.h"
#include "platform/Format.h"

namespace {

std::string FolderOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a path names once its symbolic links are followed (the last one
// may point at a file that does not exist yet); the path itself when it is
// no link. ELOOP after too many links.
std::string FollowLinks(std::string path, int &error) {
  error = 0;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string link(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = readlink(path.c_str(), link.data(), link.size());
    if (n < 0) return path;
    link.resize(size_t(n));
    path = link.starts_with('/') ? link : FolderOf(path) + link;
  }
  error = ELOOP;
  return path;
}

// Creates a file of a fresh short name in folder, as open(2) creates files:
// mode 0666 less the umask. The name is as long whatever the target's, so a
// target name of the longest length still leaves room for it.
int CreateTemporary(const std::string &folder, std::string &name) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint8_t random[8];
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return -1;
    name = folder + ".vt";
    for (uint8_t r : random) name += kDigits[r % 36];
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// A target that exists and is neither a regular file nor a folder: a FIFO
// or a device, which is written directly.
bool IsSpecialFile(const std::string &target) {
  struct stat st {};
  return stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

[[noreturn]] void FailOn(const char *what, const std::string &path, int error) {
  throw Exception(Format("%s %s: %s", what, path.c_str(), std::strerror(error)));
}

} // namespace

void CheckFileCanBeCreated(const std::string &path) {
  int error = 0;
  const std::string target = FollowLinks(path, error);
  if (error) FailOn("Cannot create file", path, error);
  // (A FIFO is not opened here: its reader would take that for the end.)
  if (IsSpecialFile(target)) return;
  std::string temporary;
  const int fd = CreateTemporary(FolderOf(target), temporary);
  if (fd < 0) FailOn("Cannot create file", path, errno);
  close(fd);
  unlink(temporary.c_str());
}

TAtomicFile::TAtomicFile(std::string path) : FPath(std::move(path)) {
  int error = 0;
  FTarget = FollowLinks(FPath, error);
  if (error) Fail("Cannot create file", error);
  if (IsSpecialFile(FTarget)) {
    // A FIFO or a device cannot be replaced by renaming: its reader is
    // waiting on this very node.
    FFd = open(FTarget.c_str(), O_WRONLY | O_CLOEXEC);
    if (FFd < 0) Fail("Cannot create file", errno);
    return;
  }
  FFd = CreateTemporary(FolderOf(FTarget), FTempPath);
  if (FFd < 0) {
    FTempPath.clear();
    Fail("Cannot create file", errno);
  }
}

TAtomicFile::~TAtomicFile() {
  if (FFd >= 0) close(FFd);
  if (!FTempPath.empty()) unlink(FTempPath.c_str());
}

void TAtomicFile::Fail(const char *what, int error) { FailOn(what, FPath, error); }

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
  const bool direct = FTempPath.empty();
  if (!direct && fsync(FFd) != 0 && errno != EINVAL) Fail("Cannot write file", errno);
  const int fd = FFd;
  FFd = -1;
  if (close(fd) != 0) Fail("Cannot write file", errno);
  if (direct) return;
  if (rename(FTempPath.c_str(), FTarget.c_str()) != 0) Fail("Cannot write file", errno);
  FTempPath.clear();
}

void WriteWholeFile(const std::string &path, const void *data, size_t size) {
  TAtomicFile file(path);
  file.Write(data, size);
  file.Commit();
}
