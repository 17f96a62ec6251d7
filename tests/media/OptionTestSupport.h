#pragma once
// Shared pieces of the option machinery tests: the media libraries loaded
// with the library log captured, and real format contexts to match against.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "media/FFLog.h"
#include "media/FFPtr.h"
#include "media/OptionError.h"
#include "tests/support/TestSupport.h"

struct TCapturedLine {
  void *Object;
  int Level;
  std::string Text;
};

// Every line the libraries log while a test runs (the machinery logs
// through them too). Installed by TOptionTest, the log router's callback is put
// back at the end.
class TLogCapture {
public:
  static std::vector<TCapturedLine> Lines() {
    std::lock_guard lock(Mutex());
    return Store();
  }
  // The texts logged at the error level.
  static std::vector<std::string> Errors() {
    std::vector<std::string> texts;
    for (const TCapturedLine &line : Lines())
      if (line.Level == AV_LOG_ERROR) texts.push_back(line.Text);
    return texts;
  }
  static void Clear() {
    std::lock_guard lock(Mutex());
    Store().clear();
  }
  static void Callback(void *object, int level, const char *fmt, va_list args) {
    char text[4096];
    std::vsnprintf(text, sizeof text, fmt, args);
    try {
      std::lock_guard lock(Mutex());
      Store().push_back({object, level, text});
    } catch (...) {
      // A log line never throws back into the library.
    }
  }

private:
  static std::mutex &Mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<TCapturedLine> &Store() {
    static std::vector<TCapturedLine> lines;
    return lines;
  }
};

class TOptionTest : public ::testing::Test {
protected:
  void SetUp() override {
    LoadMediaLibraries();
    av::util.av_log_set_callback(&TLogCapture::Callback);
    TLogCapture::Clear();
    LastOptionError().clear();
  }
  // The log router's callback again, as the loader installed it.
  void TearDown() override {
    if (av::util.av_log_set_callback) InstallLogCallback();
  }
};

// A media file opened and probed.
inline ff::InputContextPtr OpenProbed(const std::string &name) {
  AVFormatContext *s = nullptr;
  if (av::format.avformat_open_input(&s, MediaPath(name).c_str(), nullptr, nullptr) < 0) return nullptr;
  ff::InputContextPtr owner(s);
  if (av::format.avformat_find_stream_info(s, nullptr) < 0) return nullptr;
  return owner;
}

// A Matroska muxer context with one stream per type given, in order.
inline ff::OutputContextPtr MakeOutput(std::initializer_list<AVMediaType> types) {
  AVFormatContext *s = nullptr;
  if (av::format.avformat_alloc_output_context2(&s, nullptr, "matroska", nullptr) < 0) return nullptr;
  ff::OutputContextPtr owner(s);
  for (AVMediaType type : types) {
    AVStream *st = av::format.avformat_new_stream(s, nullptr);
    if (!st) return nullptr;
    st->codecpar->codec_type = type;
  }
  return owner;
}

// The entries of a dictionary as "key=value" in dictionary order.
inline std::vector<std::string> Entries(const AVDictionary *dict) {
  std::vector<std::string> entries;
  const AVDictionaryEntry *e = nullptr;
  while ((e = av::util.av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX)))
    entries.push_back(std::string(e->key) + "=" + e->value);
  return entries;
}
