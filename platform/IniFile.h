#pragma once
// A small INI file reader and writer: every call opens the file, reads or
// writes one value and closes it again, so nothing is cached between calls.
#include <optional>
#include <string>

class TIniFile {
public:
  explicit TIniFile(std::string path) : FPath(std::move(path)) {}
  const std::string &Path() const { return FPath; }

  // The value of key in section without the blanks around it, or def when
  // the file, section or key is missing (or the file cannot be read).
  std::string ReadString(const std::string &section, const std::string &key, const std::string &def) const;
  // True when the value is a non-zero integer, def when absent or not a number.
  bool ReadBool(const std::string &section, const std::string &key, bool def) const;
  // The value as an integer, def when absent or not a number.
  int ReadInteger(const std::string &section, const std::string &key, int def) const;
  // Writes the value, keeping every other line; throws Exception with the
  // system's reason when the file cannot be written.
  void WriteString(const std::string &section, const std::string &key, const std::string &value) const;
  void WriteBool(const std::string &section, const std::string &key, bool value) const;
  void WriteInteger(const std::string &section, const std::string &key, int value) const;

private:
  // The value as a decimal number; nothing when absent or not a number.
  std::optional<long> ReadNumber(const std::string &section, const std::string &key) const;
  std::string FPath;
};
