/*
 * Reads and edits an INI file: every call reads the file's lines anew and matches section and key
 * names without regard to case. Writers rebuild the whole text and replace the file through
 * WriteWholeFile, so nothing is cached between calls.
 */
#include "platform/IniFile.h"

#include <strings.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/AtomicFile.h"

namespace {

// Strips spaces, tabs and carriage returns at both ends; an all-blank string gives empty.
std::string Trim(const std::string &s) {
  const size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::vector<std::string> ReadLines(const std::string &path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool IsSection(const std::string &line, std::string *name = nullptr) {
  const std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  if (name) *name = Trim(t.substr(1, t.size() - 2));
  return true;
}

// The key of a "key=value" line (empty for other lines).
std::string KeyOf(const std::string &line) {
  const size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : Trim(line.substr(0, eq));
}

bool Same(const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

} // namespace

// Lines before the first header never match; the first matching key wins, and its value is
// everything after the first '=', trimmed.
std::string TIniFile::ReadString(const std::string &section, const std::string &key, const std::string &def) const {
  bool inSection = false;
  for (const std::string &line : ReadLines(FPath)) {
    std::string name;
    if (IsSection(line, &name)) inSection = Same(name, section);
    else if (inSection && !KeyOf(line).empty() && Same(KeyOf(line), key)) return Trim(line.substr(line.find('=') + 1));
  }
  return def;
}

std::optional<long> TIniFile::ReadNumber(const std::string &section, const std::string &key) const {
  const std::string value = Trim(ReadString(section, key, ""));
  char *end = nullptr;
  const long n = std::strtol(value.c_str(), &end, 10);
  // Rejects an empty value and any trailing characters: "12" gives 12, "12abc" nothing.
  if (value.empty() || *end) return std::nullopt;
  return n;
}

bool TIniFile::ReadBool(const std::string &section, const std::string &key, bool def) const {
  const std::optional<long> n = ReadNumber(section, key);
  return n ? *n != 0 : def;
}

int TIniFile::ReadInteger(const std::string &section, const std::string &key, int def) const {
  const std::optional<long> n = ReadNumber(section, key);
  // A value outside int's range gives def.
  return n && *n >= INT_MIN && *n <= INT_MAX ? int(*n) : def;
}

// Replaces the key's line in the first matching section; otherwise inserts after that section's
// last non-blank line, or appends a new section.
void TIniFile::WriteString(const std::string &section, const std::string &key, const std::string &value) const {
  std::vector<std::string> lines = ReadLines(FPath);
  const std::string entry = key + "=" + value;
  bool inSection = false, written = false;
  size_t sectionEnd = std::string::npos;
  for (size_t i = 0; i < lines.size() && !written; ++i) {
    std::string name;
    if (IsSection(lines[i], &name)) {
      // The next header ends the matching section, so a later section of the same name is not
      // edited.
      if (inSection) break;
      inSection = Same(name, section);
      if (inSection) sectionEnd = i + 1;
    } else if (inSection) {
      if (!KeyOf(lines[i]).empty() && Same(KeyOf(lines[i]), key)) {
        lines[i] = entry;
        written = true;
      } else if (!Trim(lines[i]).empty()) {
        // Blank lines do not move the insertion point, so a new entry goes before the blank lines
        // separating sections.
        sectionEnd = i + 1;
      }
    }
  }
  if (!written) {
    if (sectionEnd == std::string::npos) {
      if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back("");
      lines.push_back("[" + section + "]");
      lines.push_back(entry);
    } else {
      lines.insert(lines.begin() + long(sectionEnd), entry);
    }
  }
  std::string text;
  // Lines are joined with '\n' only, so CRLF endings that were read are written back as LF.
  for (const std::string &l : lines) text += l + "\n";
  WriteWholeFile(FPath, text.data(), text.size());
}

void TIniFile::WriteBool(const std::string &section, const std::string &key, bool value) const {
  WriteInteger(section, key, value ? 1 : 0);
}

void TIniFile::WriteInteger(const std::string &section, const std::string &key, int value) const {
  WriteString(section, key, std::to_string(value));
}
