// Option text as a whole: where tokens end, and text that cannot be split.
#include <gtest/gtest.h>

#include "tests/engine/EngineTestSupport.h"

class FFmpegOptionText : public TEngineTest {};

TEST_F(FFmpegOptionText, AnUnclosedQuoteIsAnError) {
  const std::string text = "-y -metadata \"title=Holiday -t 3";
  const std::string message = "Unclosed double quote in option text: " + text;
  {
    TCustomFFmpeg engine;
    EXPECT_EQ(RaisedText<FFmpegException>(engine, text), message);
    EXPECT_EQ(engine.LastErrorText(), message);
    EXPECT_EQ(engine.EngineOptions().OverwriteOutputFiles, 0); // nothing applied
  }
  {
    TCustomFFmpeg engine;
    engine.SetStrictParsing(false);
    engine.ParseOptions(text); // said, and the options before it still count
    EXPECT_TRUE(Reported(&engine, llError, message));
    EXPECT_EQ(engine.EngineOptions().OverwriteOutputFiles, 1);
  }
}

TEST_F(FFmpegOptionText, LineEndsSeparateOptions) {
  TCustomFFmpeg engine;
  engine.ParseOptions("-y\n-t\r\n3\t-vsync\n2");
  EXPECT_EQ(engine.EngineOptions().OverwriteOutputFiles, 1);
  EXPECT_EQ(engine.FileOptions().RecordingTime, 3000000);
  EXPECT_EQ(engine.EngineOptions().VideoSyncMethod, 2);
}
