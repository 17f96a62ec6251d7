#pragma once
#include <functional>
#include <string>
#include <vector>

// Full path of a generated test media file.
std::string MediaPath(const std::string &name);

// Loads the encoder set of media libraries from the system, or fails the
// test that asked.
void LoadMediaLibraries();

// The whole content of a file as text ("" when it cannot be read).
std::string ReadTextFile(const std::string &path);

// The names of the entries of folder, sorted.
std::vector<std::string> FilesIn(const std::string &folder);

// A fresh empty folder under the build tree, removed again with the object.
class TTempFolder {
public:
  TTempFolder();
  ~TTempFolder();
  TTempFolder(const TTempFolder &) = delete;
  TTempFolder &operator=(const TTempFolder &) = delete;
  const std::string &Path() const { return FPath; }
  std::string operator/(const std::string &name) const { return FPath + "/" + name; }

private:
  std::string FPath;
};

// vantacel-cli run as a program, with what it printed.
struct TCliRun {
  int Status = -1; // its exit status; -1 when it did not exit
  std::string Out, Err;
};
// Runs vantacel-cli with arguments (already quoted for the shell) and
// waits; environment holds NAME=value assignments for it, or nothing.
TCliRun RunCli(const TTempFolder &dir, const std::string &arguments, const std::string &environment = "");
// Starts vantacel-cli, waits until its error output contains `until`, sends
// it `signal` and waits for its end.
TCliRun RunCliAndSignal(const TTempFolder &dir, const std::string &arguments, const std::string &until, int signal,
                        const std::string &environment = "");

// Runs body in a new process started from this test program, in which
// nothing that earlier tests of the program loaded or set is present (the
// media libraries stay mapped once loaded). Its failures are printed in the
// report of the calling test, which fails with them. Call it first in a test.
void InFreshProcess(const std::function<void()> &body);
