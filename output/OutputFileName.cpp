/*
 * Chooses where a GIF is written. An explicit file wins; next comes a unique name in a given
 * folder, and then a unique name in the folder stored in the settings. That folder falls back to
 * one under the user profile, which is then stored. Folders are created with their parents, and
 * names take "_(new)" or "_(new_N)" until no file matches.
 */
#include "output/OutputFileName.h"

#include <filesystem>

#include "platform/Exception.h"
#include "platform/GlobalUnit.h"

namespace fs = std::filesystem;

namespace {

bool Exists(const std::string &path) {
  std::error_code error;
  // The error_code overload makes an unreadable path count as missing instead of throwing.
  return fs::exists(path, error);
}

bool EnsureDirectory(const std::string &path) {
  std::error_code error;
  if (fs::is_directory(path, error)) return true;
  fs::create_directories(path, error);
  // The folder is checked again rather than trusting create_directories, so one made meanwhile
  // still counts.
  return fs::is_directory(path, error);
}

} // namespace

std::string MakeOutputFileName(const std::string &source, const std::string &extension,
                               const std::function<void(const std::string &message)> &warn) {
  const std::string fallback = TGlobalObject::UserProfile() + "/dediruduvarodu";
  std::string directory = GlobalObject().Settings().ReadString(kSettingsSection, kOutPutDirKey, fallback);
  if (!EnsureDirectory(directory)) {
    if (warn)
      warn("Cannot create output directory:" + directory + ".It will create default directory " + fallback + "!");
    // If the fallback cannot be made either, OutputFileNameIn returns an empty name.
    EnsureDirectory(fallback);
    GlobalObject().Settings().WriteString(kSettingsSection, kOutPutDirKey, fallback);
    directory = fallback;
  }
  return OutputFileNameIn(directory, source, extension);
}

std::string OutputFileNameIn(std::string directory, const std::string &source, const std::string &extension) {
  if (!EnsureDirectory(directory)) return "";
  if (directory.empty() || directory.back() != '/') directory += '/';
  const std::string stem = directory + fs::path(source).stem().string();
  std::string name = stem + "_(new)" + extension;
  // For example, source "/v/clip.mp4" with ".gif" tries "dir/clip_(new).gif", then
  // "dir/clip_(new_1).gif", and so on.
  for (int n = 1; Exists(name); n++) name = stem + "_(new_" + std::to_string(n) + ")" + extension;
  return name;
}

std::string GIFTargetName(const std::string &file, const std::string &folder, const std::string &source,
                          const std::function<void(const std::string &message)> &warn) {
  if (!file.empty()) return file;
  if (!folder.empty()) {
    std::string name = OutputFileNameIn(folder, source, ".gif");
    if (name.empty()) throw Exception("Cannot create output directory " + folder);
    return name;
  }
  return MakeOutputFileName(source, ".gif", warn);
}
