#pragma once
#include <string>

#include "platform/Object.h"

// The base of every media component: its about text, version and I/O
// time limits.
class TFFBaseComponent : public TObject {
public:
  const std::string &About() const { return FAbout; }
  void SetAbout(const std::string &about) { FAbout = about; }
  static std::string Version() { return "4.6b"; }

  // Milliseconds a blocking library read or write may take.
  int ReadTimeout() const { return FReadTimeout; }
  void SetReadTimeout(int ms) { FReadTimeout = ms; }
  int WriteTimeout() const { return FWriteTimeout; }
  void SetWriteTimeout(int ms) { FWriteTimeout = ms; }

private:
  std::string FAbout;
  int FReadTimeout = 30000;
  int FWriteTimeout = 30000;
};
