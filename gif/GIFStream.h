#pragma once
// Byte sinks the GIF writer saves into.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TAtomicFile;

class TGIFStream {
public:
  virtual ~TGIFStream() = default;
  virtual void Write(const void *data, size_t size) = 0;

  void WriteByte(uint8_t value) { Write(&value, 1); }
  // GIF numbers are little-endian.
  void WriteWord(uint16_t value);
  void WriteLong(uint32_t value);
};

// Collects the bytes in memory.
class TGIFMemoryStream final : public TGIFStream {
public:
  void Write(const void *data, size_t size) override;
  const std::vector<uint8_t> &Bytes() const { return FBytes; }
  std::vector<uint8_t> TakeBytes() { return std::move(FBytes); }

private:
  std::vector<uint8_t> FBytes;
};

// Writes a file through TAtomicFile with a buffer in front: the file appears
// under its name only when Commit succeeds, so a failed save leaves nothing.
class TGIFFileStream final : public TGIFStream {
public:
  explicit TGIFFileStream(const std::string &path);
  ~TGIFFileStream() override;
  TGIFFileStream(const TGIFFileStream &) = delete;
  TGIFFileStream &operator=(const TGIFFileStream &) = delete;

  void Write(const void *data, size_t size) override;
  void Commit();

private:
  void Flush();
  std::unique_ptr<TAtomicFile> FFile;
  std::vector<uint8_t> FBuffer;
};
