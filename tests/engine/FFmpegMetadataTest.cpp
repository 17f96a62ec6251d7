// The metadata and chapters a new output gets: copied from the inputs,
// mapped by hand, set by "-metadata", and chapters cut to the recorded
// stretch. On metadata.mkv (global tags, "language" on both streams, "title"
// on the audio, three chapters of one second).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "media/MyUtils.h"
#include "tests/engine/EngineTestSupport.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace testmedia;

namespace {

using FFmpegMetadata = TEngineTest;

// The input opened, options parsed, and an output to the null muxer (video
// and audio, no file) tried; r is its result.
std::unique_ptr<TCustomFFmpeg> Open(const std::string &options, int *r = nullptr) {
  auto engine = std::make_unique<TCustomFFmpeg>();
  EXPECT_EQ(engine->OpenInputFile(nullptr, MediaPath(kMetadataMkv)), 0);
  engine->ParseOptions("-f null " + options);
  const int opened = engine->OpenOutputFile("-", false);
  if (r) *r = opened;
  else EXPECT_EQ(opened, 0) << engine->LastErrorText();
  return engine;
}

std::string Tag(const AVDictionary *d, const char *key) {
  const AVDictionaryEntry *e = av::util.av_dict_get(d, key, nullptr, 0);
  return e ? e->value : "(none)";
}

AVFormatContext *Muxer(const TCustomFFmpeg &engine) { return engine.OutputFiles()[0].Context; }

struct TChapter {
  int64_t Id, Start, End; // milliseconds
  std::string Title;
  bool operator==(const TChapter &) const = default;
};
void PrintTo(const TChapter &c, std::ostream *os) {
  *os << "{" << c.Id << ", " << c.Start << ", " << c.End << ", " << c.Title << "}";
}

std::vector<TChapter> Chapters(const AVFormatContext *s) {
  std::vector<TChapter> chapters;
  for (unsigned i = 0; i < s->nb_chapters; ++i) {
    const AVChapter *c = s->chapters[i];
    auto ms = [&](int64_t t) { return av::util.av_rescale_q(t, c->time_base, AVRational{1, 1000}); };
    chapters.push_back({c->id, ms(c->start), ms(c->end), Tag(c->metadata, "title")});
  }
  return chapters;
}

TEST_F(FFmpegMetadata, TheInputsMetadataIsCopiedByDefault) {
  auto engine = Open("");
  AVFormatContext *oc = Muxer(*engine);
  EXPECT_EQ(Tag(oc->metadata, "title"), "Vantacel test clip");
  EXPECT_EQ(Tag(oc->metadata, "comment"), "Frame numbers drawn as blocks");
  EXPECT_EQ(Tag(oc->streams[0]->metadata, "language"), "eng");
  EXPECT_EQ(Tag(oc->streams[1]->metadata, "language"), "ger");
  EXPECT_EQ(Tag(oc->streams[1]->metadata, "title"), "Tone");
  EXPECT_EQ(Chapters(oc).size(), 3u);
}

TEST_F(FFmpegMetadata, MetadataOptionsSetAndRemoveKeys) {
  auto engine = Open("-metadata title=Changed -metadata comment= -metadata:s:a language=fre "
                     "-metadata:s:v:0 title=Pictures -metadata:c:1 title=Middle -metadata:g genre=Other");
  AVFormatContext *oc = Muxer(*engine);
  EXPECT_EQ(Tag(oc->metadata, "title"), "Changed");
  EXPECT_EQ(Tag(oc->metadata, "comment"), "(none)");
  EXPECT_EQ(Tag(oc->metadata, "genre"), "Other");
  EXPECT_EQ(Tag(oc->streams[1]->metadata, "language"), "fre");
  EXPECT_EQ(Tag(oc->streams[0]->metadata, "language"), "eng");
  EXPECT_EQ(Tag(oc->streams[0]->metadata, "title"), "Pictures");
  EXPECT_EQ(Tag(oc->chapters[1]->metadata, "title"), "Middle");
  // The last stream looked at (the audio) decides what is logged.
  EXPECT_TRUE(Reported(engine.get(), llDebug, "ret 0, stream_spec v:0"));
}

TEST_F(FFmpegMetadata, MapsCopyFromTheNamedPlaceAndStopTheDefaultCopy) {
  {
    // Global from the audio stream: the global default copy is off.
    auto engine = Open("-map_metadata 0:s:a");
    AVFormatContext *oc = Muxer(*engine);
    EXPECT_EQ(Tag(oc->metadata, "title"), "Tone");
    EXPECT_EQ(Tag(oc->metadata, "comment"), "(none)");
  }
  {
    // Every video stream from the input's global tags. Both sides count as
    // mapped by hand: neither the streams nor the file get the default copy.
    auto engine = Open("-map_metadata:s:v 0");
    AVFormatContext *oc = Muxer(*engine);
    EXPECT_EQ(Tag(oc->streams[0]->metadata, "title"), "Vantacel test clip");
    EXPECT_EQ(Tag(oc->streams[0]->metadata, "language"), "(none)");
    EXPECT_EQ(Tag(oc->streams[1]->metadata, "language"), "(none)");
    EXPECT_EQ(Tag(oc->metadata, "title"), "(none)");
  }
  {
    // From a chapter: the chapters come without their own tags.
    auto engine = Open("-map_metadata 0:c:1");
    AVFormatContext *oc = Muxer(*engine);
    EXPECT_EQ(Tag(oc->metadata, "title"), "Chapter 2");
    ASSERT_EQ(Chapters(oc).size(), 3u);
    EXPECT_EQ(Chapters(oc)[0].Title, "(none)");
  }
  {
    // A negative input index skips the map.
    auto engine = Open("-map_metadata -1");
    EXPECT_EQ(Tag(Muxer(*engine)->metadata, "title"), "Vantacel test clip");
  }
}

TEST_F(FFmpegMetadata, BadSpecifiersAndIndexesFailTheOpening) {
  const std::string invalid = ErrorText("check_stream_specifier", AVERROR(EINVAL));
  struct TCase {
    std::string Options, Text;
  };
  const TCase cases[] = {
      {"-metadata broken", "No \"=\" character in metadata string broken."},
      {"-metadata:c:9 title=x", "Invalid chapter index 9 in metadata specifier."},
      {"-metadata:p:0 title=x", "Invalid metadata specifier p:0."},
      {"-metadata:x title=x", "Invalid metadata type x."},
      {"-metadata:sv title=x", "Invalid metadata specifier v."},
      {"-metadata:s:q title=x", invalid},
      {"-map_metadata 3", "Invalid input file index 3 while processing metadata maps"},
      {"-map_metadata 0:c:7", "Invalid chapter index 7 while processing metadata maps."},
      {"-map_metadata 0:p:0", "Invalid program index 0 while processing metadata maps."},
      {"-map_metadata:c:0 0", "Invalid chapter index 0 while processing metadata maps."},
      {"-map_metadata 0:s:s", "Stream specifier s does not match  any streams."},
      {"-map_metadata 0:s:q", invalid},
      {"-map_metadata 0:z", "Invalid metadata type z."},
      {"-map_chapters 4", "Invalid input file index 4 in chapter mapping."},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Options);
    FReports.clear();
    int r = 0;
    auto engine = Open(c.Options, &r);
    EXPECT_LT(r, 0);
    EXPECT_EQ(engine->LastErrorText(), c.Text);
    EXPECT_THAT(engine->OutputFiles(), IsEmpty());
    EXPECT_THAT(engine->OutputStreams(), IsEmpty());
  }
  // A metadata specifier that cannot be read is reported as fatal.
  FReports.clear();
  int r = 0;
  auto engine = Open("-map_metadata:sv 0", &r);
  EXPECT_EQ(r, -1);
  EXPECT_TRUE(Reported(engine.get(), llFatal, "Invalid metadata specifier v."));
}

