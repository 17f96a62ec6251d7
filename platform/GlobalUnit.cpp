/*
 * Builds the one process-wide settings object on first use, filling its start-up values, and
 * supplies static folder and user helpers that read the environment and the password database.
 */
#include "platform/GlobalUnit.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "platform/Format.h"
#include "platform/Version.h"

namespace {

std::unique_ptr<TGlobalObject> GGlobalObject;

} // namespace

// The folder is read once so both settings paths share it; failing to create the settings folder
// is ignored here.
TGlobalObject::TGlobalObject() {
  const std::string folder = ApplicationDataFolder();
  SetHelpPage("https://vantacel.example.org/help/");
  SetIniFilePath(folder + "vantabox/vantacelfree.ini");
  SetSecondIniPath(folder + "vantabox/vantacelfree2.ini");
  SetProductName("Vantacel Free");
  SetDownloadPage("https://vantacel.example.org/download/?from=vantacelfree");
  const TProgramVersion version = ProgramVersion();
  SetVersionText(FormatVersion(version.Major, version.Minor, version.Patch, version.Tweak));
  SetProductPage("https://vantacel.example.org/");
  std::error_code ignored;
  std::filesystem::create_directories(folder + "vantabox", ignored);
}

std::string TGlobalObject::ApplicationDataFolder() {
  const char *config = getenv("XDG_CONFIG_HOME");
  // An unset or empty XDG_CONFIG_HOME falls back to the home folder plus /.config.
  std::string path = config && *config ? config : UserProfile() + "/.config";
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

std::string TGlobalObject::FormatVersion(int major, int minor, int release, int build) {
  return Format(" %d.%d%d%d ", major, minor, release, build);
}

bool TGlobalObject::DirectoryWritable(const std::string &path) {
  std::string name = path;
  if (name.empty() || name.back() != '/') name += '/';
  // mkstemp replaces the six X's with a unique suffix and creates the file, so success shows the
  // folder takes new files.
  name += "DAXXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) return false;
  close(fd);
  return unlink(name.c_str()) == 0;
}

std::string TGlobalObject::UserName() {
  const passwd *pw = getpwuid(geteuid());
  return pw && pw->pw_name ? pw->pw_name : "";
}

std::string TGlobalObject::UserProfile() {
  const char *home = getenv("HOME");
  // An empty HOME counts as unset; without a password entry the root folder is used.
  if (home && *home) return home;
  const passwd *pw = getpwuid(geteuid());
  return pw && pw->pw_dir ? pw->pw_dir : "/";
}

std::string TGlobalObject::RightPart(const std::string &text, size_t n) {
  return text.size() <= n ? text : text.substr(text.size() - n);
}

TGlobalObject &GlobalObject() {
  if (!GGlobalObject) CreateGlobalObject();
  return *GGlobalObject;
}

void CreateGlobalObject() { GGlobalObject = std::make_unique<TGlobalObject>(); }
