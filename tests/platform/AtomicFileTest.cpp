/*
 * Checks how files are written through the atomic writer, WriteWholeFile and
 * CheckFileCanBeCreated, each test in a fresh TTempFolder so counts of its entries are exact. A
 * TAtomicFile that is never committed leaves no file, and a failure reports the path with the
 * system's reason. The check made before a long task gives the writer's own message and creates
 * nothing. Symbolic links and FIFOs are written through rather than replaced, and the new file's
 * mode follows the umask as open() would.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "platform/BitmapFile.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Temporary files left anywhere below dir.
size_t Leftovers(const std::string &dir) {
  // Counts entries whose name starts with a dot or contains ".part", taken here as temporary
  // names; the bool adds 0 or 1 per entry. Subfolders such as "sub" are searched too.
  size_t n = 0;
  for (const auto &e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    n += name.starts_with(".") || name.find(".part") != std::string::npos;
  }
  return n;
}

} // namespace

TEST(AtomicFile, LeavesNothingBehindUnlessCommitted) {
  TTempFolder dir;
  {
    // The object is destroyed without a commit, so the folder must stay empty.
    TAtomicFile f(dir / "a.bin");
    f.Write("abc", 3);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  // WriteWholeFile must leave only the target itself, which makes the folder hold exactly one
  // entry.
  WriteWholeFile(dir / "b.bin", "xyz", 3);
  EXPECT_EQ(ReadWholeFile(dir / "b.bin"), (std::vector<uint8_t>{'x', 'y', 'z'}));
  EXPECT_EQ(FilesIn(dir.Path()).size(), 1u);
}

TEST(AtomicFile, ReportsTheReasonWhenTheFolderIsMissing) {
  TTempFolder dir;
  try {
    // The parent folder does not exist; the message must be "Cannot create file <path>: " followed
    // by the system's reason.
    WriteWholeFile(dir / "missing/out.gif", "x", 1);
    // Reached only when nothing was thrown.
    FAIL();
  } catch (const std::exception &e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file " + (dir / "missing/out.gif") + ": No such file or directory");
  }
}

TEST(AtomicFile, TheCheckBeforeALongTaskFailsAsTheWriterWouldAndLeavesNothing) {
  TTempFolder dir;
  // A folder that takes files: nothing is created, nothing left.
  CheckFileCanBeCreated(dir / "out.gif");
  EXPECT_TRUE(fs::is_empty(dir.Path()));
  // A FIFO with no reader yet: not opened (that would wait for a reader,
  // and hand it an empty file).
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  // With no reader, opening the FIFO for writing would block, so the check must not open it. The
  // FIFO stays the only entry.
  CheckFileCanBeCreated(dir / "pipe");
  EXPECT_EQ(FilesIn(dir.Path()).size(), 1u);
  // Folders that take no file: the writer's very message.
  for (const std::string &path : {dir / "missing/out.gif", std::string("/proc/out.gif")}) {
    std::string checked, written;
    try {
      CheckFileCanBeCreated(path);
    } catch (const std::exception &e) {
      checked = e.what();
    }
    try {
      WriteWholeFile(path, "x", 1);
    } catch (const std::exception &e) {
      written = e.what();
    }
    // Without this, two empty messages would pass the equality below.
    EXPECT_FALSE(checked.empty()) << path;
    EXPECT_EQ(checked, written);
  }
}

TEST(AtomicFile, WritesWhatTheTargetNameStandsFor) {
  TTempFolder dir;
  const std::vector<uint8_t> bytes{'n', 'e', 'w'};
  struct Case {
    const char *what;
    std::function<std::string()> make; // prepares the folder, gives the name to write
    std::function<void(const std::string &)> check;
  };
  // All cases share one folder, so their names differ, and Leftovers is checked after each one.
  const Case cases[] = {
      {"a name of the longest length a folder entry may have",
       [&] { return dir / std::string(255, 'n'); },
       [&](const std::string &path) { EXPECT_EQ(ReadWholeFile(path), bytes); }},
      {"a link to an existing file: the file is replaced, the link stays",
       [&] {
         WriteWholeFile(dir / "real.bin", "old contents", 12);
         // The link's target is relative, so it resolves against the link's own folder.
         fs::create_symlink("real.bin", dir / "link.bin");
         return dir / "link.bin";
       },
       [&](const std::string &path) {
         EXPECT_TRUE(fs::is_symlink(path));
         // The contents reach the linked file while the link stays a link.
         EXPECT_EQ(ReadWholeFile(dir / "real.bin"), bytes);
       }},
      {"a link to a file still to be made, through a link to a folder",
       [&] {
         fs::create_directory(dir / "sub");
         fs::create_directory_symlink(dir / "sub", dir / "folder");
         fs::create_symlink("later.bin", dir / "sub/dangling");
         // The path runs through the folder link to a dangling link, so the file must appear as
         // sub/later.bin, resolved against "sub".
         return dir / "folder/dangling";
       },
       [&](const std::string &path) {
         EXPECT_TRUE(fs::is_symlink(path));
         EXPECT_EQ(ReadWholeFile(dir / "sub/later.bin"), bytes);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.make();
    ASSERT_NO_THROW(WriteWholeFile(path, bytes.data(), bytes.size()));
    c.check(path);
    EXPECT_EQ(Leftovers(dir.Path()), 0u);
  }
}

TEST(AtomicFile, WritesIntoAFifoDirectly) {
  TTempFolder dir;
  const std::string fifo = dir / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A reader is there, so opening the FIFO for writing does not wait.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  WriteWholeFile(fifo, "abc", 3);
  char got[8] = {};
  // The writer's three bytes arrive through the pipe.
  EXPECT_EQ(read(reader, got, sizeof got), 3);
  EXPECT_STREQ(got, "abc");
  close(reader);
  struct stat st {};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)); // not replaced by a regular file
  EXPECT_EQ(FilesIn(dir.Path()).size(), 1u);
}

TEST(AtomicFile, CreatesTheFileAsOpenDoesWithoutTouchingTheUmask) {
  TTempFolder dir;
  // umask returns the previous mask, which is restored below.
  const mode_t saved = umask(027);
  WriteWholeFile(dir / "masked.bin", "x", 1);
  // umask(saved) returns the mask still in force, proving the writer left 027 in place.
  EXPECT_EQ(umask(saved), mode_t(027));
  struct stat st {};
  ASSERT_EQ(stat((dir / "masked.bin").c_str(), &st), 0);
  // 0666 with 027 masked out gives 0640, the mode open() yields when asked for 0666.
  EXPECT_EQ(st.st_mode & 0777, mode_t(0640));
}
