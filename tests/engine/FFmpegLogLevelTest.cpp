// -loglevel and -v act on what the application receives: the logger's level.
#include <gtest/gtest.h>

#include "media/Stubs.h"
#include "tests/engine/EngineTestSupport.h"

class FFmpegLogLevel : public TEngineTest {};

TEST_F(FFmpegLogLevel, TheOptionsSetTheLoggersLevel) {
  struct TCase {
    const char *Text;
    TLogLevel Level;
    std::vector<std::string> Delivered; // of the four lines logged afterwards
  };
  const TCase cases[] = {
      {"-loglevel debug", llDebug, {"component debug", "component error", "library debug", "library error"}},
      {"-v quiet", llQuiet, {}},
      {"-loglevel error", llError, {"component error", "library error"}},
      {"-v 40", llVerbose, {"component error", "library error"}},
  };
  TObject component;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Text);
    FLogger->SetLogLevel(llInfo);
    TCustomFFmpeg engine;
    engine.ParseOptions(c.Text);
    EXPECT_EQ(FLogger->LogLevel(), c.Level);
    EXPECT_EQ(av::util.av_log_get_level(), LogLevelToAV(c.Level));
    FReports.clear();
    LogReport(&component, llDebug, "component debug");
    LogReport(&component, llError, "component error");
    // (Each case's own text, so that no line counts as a repeat of the last.)
    av::util.av_log(nullptr, AV_LOG_DEBUG, "library debug after %s\n", c.Text);
    av::util.av_log(nullptr, AV_LOG_ERROR, "library error after %s\n", c.Text);
    std::vector<std::string> delivered;
    for (const TReport &r : FReports) delivered.push_back(r.Text.substr(0, r.Text.find(" after ")));
    EXPECT_EQ(delivered, c.Delivered);
  }
}
