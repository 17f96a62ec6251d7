#pragma once
// The application-wide settings object: product texts and addresses, where
// the settings file lives, and the helpers the window uses for folders.
#include <string>

#include "platform/IniFile.h"

// The settings file's section and keys.
inline constexpr const char *kSettingsSection = "settings";
inline constexpr const char *kOutPutDirKey = "OutPutDir";
inline constexpr const char *kOptimizeKey = "optimize";
inline constexpr const char *kOptimizeColorMapKey = "optimizecolormap";
inline constexpr const char *kPreviewKey = "preview";
// The window's frame-rate cap (frames a second, 0: the video's own) and
// quality (0: Standard).
inline constexpr const char *kFrameRateKey = "framerate";
inline constexpr const char *kQualityKey = "quality";
// The window's size limit in MB (0: none).
inline constexpr const char *kMaxSizeKey = "maxsize";

class TGlobalObject {
public:
  // Fills every field as at start-up and creates the settings folder.
  TGlobalObject();

  // Each setter ignores a value that is too short (see the accessors).
  const std::string &HelpPage() const { return FHelpPage; }
  void SetHelpPage(const std::string &v) { SetIfLonger(FHelpPage, v, 0); }
  const std::string &IniFilePath() const { return FIniFilePath; }
  void SetIniFilePath(const std::string &v) { SetIfLonger(FIniFilePath, v, 3); }
  const std::string &SecondIniPath() const { return FSecondIniPath; }
  void SetSecondIniPath(const std::string &v) { SetIfLonger(FSecondIniPath, v, 3); }
  const std::string &ProductName() const { return FProductName; }
  void SetProductName(const std::string &v) { SetIfLonger(FProductName, v, 0); }
  const std::string &DownloadPage() const { return FDownloadPage; }
  void SetDownloadPage(const std::string &v) { SetIfLonger(FDownloadPage, v, 0); }
  const std::string &VersionText() const { return FVersionText; }
  void SetVersionText(const std::string &v) { SetIfLonger(FVersionText, v, 0); }
  const std::string &ProductPage() const { return FProductPage; }
  void SetProductPage(const std::string &v) { SetIfLonger(FProductPage, v, 0); }

  // The settings file, opened anew on every access.
  TIniFile Settings() const { return TIniFile(FIniFilePath); }

  // The per-user settings folder ($XDG_CONFIG_HOME, else ~/.config) with a
  // trailing '/'.
  static std::string ApplicationDataFolder();
  // " major.minorreleasebuild " of a version: 1.2.0.1 gives " 1.201 ".
  static std::string FormatVersion(int major, int minor, int release, int build);
  // True when a temporary file can be created in path and removed again.
  static bool DirectoryWritable(const std::string &path);
  // The user's login name.
  static std::string UserName();
  // The user's home folder ($HOME).
  static std::string UserProfile();
  // The last n characters of text (all of it when shorter).
  static std::string RightPart(const std::string &text, size_t n);

private:
  static void SetIfLonger(std::string &field, const std::string &value, size_t minimum) {
    if (value.size() > minimum) field = value;
  }
  std::string FHelpPage, FIniFilePath, FSecondIniPath, FProductName, FDownloadPage, FVersionText, FProductPage;
};

// The maker's web address, shown in the log at start-up.
inline constexpr const char *kMakerWebAddress = "https://vantabox.example.org/";

// Created by the main window at start-up (anew for each window, so that it
// follows the environment the window starts in) and kept until the process
// ends.
TGlobalObject &GlobalObject();
void CreateGlobalObject();
