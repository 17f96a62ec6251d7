#include "media/MemoryInput.h"

#include <gtest/gtest.h>

#include <numeric>

#include "media/Stubs.h"
#include "tests/support/TestSupport.h"

namespace {

std::vector<uint8_t> Counting(size_t size) {
  std::vector<uint8_t> bytes(size);
  std::iota(bytes.begin(), bytes.end(), uint8_t(0));
  return bytes;
}

class MemoryInput : public ::testing::Test {
protected:
  void SetUp() override { LoadMediaLibraries(); }
  // Reads up to size bytes through the library's buffered reader.
  std::vector<uint8_t> Read(AVIOContext *io, int size) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    const int n = av::format.avio_read(io, bytes.data(), size);
    bytes.resize(size_t(std::max(n, 0)));
    return bytes;
  }
};

} // namespace

TEST_F(MemoryInput, TheLibraryReadsAndSeeksThroughIt) {
  // Larger than the context's buffer, so that seeks reach the callbacks.
  const std::vector<uint8_t> data = Counting(100000);
  TMemoryInput input(data);
  AVIOContext *io = input.IOContext();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(av::format.avio_size(io), 100000);
  EXPECT_EQ(Read(io, 4), std::vector<uint8_t>({0, 1, 2, 3}));

  EXPECT_EQ(av::format.avio_seek(io, 70001, SEEK_SET), 70001);
  EXPECT_EQ(Read(io, 3), std::vector<uint8_t>({uint8_t(70001), uint8_t(70002), uint8_t(70003)}));
  EXPECT_EQ(av::format.avio_seek(io, av::format.avio_size(io) - 2, SEEK_SET), 99998);
  EXPECT_EQ(Read(io, 10), std::vector<uint8_t>({uint8_t(99998), uint8_t(99999)}));
  EXPECT_TRUE(Read(io, 10).empty());
  EXPECT_TRUE(av::format.avio_feof(io));

  // Back to the start after the end: reading goes on from there.
  EXPECT_EQ(av::format.avio_seek(io, 0, SEEK_SET), 0);
  EXPECT_EQ(Read(io, 2), std::vector<uint8_t>({0, 1}));
}

TEST_F(MemoryInput, PositionsOutsideTheBytesAreRefused) {
  TMemoryInput input(Counting(100000));
  AVIOContext *io = input.IOContext();
  EXPECT_LT(av::format.avio_seek(io, -1, SEEK_SET), 0);
  EXPECT_LT(av::format.avio_seek(io, 100001, SEEK_SET), 0);
  // A refused seek leaves the position where it was.
  EXPECT_EQ(Read(io, 2), std::vector<uint8_t>({0, 1}));
  EXPECT_EQ(av::format.avio_seek(io, 100000, SEEK_SET), 100000);
  EXPECT_TRUE(Read(io, 1).empty());
}

TEST_F(MemoryInput, AnEmptyInputEndsAtOnce) {
  TMemoryInput input(std::vector<uint8_t>{});
  EXPECT_EQ(av::format.avio_size(input.IOContext()), 0);
  EXPECT_TRUE(Read(input.IOContext(), 16).empty());
  EXPECT_TRUE(av::format.avio_feof(input.IOContext()));
}
