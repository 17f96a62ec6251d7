// Opening input files through the engine, on generated media and the real
// libraries: the records, the offsets, the options an input takes, the
// failures and the attachments it dumps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/Format.h"
#include "tests/engine/EngineTestSupport.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using namespace testmedia;

namespace {

using FFmpegInput = TEngineTest;

// The temporary stream is closed at the end of the statement, so the text is on disk before the
// engine looks for the file.
void WriteText(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

// OpenInputFile returns the new file's index; the OnBeforeFindStreamInfo callback runs once per
// file, with this engine as sender and that file's context, in opening order.
TEST_F(FFmpegInput, OpensByProbingAndNumbersFilesAndStreamsInOrder) {
  TCustomFFmpeg engine;
  std::vector<AVFormatContext *> probed;
  engine.OnBeforeFindStreamInfo = [&](TCustomFFmpeg &sender, AVFormatContext *s) {
    EXPECT_EQ(&sender, &engine);
    probed.push_back(s);
  };
  ASSERT_EQ(engine.OpenInputFile(nullptr, MediaPath(kVideoAudioMp4)), 0);
  ASSERT_EQ(engine.OpenInputFile(nullptr, MediaPath(kMpeg4Avi)), 1);

  const std::vector<TInputFileRec> &files = engine.InputFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(probed, (std::vector<AVFormatContext *>{files[0].Context.get(), files[1].Context.get()}));
  EXPECT_EQ(files[0].FirstStreamIndex, 0);
  EXPECT_EQ(files[0].StreamCount, 2);
  EXPECT_EQ(files[1].FirstStreamIndex, 2);
  EXPECT_EQ(files[1].StreamCount, 1);
  EXPECT_STREQ(files[1].Context->iformat->name, "avi");
  // Neither file starts late, so nothing moves their timestamps.
  EXPECT_EQ(files[0].TimestampOffset, -files[0].Context->start_time);
  EXPECT_EQ(files[1].TimestampOffset, 0);
  EXPECT_EQ(engine.LongestInputDuration(), files[0].Context->duration);

  struct TExpected {
    int File;
    const char *Decoder;
    int Width;
  };
  // Expected values by global stream index; the avi's only stream is stream 0 of its own context,
  // hence the index choice for i == 2 below.
  const TExpected expected[] = {{0, "h264", 320}, {0, "aac", 0}, {1, "mpeg4", 320}};
  ASSERT_EQ(engine.InputStreams().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const TInputStreamRec &ist = engine.InputStreams()[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(ist.FileIndex, expected[i].File);
    EXPECT_EQ(ist.Stream, files[size_t(ist.FileIndex)].Context->streams[i == 2 ? 0 : i]);
    // Opening sets Discard to 1 on every stream record, while the demuxer stream keeps
    // AVDISCARD_DEFAULT.
    EXPECT_EQ(ist.Discard, 1);
    ASSERT_NE(ist.Decoder, nullptr);
    EXPECT_STREQ(ist.Decoder->name, expected[i].Decoder);
    ASSERT_NE(ist.DecoderContext, nullptr);
    EXPECT_EQ(ist.DecoderContext->codec_id, ist.Stream->codecpar->codec_id);
    EXPECT_EQ(ist.DecoderContext->width, expected[i].Width);
    // Without -itsscale, every scale is 1.0.
    EXPECT_EQ(ist.TimestampScale, 1.0);
    EXPECT_EQ(ist.Stream->discard, AVDISCARD_DEFAULT);
  }
}

// Offsets are in microseconds: "-ss 0.2" gives -200000, and "-itsoffset 2 -ss 0.5" gives 2000000 -
// 500000 = 1500000. Without -copyts, the demuxer's start time is subtracted as well; with it, only
// the -itsoffset value of 2000000 remains.
TEST_F(FFmpegInput, StartTimeOffsetAndCopiedTimestampsGiveTheFileOffset) {
  struct TCase {
    const char *Media, *Options;
    int64_t Offset; // plus minus the demuxer's start time (without -copyts)
    bool Copyts;
  };
  const TCase cases[] = {
      {kProgramsTs, "", 0, false},
      {kProgramsTs, "-ss 0.2", -200000, false},
      {kVideoAudioMp4, "-itsoffset 2", 2000000, false},
      {kProgramsTs, "-itsoffset 2 -ss 0.5", 2000000 - 500000, false},
      {kProgramsTs, "-itsoffset 2 -ss 0.5 -copyts", 2000000, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Media) + " " + c.Options);
    TCustomFFmpeg engine;
    // "-t 3" is added to every case to show which option outlives the opening.
    engine.ParseOptions(std::string(c.Options) + " -t 3");
    ASSERT_EQ(engine.OpenInputFile(nullptr, MediaPath(c.Media)), 0);
    const TInputFileRec &file = engine.InputFiles()[0];
    const int64_t start = file.Context->start_time;
    if (std::string(c.Media) == kProgramsTs) {
      EXPECT_GT(start, 0); // so that the case means something
    }
    EXPECT_EQ(file.TimestampOffset, c.Copyts ? c.Offset : c.Offset - start);
    // Everything but the recording time was for this input.
    EXPECT_EQ(engine.FileOptions().StartTime, 0);
    EXPECT_EQ(engine.FileOptions().InputTimestampOffset, 0);
    // The recording time of 3 s stays as 3000000 for the output.
    EXPECT_EQ(engine.FileOptions().RecordingTime, 3000000);
  }
}

// Seeking 60 s into the short raw file fails, but the file still opens as index 0; the warning
// names the path and the position to three decimals.
TEST_F(FFmpegInput, SeekingPastTheEndOnlyWarns) {
  TCustomFFmpeg engine;
  engine.ParseOptions("-ss 60");
  ASSERT_EQ(engine.OpenInputFile(nullptr, MediaPath(kRawH264)), 0);
  EXPECT_TRUE(Reported(&engine, llWarning,
                       Format("%s: could not seek to position 60.000", MediaPath(kRawH264).c_str())));
}

// "-itsscale:v 2" reaches only the video; the tag is set from a fourcc in one case and from a
// number in the other; "-an" makes the demuxer drop the whole audio stream. The later engines show
// "-vn -sn" dropping both streams of the subtitle file, and "-vdt 8" setting video to
// AVDISCARD_NONREF while audio keeps the default.
TEST_F(FFmpegInput, PerStreamValuesReachTheStreams) {
  TCustomFFmpeg engine;
  engine.ParseOptions("-itsscale:v 2 -tag:v XVID -atag 0x31 -an");
  ASSERT_EQ(engine.OpenInputFile(nullptr, MediaPath(kVideoAudioMp4)), 0);
  const TInputStreamRec &video = engine.InputStreams()[0], &audio = engine.InputStreams()[1];
  EXPECT_EQ(video.TimestampScale, 2.0);
  EXPECT_EQ(audio.TimestampScale, 1.0);
  EXPECT_EQ(video.DecoderContext->codec_tag, MKTAG('X', 'V', 'I', 'D'));
  EXPECT_EQ(audio.DecoderContext->codec_tag, 0x31u);
  EXPECT_EQ(video.Stream->discard, AVDISCARD_DEFAULT);
  EXPECT_EQ(audio.Stream->discard, AVDISCARD_ALL);

  TCustomFFmpeg other;
  other.ParseOptions("-vn -sn");
  ASSERT_EQ(other.OpenInputFile(nullptr, MediaPath(kSubtitleMkv)), 0);
  EXPECT_EQ(other.InputStreams()[0].Stream->discard, AVDISCARD_ALL);
  EXPECT_EQ(other.InputStreams()[1].Stream->discard, AVDISCARD_ALL);

  TCustomFFmpeg threshold;
  threshold.ParseOptions("-vdt 8");
  ASSERT_EQ(threshold.OpenInputFile(nullptr, MediaPath(kVideoAudioMp4)), 0);
  EXPECT_EQ(threshold.InputStreams()[0].Stream->discard, AVDISCARD_NONREF);
  EXPECT_EQ(threshold.InputStreams()[1].Stream->discard, AVDISCARD_DEFAULT);
}

// Both spellings force the h263 decoder onto an mpeg4 stream, and the codec id is rewritten both
// in the stream's parameters and in the decoder context.
TEST_F(FFmpegInput, ForcedDecodersAreWrittenIntoTheStream) {
  for (const char *options : {"-c:v h263", "-vcodec h263"}) {
    SCOPED_TRACE(options);
    TCustomFFmpeg engine;
    engine.ParseOptions(options);
    ASSERT_EQ(engine.OpenInputFile(nullptr, MediaPath(kMpeg4Avi)), 0);
    const TInputStreamRec &video = engine.InputStreams()[0];
    EXPECT_STREQ(video.Decoder->name, "h263");
    EXPECT_EQ(video.Stream->codecpar->codec_id, AV_CODEC_ID_H263);
    EXPECT_EQ(video.DecoderContext->codec_id, AV_CODEC_ID_H263);
  }
}

// "-s:a 32x16" comes after "-s:v 160x120", so 32x16 becomes the demuxer's frame size even though
// its specifier names audio.
TEST_F(FFmpegInput, OnlyTheLastPerStreamValueBecomesAFormatOption) {
  // The raw demuxer reads any bytes as pictures of the size it is given.
  TCustomFFmpeg engine;
  engine.ParseOptions("-f rawvideo -s:v 160x120 -s:a 32x16 -pix_fmt gray -r 5");
  ASSERT_EQ(engine.OpenInputFile(nullptr, MediaPath(kGarbageAvi)), 0);
  const AVCodecParameters *par = engine.InputStreams()[0].Stream->codecpar;
  EXPECT_EQ(par->width, 32);
  EXPECT_EQ(par->height, 16);
  EXPECT_EQ(par->format, AV_PIX_FMT_GRAY8);
  EXPECT_EQ(engine.InputStreams()[0].Stream->r_frame_rate.num, 5);
}

// A strict engine raises for a format option that the avi demuxer does not take, and adds no file
// or stream record. A lenient one opens the file as index 0 and keeps the same text as
// LastErrorText.
TEST_F(FFmpegInput, AFormatOptionNoDemuxerTakesRaisesOnlyWhenStrict) {
  TCustomFFmpeg strict;
  strict.ParseOptions("-s 32x16");
  try {
    strict.OpenInputFile(nullptr, MediaPath(kMpeg4Avi));
    FAIL() << "no exception";
  } catch (const FFmpegException &e) {
    EXPECT_STREQ(e.what(), "Option video_size not found.");
  }
  EXPECT_THAT(strict.InputFiles(), IsEmpty());
  EXPECT_THAT(strict.InputStreams(), IsEmpty());

  TCustomFFmpeg lenient;
  lenient.SetStrictParsing(false);
  lenient.ParseOptions("-s 32x16");
  EXPECT_EQ(lenient.OpenInputFile(nullptr, MediaPath(kMpeg4Avi)), 0);
  EXPECT_EQ(lenient.LastErrorText(), "Option video_size not found.");
}

// Every failure returns the library's negative code, sets LastErrorText to the text of the fatal
// report and adds no record. "-s 320x240" is appended so that one frame size can show that the
// options survive.
TEST_F(FFmpegInput, FailuresReturnTheLibraryCodeAndAddNothing) {
  const std::string missing = MediaPath("missing.avi"), mpeg4 = MediaPath(kMpeg4Avi), huge = MediaPath(kHugeTableMp4);
  struct TCase {
    std::string Options, Path;
    int Code;
    std::string Text;
  };
  const TCase cases[] = {
      {"-f nosuch", mpeg4, AVERROR(EINVAL), "Unknown input format: \"nosuch\""},
      {"", missing, AVERROR(ENOENT), missing + ": No such file or directory"},
      // With the demuxer's own reason.
      {"-f mp4", mpeg4, AVERROR_INVALIDDATA, mpeg4 + ": Invalid data found when processing input (mov: moov atom not found)"},
      {"", std::string(3000, 'x'), AVERROR(ENAMETOOLONG), std::string(3000, 'x') + ": File name too long"},
      // Out of memory only because the file asks for the impossible.
      {"", huge, AVERROR(ENOMEM),
       huge + ": Not enough space / Out of memory: the file is damaged, its header gives a size beyond what memory "
              "can hold (mov: error reading header)"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Options + " " + c.Path.substr(0, 80));
    FReports.clear();
    TCustomFFmpeg engine;
    engine.ParseOptions(c.Options + " -s 320x240");
    EXPECT_EQ(engine.OpenInputFile(nullptr, c.Path), c.Code);
    EXPECT_EQ(engine.LastErrorText(), c.Text);
    EXPECT_TRUE(Reported(&engine, llFatal, c.Text));
    EXPECT_THAT(engine.InputFiles(), IsEmpty());
    EXPECT_THAT(engine.InputStreams(), IsEmpty());
    // The options stay for the caller, who drops the task.
    EXPECT_EQ(engine.FileOptions().FrameSizes.size(), 1u);
  }
}

// Decoder errors raise instead of returning a code. An h264 decoder for audio is the wrong type,
// whichever of the two spellings asks for it, and no record is added.
TEST_F(FFmpegInput, UnknownOrMismatchedDecodersRaise) {
  struct TCase {
    const char *Options, *Raised;
  };
  const TCase cases[] = {
      {"-c:v nosuch", "Unknown decoder 'nosuch'"},
      {"-c:a h264", "Invalid decoder type 'h264'"},
      {"-acodec h264", "Invalid decoder type 'h264'"},
      {"-vcodec nosuch", "Unknown decoder 'nosuch'"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Options);
    TCustomFFmpeg engine;
    engine.ParseOptions(c.Options);
    try {
      engine.OpenInputFile(nullptr, MediaPath(kVideoAudioMp4));
      ADD_FAILURE() << "no exception";
    } catch (const FFmpegException &e) {
      EXPECT_STREQ(e.what(), c.Raised);
    }
    EXPECT_THAT(engine.InputFiles(), IsEmpty());
    EXPECT_THAT(engine.InputStreams(), IsEmpty());
  }
}

// A stop requested before opening aborts with AVERROR_EXIT and an info report. After Reset, the
// same engine opens the file as index 0, so the aborted attempt used no index.
TEST_F(FFmpegInput, AStopRequestAbortsTheOpening) {
  TCustomFFmpeg engine;
  engine.Control().Stop();
  EXPECT_EQ(engine.OpenInputFile(nullptr, MediaPath(kMpeg4Avi)), AVERROR_EXIT);
  EXPECT_TRUE(Reported(&engine, llInfo, "reading/writing broken"));
  engine.Control().Reset();
  EXPECT_EQ(engine.OpenInputFile(nullptr, MediaPath(kMpeg4Avi)), 0);
}

// The current folder is set to parent/work, so dumps land there. ":t" with an empty name writes
// under the attachment's own name, and ":8 copy.txt" names the file outright.
TEST_F(FFmpegInput, DumpsAttachmentsUnderTheirOwnNamesInsideTheFolder) {
  TTempFolder parent;
  const std::string dir = parent / "work";
  std::filesystem::create_directory(dir);
  TCurrentFolder inside(dir);

  TCustomFFmpeg engine;
  engine.ParseOptions("-dump_attachment:t \"\" -dump_attachment:8 copy.txt");
  ASSERT_EQ(engine.OpenInputFile(nullptr, MediaPath(kStreamsMkv)), 0);
  EXPECT_EQ(ReadTextFile(dir + "/" + kAttachmentName), kAttachmentText);
  EXPECT_EQ(ReadTextFile(dir + "/copy.txt"), kAttachmentText);
  // The tag of stream 9 names a file one folder up: only its name is used.
  EXPECT_EQ(ReadTextFile(dir + "/escape.txt"), kAttachmentText);
  // Nothing was written beside the work folder.
  EXPECT_FALSE(std::filesystem::exists(parent / "escape.txt"));
}

// A file of the same name is kept with a warning, which also becomes LastErrorText, and the open
// still succeeds. In the loop, "-y -n" ends with -n and keeps "old", while "-y" alone overwrites
// it with the attachment.
TEST_F(FFmpegInput, AnExistingFileIsKeptUnlessOverwritingIsAllowed) {
  TTempFolder dir;
  TCurrentFolder inside(dir.Path());
  WriteText(kAttachmentName, "old");
  {
    TCustomFFmpeg engine;
    engine.ParseOptions("-dump_attachment:8 \"\"");
    ASSERT_EQ(engine.OpenInputFile(nullptr, MediaPath(kStreamsMkv)), 0);
    const std::string message = Format("File \"%s\" already exists. Ignore.", kAttachmentName);
    EXPECT_EQ(engine.LastErrorText(), message);
    EXPECT_TRUE(Reported(&engine, llWarning, message));
    EXPECT_EQ(ReadTextFile(kAttachmentName), "old");
  }
  for (const char *options : {"-y -n", "-y"}) {
    TCustomFFmpeg engine;
    engine.ParseOptions(std::string(options) + " -dump_attachment:8 \"\"");
    ASSERT_EQ(engine.OpenInputFile(nullptr, MediaPath(kStreamsMkv)), 0);
    EXPECT_EQ(ReadTextFile(kAttachmentName), std::string(options) == "-y" ? kAttachmentText : "old") << options;
  }
}

// Neither dump can be made, yet the file opens; each gives only a warning, and x.bin is never
// created. The video stream's case, after it, raises instead.
TEST_F(FFmpegInput, AttachmentDumpsThatCannotBeMade) {
  TTempFolder dir;
  TCurrentFolder inside(dir.Path());
  {
    // Subtitle stream 6 carries no extradata.
    TCustomFFmpeg engine;
    engine.ParseOptions("-dump_attachment:6 x.bin -dump_attachment:8 missing/x.bin");
    ASSERT_EQ(engine.OpenInputFile(nullptr, MediaPath(kStreamsMkv)), 0);
    EXPECT_TRUE(Reported(&engine, llWarning, "No extradata to dump in stream #0:6."));
    EXPECT_TRUE(Reported(&engine, llWarning, "Could not open file missing/x.bin for writing."));
    EXPECT_FALSE(std::filesystem::exists("x.bin"));
  }
  // The video stream has extradata but no name to write it under.
  TCustomFFmpeg engine;
  engine.ParseOptions("-dump_attachment:v:1 \"\"");
  try {
    engine.OpenInputFile(nullptr, MediaPath(kStreamsMkv));
    FAIL() << "no exception";
  } catch (const FFmpegException &e) {
    EXPECT_STREQ(e.what(), "No filename specified and no \"filename\" tag in stream #0:1.");
  }
}

} // namespace
