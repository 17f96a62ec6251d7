#pragma once
// Where a conversion writes its GIF.
#include <functional>
#include <string>

// The output folder from the settings (created with its parents when
// missing) + the source's name without its extension + "_(new)" + extension,
// or "_(new_N)" with the first N whose file does not exist yet. A folder
// that cannot be created is replaced by $HOME/dediruduvarodu, which is
// stored; warn receives the message the user should see.
std::string MakeOutputFileName(const std::string &source, const std::string &extension,
                               const std::function<void(const std::string &message)> &warn);
// The same name in a given folder (created when missing); empty when the
// folder cannot be created.
std::string OutputFileNameIn(std::string directory, const std::string &source, const std::string &extension);
// Where a GIF goes: `file` when given, else a new name in `folder` when
// given ("Cannot create output directory FOLDER" when it cannot be
// created), else a new name in the settings' output folder.
std::string GIFTargetName(const std::string &file, const std::string &folder, const std::string &source,
                          const std::function<void(const std::string &message)> &warn);
