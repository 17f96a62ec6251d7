#pragma once
// Shared pieces of the engine tests: the media libraries loaded, every
// report and library line captured, and input files opened for real.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/FFmpeg.h"
#include "media/FFLog.h"
#include "media/OptionError.h"
#include "tests/media/OptionTestSupport.h" // Entries
#include "tests/support/TestSupport.h"
#include "tools/testmedia/TestMedia.h"

struct TReport {
  TObject *Sender;
  TLogLevel Level;
  std::string Text;
};

class TEngineTest : public ::testing::Test {
protected:
  void SetUp() override {
    LoadMediaLibraries();
    FLogger = std::make_unique<TFFLogger>();
    FLogger->SetTriggerEventInMainThread(false);
    FLogger->SetLogLevel(llDebug);
    FLogger->SetOnLog([this](TObject *sender, unsigned, TLogLevel level, const std::string &text) {
      FReports.push_back({sender, level, text});
    });
    LastOptionError().clear();
  }
  void TearDown() override {
    if (av::util.av_max_alloc) av::util.av_max_alloc(INT_MAX);
  }

  // The reports of sender with exactly this text and level.
  bool Reported(const TObject *sender, TLogLevel level, const std::string &text) const {
    return std::any_of(FReports.begin(), FReports.end(), [&](const TReport &r) {
      return r.Sender == sender && r.Level == level && r.Text == text;
    });
  }
  // The texts sender reported at level.
  std::vector<std::string> ReportsAt(const TObject *sender, TLogLevel level) const {
    std::vector<std::string> texts;
    for (const TReport &r : FReports)
      if (r.Sender == sender && r.Level == level) texts.push_back(r.Text);
    return texts;
  }

  // Opens a media file as engine's next input file, with the per-file
  // options parsed so far.
  static int AddInput(TCustomFFmpeg &engine, const std::string &path) { return engine.OpenInputFile(nullptr, path); }
  static int AddMedia(TCustomFFmpeg &engine, const std::string &name) { return AddInput(engine, MediaPath(name)); }

  std::vector<TReport> FReports;
  std::unique_ptr<TFFLogger> FLogger;
};

// Per-stream values as (specifier, value) pairs.
template <class T> std::vector<std::pair<std::string, T>> Pairs(const TSpecOptions<T> &list) {
  std::vector<std::pair<std::string, T>> pairs;
  for (const TSpecOption<T> &o : list) pairs.emplace_back(o.Specifier, o.Value);
  return pairs;
}

// The message of the exception that text raises in engine, or "" when it
// raises none.
template <class E> std::string RaisedText(TCustomFFmpeg &engine, const std::string &text) {
  try {
    engine.ParseOptions(text);
  } catch (const E &e) {
    return e.what();
  }
  return "";
}

// Makes folder the current one, and goes back where it was when it goes.
class TCurrentFolder {
public:
  explicit TCurrentFolder(const std::string &folder) : FOld(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~TCurrentFolder() { std::filesystem::current_path(FOld); }
  TCurrentFolder(const TCurrentFolder &) = delete;
  TCurrentFolder &operator=(const TCurrentFolder &) = delete;

private:
  std::filesystem::path FOld;
};

// The input stream each output stream of engine is fed from.
inline std::vector<int> Sources(const TCustomFFmpeg &engine) {
  std::vector<int> sources;
  for (const TOutputStreamRec &ost : engine.OutputStreams()) sources.push_back(ost.SourceIndex);
  return sources;
}