TEST_F(FFmpegMetadata, ChaptersAreCutToTheRecordedStretch) {
  struct TCase {
    const char *Options;
    std::vector<TChapter> Chapters;
  };
  const TCase cases[] = {
      {"", {{1, 0, 1000, "Chapter 1"}, {2, 1000, 2000, "Chapter 2"}, {3, 2000, 3000, "Chapter 3"}}},
      {"-ss 1.5 -t 1", {{2, 0, 500, "Chapter 2"}, {3, 500, 1000, "Chapter 3"}}},
      {"-ss 2.5", {{3, 0, 500, "Chapter 3"}}},
      {"-t 1.5", {{1, 0, 1000, "Chapter 1"}, {2, 1000, 1500, "Chapter 2"}}},
      {"-ss 4", {}},
      {"-map_chapters -1", {}},
      {"-map_chapters 0 -t 0.5", {{1, 0, 500, "Chapter 1"}}},
      // Times whose chapter-time-base values (nanoseconds in Matroska) lie
      // beyond 64 bits: a start after every chapter, a length without end.
      {"-ss 2222222222224", {}},
      {"-t 2222222222224", {{1, 0, 1000, "Chapter 1"}, {2, 1000, 2000, "Chapter 2"}, {3, 2000, 3000, "Chapter 3"}}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Options);
    auto engine = Open(c.Options);
    ASSERT_EQ(engine->InputFiles()[0].TimestampOffset, 0);
    EXPECT_EQ(Chapters(Muxer(*engine)), c.Chapters);
  }
}

} // namespace
