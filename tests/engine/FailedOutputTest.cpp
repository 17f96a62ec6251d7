// What a task leaves on disk when it fails: no file it created (a file
// without its trailer would look like a result), a file that was there
// before as it was, and after a stop a finished file.
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/TranscodeTestSupport.h"

using namespace testmedia;

namespace {

// Limits the size of every file this process writes (RLIMIT_FSIZE), so that
// writing past it fails with "File too large" as on a full disk, until it
// goes.
class TFileSizeLimit {
public:
  explicit TFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &FOld);
    FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = FOld;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &FOld);
    std::signal(SIGXFSZ, FOldHandler);
  }
  TFileSizeLimit(const TFileSizeLimit &) = delete;
  TFileSizeLimit &operator=(const TFileSizeLimit &) = delete;

private:
  rlimit FOld{};
  void (*FOldHandler)(int) = SIG_DFL;
};

std::string FileText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A transcode of kMpeg4Avi that fails part way once its output reaches
// 64 KiB: every picture ten times at the best quality is far more.
constexpr const char *kLargeOutput = "-c:v mpeg4 -q:v 1 -r 250";
constexpr rlim_t kSizeLimit = 65536;

class TFailedOutputTest : public TEngineTest {
protected:
  TTempFolder FDir;
};

} // namespace

TEST_F(TFailedOutputTest, AFailedTaskRemovesTheFilesItCreated) {
  struct TCase {
    const char *Output, *Options;
    bool LimitSize;
    const char *Failure; // what the failure says, "" for anything
  };
  const TCase cases[] = {
      // At set-up: WebM takes no MPEG-4, and the muxer refuses the header
      // after writing part of it.
      {"copy.webm", "-c copy", false, ""},
      // Part way: writes fail once the file has grown to the limit.
      {"large.avi", kLargeOutput, true, "File too large"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Output);
    const std::string output = FDir / c.Output;
    TCustomFFmpeg engine;
    std::string failure;
    {
      std::optional<TFileSizeLimit> limit;
      if (c.LimitSize) limit.emplace(kSizeLimit);
      failure = Transcode(engine, MediaPath(kMpeg4Avi), "", output, c.Options);
    }
    EXPECT_NE(failure, "");
    EXPECT_NE(failure.find(c.Failure), std::string::npos) << failure;
    EXPECT_FALSE(std::filesystem::exists(output)) << "an unfinished output was left behind";
    EXPECT_TRUE(Reported(&engine, llWarning,
                         "Removed output file \"" + output + "\", which the failed task left unfinished"));
  }
}

TEST_F(TFailedOutputTest, AStoppedTaskKeepsItsFinishedOutput) {
  TCustomFFmpeg engine;
  engine.SetProgressInterval(0);
  engine.OnProgress = [](TCustomFFmpeg &e, const TEngineProgress &p) {
    if (p.FrameNumber >= 10) e.Control().Stop();
  };
  ASSERT_EQ(Transcode(engine, MediaPath(kMpeg4Avi), "", FDir / "stopped.mkv", kLargeOutput), "");
  EXPECT_FALSE(engine.FinishedNormally());
  const TReadBack r = ReadBack(FDir / "stopped.mkv");
  ASSERT_TRUE(r.Opened);
  EXPECT_GE(r.Numbers.size(), 10u);
  EXPECT_EQ(r.Numbers.front(), 0);
}

// A file at the output's path that the engine did not create is never
// removed; one the task fails before writing anything into is left as it
// was.
TEST_F(TFailedOutputTest, AFileThatWasThereBeforeIsNotRemoved) {
  const std::string before = "a file of the user's, there before the task\n";
  struct TCase {
    const char *Output, *Options;
    bool LimitSize, KeepsText;
  };
  const TCase cases[] = {
      // H.263 takes only its few standard picture sizes: the set-up fails
      // before the header.
      {"h263.avi", "-c:v h263", false, true},
      {"copy.webm", "-c copy", false, false},
      {"large.avi", kLargeOutput, true, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Output);
    const std::string output = FDir / c.Output;
    std::ofstream(output, std::ios::binary) << before;
    TCustomFFmpeg engine;
    {
      std::optional<TFileSizeLimit> limit;
      if (c.LimitSize) limit.emplace(kSizeLimit);
      EXPECT_NE(Transcode(engine, MediaPath(kMpeg4Avi), "", output, c.Options), "");
    }
    ASSERT_TRUE(std::filesystem::exists(output));
    if (c.KeepsText) {
      EXPECT_EQ(FileText(output), before);
    }
    for (const std::string &text : ReportsAt(&engine, llWarning)) {
      EXPECT_EQ(text.rfind("Removed", 0), std::string::npos) << text;
    }
  }
  // A task that succeeds overwrites it as before, none of it left after the
  // new file's end.
  const std::string output = FDir / "done.avi";
  {
    std::ofstream out(output, std::ios::binary);
    for (int i = 0; i < 4000; i++) out << before;
  }
  TCustomFFmpeg engine;
  ASSERT_EQ(Transcode(engine, MediaPath(kMpeg4Avi), "", output, "-c:v mpeg4 -vframes 1"), "");
  EXPECT_EQ(ReadBack(output).Numbers, Range(0, 1));
  EXPECT_EQ(FileText(output).find(before), std::string::npos);
}
