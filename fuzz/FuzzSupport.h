#pragma once
// What the fuzz targets share: the media libraries loaded once per process
// (the way the programs load them), the process-wide settings an input may
// have changed put back before the next one, and a stop that libFuzzer
// reports as a crash when a target finds a broken promise.
#include <cstddef>
#include <cstdint>
#include <string>

// Loads the encoder set of media libraries from the system on the first
// call and silences the log; aborts when they cannot be loaded.
void LoadMediaLibrariesOnce();

// The log level, the libraries' log level and their allocation limit as
// they were after loading (option text can change all three).
void RestoreProcessSettings();

// Stops the process with a message on stderr: libFuzzer saves the input.
[[noreturn]] void FuzzFailure(const std::string &message);

// A fresh private folder of the process, for whatever an input makes the
// code under test write; removed when the process ends normally.
std::string MakeScratchFolder(const char *target);

// Makes a folder the current one for the object's life (libFuzzer itself
// resolves its corpus and artifact paths against the folder it started in).
class TCurrentFolder {
public:
  explicit TCurrentFolder(const std::string &path);
  ~TCurrentFolder();
  TCurrentFolder(const TCurrentFolder &) = delete;
  TCurrentFolder &operator=(const TCurrentFolder &) = delete;

private:
  int FPrevious;
};
