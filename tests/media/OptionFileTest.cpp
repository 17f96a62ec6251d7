/*
 * Tests ReadFile, which loads a whole file into a library-allocated buffer with a zero byte
 * appended. On failure it logs one error and leaves the buffer null and the size 0.
 */
#include "media/OptionFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>

#include "tests/media/OptionTestSupport.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class OptionFile : public TOptionTest {
protected:
  std::string Write(const std::string &name, const std::string &content) {
    const std::string path = Folder / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  TTempFolder Folder;
  ff::MemoryPtr<uint8_t> Buffer;
  // Starts at 99 so that a test sees the size overwritten.
  size_t Size = 99;
};

} // namespace

TEST_F(OptionFile, ReadsTheWholeFileAndAppendsAZeroByte) {
  // Line ends, a comment and an inner zero byte are kept as raw bytes; the length 32 keeps the
  // text that follows the zero.
  const std::string content("vcodec=mpeg4\r\n# note\nb=200k\0tail", 32);
  ASSERT_EQ(ReadFile(Write("preset.ffpreset", content), Buffer, Size), 0);
  ASSERT_EQ(Size, content.size() + 1);
  EXPECT_EQ(std::memcmp(Buffer.get(), content.data(), content.size()), 0);
  EXPECT_EQ(Buffer.get()[content.size()], 0);

  ASSERT_EQ(ReadFile(Write("empty", ""), Buffer, Size), 0);
  EXPECT_EQ(Size, 1u);
  ASSERT_NE(Buffer, nullptr);
  EXPECT_EQ(Buffer.get()[0], 0);
  EXPECT_THAT(TLogCapture::Errors(), IsEmpty());
}

TEST_F(OptionFile, FailuresAreLoggedAndLeaveNoBuffer) {
  const std::string missing = Folder / "missing.txt";
  // A successful read first shows that a failure also drops the earlier buffer.
  ASSERT_EQ(ReadFile(Write("old", "x"), Buffer, Size), 0);
  EXPECT_EQ(ReadFile(missing, Buffer, Size), -1);
  EXPECT_EQ(Buffer, nullptr);
  EXPECT_EQ(Size, 0u);
  EXPECT_THAT(TLogCapture::Errors(), ElementsAre("Cannot read file \"" + missing + "\"\n"));

  TLogCapture::Clear();
  const std::string big = Write("big", std::string(1000, 'x'));
  // The allocation cap makes the 1000-byte buffer fail with -12; the cap is raised again before
  // anything else allocates.
  av::util.av_max_alloc(100);
  EXPECT_EQ(ReadFile(big, Buffer, Size), -12);
  av::util.av_max_alloc(INT_MAX);
  EXPECT_EQ(Buffer, nullptr);
  EXPECT_THAT(TLogCapture::Errors(), ElementsAre("Could not allocate file buffer\n"));

  // A folder opens but cannot be read as a file.
  TLogCapture::Clear();
  EXPECT_LT(ReadFile(Folder.Path(), Buffer, Size), 0);
  EXPECT_EQ(Buffer, nullptr);
  EXPECT_EQ(Size, 0u);
  EXPECT_EQ(TLogCapture::Errors().size(), 1u);
}
