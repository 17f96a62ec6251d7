// Opening output files through the engine, on generated media and the real
// libraries: the output records, the choice of streams, the file the muxer
// writes to, and the clean-up of attempts that fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "media/MyUtils.h"
#include "platform/Format.h"
#include "tests/engine/EngineTestSupport.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace testmedia;

namespace {

using FFmpegOutput = TEngineTest;

std::vector<int> Discards(const TCustomFFmpeg &engine) {
  std::vector<int> discards;
  for (const TInputStreamRec &ist : engine.InputStreams()) discards.push_back(ist.Discard);
  return discards;
}

// An engine with media opened as its input and options parsed for the
// output.
std::unique_ptr<TCustomFFmpeg> EngineFor(const char *media, const std::string &options) {
  auto engine = std::make_unique<TCustomFFmpeg>();
  EXPECT_EQ(engine->OpenInputFile(nullptr, MediaPath(media)), 0);
  engine->ParseOptions(options);
  return engine;
}

// Runs twice, with and without -s; without it the encoder context's width and height stay 0. The
// output name is used as it stands, and no file is created for it under the forced frame-output
// format.
TEST_F(FFmpegOutput, TheApplicationsOutputTakesTheVideoAndOpensNoFile) {
  TTempFolder dir;
  TCurrentFolder inside(dir.Path());
  for (const bool sized : {true, false}) {
    SCOPED_TRACE(sized);
    auto engine = EngineFor(kVideoAudioMp4, std::string(sized ? " -s 320x240" : "") +
                                                " -f rawrgb -c:v rawvideo -pix_fmt bgr24 -ss 1.5 -t 2");
    // With "-f rawrgb" given, the name is not used to pick a muxer; compare
    // NoMuxerForTheNameKeepsTheOptions, where the same name fails without -f.
    ASSERT_EQ(engine->OpenOutputFile("140737488355328", false), 0);

    ASSERT_EQ(engine->OutputFiles().size(), 1u);
    const TOutputFileRec &file = engine->OutputFiles()[0];
    EXPECT_EQ(file.Context->oformat, FindFrameOutputFormat("rawrgb"));
    EXPECT_EQ(file.Muxer->Context(), file.Context);
    // A null pb shows the frame-output format opened no I/O context, which is why the folder stays
    // empty at the end.
    EXPECT_EQ(file.Context->pb, nullptr);
    EXPECT_EQ(file.FirstStreamIndex, 0);
    // The engine keeps times in microseconds: -ss 1.5 becomes 1500000 and -t 2 becomes 2000000,
    // and the total duration follows the recording time.
    EXPECT_EQ(file.StartTime, 1500000);
    EXPECT_EQ(file.RecordingTime, 2000000);
    EXPECT_EQ(file.SizeLimit, INT64_MAX);
    // Without -muxdelay the muxer's max_delay is 700000, while MuxerValuesComeFromTheContext sets
    // it to 250000 from -muxdelay 0.25.
    EXPECT_EQ(file.Context->max_delay, 700000);
    EXPECT_EQ(engine->TotalDuration(), 2000000);

    ASSERT_EQ(engine->OutputStreams().size(), 1u);
    const TOutputStreamRec &ost = engine->OutputStreams()[0];
    EXPECT_EQ(ost.FileIndex, 0);
    EXPECT_EQ(ost.Index, 0);
    EXPECT_EQ(ost.Stream, file.Context->streams[0]);
    EXPECT_EQ(ost.Stream->codecpar->codec_type, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(ost.SourceIndex, 0);
    EXPECT_EQ(ost.SyncIndex, 0);
    ASSERT_NE(ost.Encoder, nullptr);
    EXPECT_STREQ(ost.Encoder->name, "rawvideo");
    EXPECT_EQ(ost.StreamCopy, 0);
    EXPECT_EQ(ost.EncoderContext->width, sized ? 320 : 0);
    EXPECT_EQ(ost.EncoderContext->height, sized ? 240 : 0);
    EXPECT_EQ(ost.EncoderContext->pix_fmt, AV_PIX_FMT_BGR24);
    EXPECT_EQ(ost.ScalerFlags, SWS_BICUBIC);
    EXPECT_EQ(ost.LastWrittenPts, AV_NOPTS_VALUE);
    // The frame-output format has no audio codec: the audio is not read.
    EXPECT_THAT(Discards(*engine), ElementsAre(0, 1));

    // After a successful open, the per-output options are reset: lists are emptied, the forced
    // format is cleared and the recording time returns to INT64_MAX, so they do not carry over to
    // a later output.
    const TFileOptions &context = engine->FileOptions();
    EXPECT_THAT(context.FrameSizes, IsEmpty());
    EXPECT_THAT(context.CodecNames, IsEmpty());
    EXPECT_EQ(context.ForcedFormatName, "");
    EXPECT_EQ(context.StartTime, 0);
    EXPECT_EQ(context.RecordingTime, INT64_MAX);
    EXPECT_THAT(FilesIn(dir.Path()), IsEmpty());
  }
}

// Without -map, each media type that is not disabled contributes one input stream. The expected
// stream numbers apply to streams.mkv, as the comment below explains.
TEST_F(FFmpegOutput, AutomaticSelectionTakesTheLargestPictureTheMostChannelsAndTheFirstSubtitles) {
  TTempFolder dir;
  // streams.mkv: 1 is the first of the two largest pictures, 4 the first of
  // the two 5.1 streams, 6 the first subtitle stream.
  struct TCase {
    const char *Options, *Name;
    std::vector<int> Sources;
  };
  const TCase cases[] = {
      {"", "all.mkv", {1, 4, 6}},
      {"-vn", "novideo.mkv", {4, 6}},
      {"-an -sn", "video.mkv", {1}},
      {"-vn -an -sn", "nothing.mkv", {}},
      {"-f rawrgb", "1", {1}},
      {"-f rawrgb -scodec copy", "1", {1, 6}},
      {"", "sound.wav", {4}},
      {"-f null", "-", {1, 4}},
  };
  // A format such as rawrgb named by -f, or one inferred from the extension such as wav, limits
  // which types are selected. A "-scodec copy" adds subtitles that rawrgb would otherwise leave
  // out.
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Options);
    auto engine = EngineFor(kStreamsMkv, c.Options);
    ASSERT_EQ(engine->OpenOutputFile(dir / c.Name, false), 0) << engine->LastErrorText();
    EXPECT_EQ(Sources(*engine), c.Sources);
    // The discard flag of each input stream must be set exactly when no output stream takes it
    // from that stream. Comparing with the bool coerces it to 0 or 1.
    for (size_t i = 0; i < engine->InputStreams().size(); ++i)
      EXPECT_EQ(engine->InputStreams()[i].Discard,
                std::find(c.Sources.begin(), c.Sources.end(), int(i)) == c.Sources.end())
          << i;
  }
}

// Each -map entry gives one output stream, in the order written, even when the same input stream
// is repeated.
TEST_F(FFmpegOutput, MapsCreateAStreamPerEntryInOrder) {
  TTempFolder dir;
  struct TCase {
    const char *Options;
    std::vector<int> Sources, Syncs;
  };
  // In "0:1,0:4" the part after the comma names the sync stream, so source 1 syncs on 4. A "-map
  // -0:v:1" removes the earlier entry for that stream, leaving only 5. With "-map 0 -an -sn", only
  // the video and the other streams remain.
  const TCase cases[] = {
      {"-map 0:0 -map 0:0", {0, 0}, {0, 0}},
      {"-map 0:1,0:4 -map 0:3", {1, 3}, {4, 3}},
      {"-map 0 -an -sn", {0, 1, 2, 8, 9}, {0, 1, 2, 8, 9}},
      {"-map 0:v:1 -map 0:a:2 -map -0:v:1", {5}, {5}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Options);
    auto engine = EngineFor(kStreamsMkv, c.Options);
    ASSERT_EQ(engine->OpenOutputFile(dir / "out.mkv", false), 0) << engine->LastErrorText();
    EXPECT_EQ(Sources(*engine), c.Sources);
    std::vector<int> syncs;
    for (const TOutputStreamRec &ost : engine->OutputStreams()) syncs.push_back(ost.SyncIndex);
    EXPECT_EQ(syncs, c.Syncs);
  }
  // Mapped attachments are copied.
  auto engine = EngineFor(kStreamsMkv, "-map 0:t");
  ASSERT_EQ(engine->OpenOutputFile(dir / "out.mkv", false), 0);
  ASSERT_EQ(engine->OutputStreams().size(), 2u);
  EXPECT_EQ(engine->OutputStreams()[0].StreamCopy, 1);
  EXPECT_EQ(engine->OutputStreams()[0].Stream->codecpar->codec_type, AVMEDIA_TYPE_ATTACHMENT);
}

// An attached file becomes an extra output stream with no source stream, so its SourceIndex is -1.
// Its bytes go into extradata, and its base name goes into the "filename" metadata.
TEST_F(FFmpegOutput, AttachedFilesBecomeAttachmentStreams) {
  TTempFolder dir;
  // The empty file is written with no bytes, to reach the size check rather than the open check.
  const std::string font = dir / "font.ttf", empty = dir / "empty.ttf";
  std::ofstream(font) << "not really a font";
  std::ofstream{empty};
  auto engine = EngineFor(kMpeg4Avi, "-attach " + font);
  ASSERT_EQ(engine->OpenOutputFile(dir / "out.mkv", false), 0) << engine->LastErrorText();
  ASSERT_EQ(engine->OutputStreams().size(), 2u);
  const TOutputStreamRec &ost = engine->OutputStreams()[1];
  EXPECT_EQ(ost.SourceIndex, -1);
  EXPECT_EQ(ost.StreamCopy, 0);
  EXPECT_EQ(ost.AttachmentFileName, font);
  const AVCodecParameters *par = ost.Stream->codecpar;
  EXPECT_EQ(par->codec_type, AVMEDIA_TYPE_ATTACHMENT);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(par->extradata), size_t(par->extradata_size)),
            "not really a font");
  EXPECT_STREQ(av::util.av_dict_get(ost.Stream->metadata, "filename", nullptr, 0)->value, "font.ttf");

  struct TCase {
    std::string Name, Text;
  };
  const TCase failures[] = {
      {dir / "missing.ttf", Format("Could not open attachment file %s.", (dir / "missing.ttf").c_str())},
      {empty, Format("Could not get size of the attachment %s.", empty.c_str())},
  };
  // Each failure returns -1 and removes the output streams already created. The output file is
  // never created, which is checked once after the loop.
  for (const TCase &c : failures) {
    auto failing = EngineFor(kMpeg4Avi, "-attach " + c.Name);
    EXPECT_EQ(failing->OpenOutputFile(dir / "failed.mkv", false), -1);
    EXPECT_EQ(failing->LastErrorText(), c.Text);
    EXPECT_THAT(failing->OutputStreams(), IsEmpty());
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "failed.mkv"));
}

// Opening creates the output file empty at once. CleanUp removes it when nothing was written into
// it, and it also drops the output and input records.
TEST_F(FFmpegOutput, TheFileIsCreatedAndRemovedWhenNothingWasWritten) {
  TTempFolder dir;
  const std::string out = dir / "out.mkv", kept = dir / "kept.mkv";
  {
    auto engine = EngineFor(kMpeg4Avi, "-c copy");
    ASSERT_EQ(engine->OpenOutputFile(out, false), 0);
    EXPECT_NE(engine->OutputFiles()[0].Context->pb, nullptr);
    EXPECT_EQ(FileSizeOnDisk(out), 0);
    engine->CleanUp();
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_THAT(engine->OutputFiles(), IsEmpty());
    EXPECT_THAT(engine->InputFiles(), IsEmpty());
  }
  {
    // This block writes four bytes straight through the file's pb. The engine's destructor then
    // runs the same clean-up, and the file is kept because it is no longer empty.
    auto engine = EngineFor(kMpeg4Avi, "-c copy");
    ASSERT_EQ(engine->OpenOutputFile(kept, false), 0);
    av::format.avio_write(engine->OutputFiles()[0].Context->pb, reinterpret_cast<const uint8_t *>("data"), 4);
  } // the engine's destruction cleans up too
  EXPECT_EQ(FileSizeOnDisk(kept), 4);
}

TEST_F(FFmpegOutput, FailuresAfterTheMuxerExistsTakeTheAttemptBack) {
  TTempFolder dir;
  std::ofstream(dir / "file.txt") << "x";
  struct TCase {
    std::string Options, Name, Text;
  };
  // The first two cases fail when the file is opened, with the system's error text. The metadata
  // case fails only after the file exists, so the file is removed again.
  const TCase cases[] = {
      {"-s 320x240", dir / "missing/out.mkv", (dir / "missing/out.mkv") + ": No such file or directory"},
      {"-s 320x240", dir / "file.txt/out.mkv", (dir / "file.txt/out.mkv") + ": Not a directory"},
      // Fails after the file was opened: the file goes again.
      {"-metadata broken", dir / "out.mkv", "No \"=\" character in metadata string broken."},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    auto engine = EngineFor(kStreamsMkv, c.Options);
    EXPECT_EQ(engine->OpenOutputFile(c.Name, false), -1);
    EXPECT_EQ(engine->LastErrorText(), c.Text);
    // A failed attempt takes back its records and also clears the parsed per-output options. Only
    // the file written before the loop remains in the folder.
    EXPECT_THAT(engine->OutputFiles(), IsEmpty());
    EXPECT_THAT(engine->OutputStreams(), IsEmpty());
    EXPECT_THAT(engine->FileOptions().FrameSizes, IsEmpty());
    EXPECT_THAT(engine->FileOptions().Metadata, IsEmpty());
    EXPECT_THAT(FilesIn(dir.Path()), ElementsAre("file.txt"));
    // A later attempt starts afresh.
    EXPECT_EQ(engine->OpenOutputFile(dir / "next.mkv", false), 0);
    // With the options cleared, the next open falls back to automatic selection: 1, 4 and 6 in
    // streams.mkv.
    EXPECT_THAT(Sources(*engine), ElementsAre(1, 4, 6));
  }
}

TEST_F(FFmpegOutput, AFolderThatCannotBeWrittenIsReported) {
  TTempFolder dir;
  const std::string folder = dir / "locked";
  std::filesystem::create_directory(folder);
  // The folder is left readable and searchable but not writable. The check below decides which
  // result to expect.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // A process with every right (root) writes there all the same.
  const bool locked = access(folder.c_str(), W_OK) != 0;
  auto engine = EngineFor(kMpeg4Avi, "");
  const int r = engine->OpenOutputFile(folder + "/out.mkv", false);
  if (locked) {
    EXPECT_EQ(r, -1);
    EXPECT_EQ(engine->LastErrorText(), folder + "/out.mkv: Permission denied");
  } else {
    EXPECT_EQ(r, 0);
    // Where writing succeeded, CleanUp removes the empty output, so both branches end with an
    // empty folder.
    engine->CleanUp();
  }
  EXPECT_THAT(FilesIn(folder), IsEmpty());
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
}

// Here, finding no muxer fails before anything is set up, and the parsed -s value stays in
// FrameSizes. This differs from FailuresAfterTheMuxerExistsTakeTheAttemptBack, where the options
// are cleared.
TEST_F(FFmpegOutput, NoMuxerForTheNameKeepsTheOptions) {
  struct TCase {
    const char *Options, *Name, *Message;
  };
  // The output is at fault, not the input; the library says why.
  for (const TCase &c :
       {TCase{"-f nosuch -s 320x240", "out.mkv",
              "out.mkv: Invalid argument (Requested output format 'nosuch' is not a suitable output format)"},
        TCase{"-s 320x240", "out.unknownextension",
              "out.unknownextension: Invalid argument (Unable to find a suitable output format for "
              "'out.unknownextension')"},
        TCase{"-s 320x240", "140737488355328",
              "140737488355328: Invalid argument (Unable to find a suitable output format for '140737488355328')"}}) {
    SCOPED_TRACE(c.Options);
    auto engine = EngineFor(kMpeg4Avi, c.Options);
    EXPECT_EQ(engine->OpenOutputFile(c.Name, false), -1);
    EXPECT_EQ(engine->LastErrorText(), c.Message);
    EXPECT_THAT(engine->OutputFiles(), IsEmpty());
    EXPECT_EQ(engine->FileOptions().FrameSizes.size(), 1u);
  }
}

// An unknown encoder name raises FFmpegException instead of returning -1. The attempt is still
// taken back: no streams, no file record, no options and no file on disk.
TEST_F(FFmpegOutput, AFatalValueRaisesAndTakesTheAttemptBack) {
  TTempFolder dir;
  auto engine = EngineFor(kVideoAudioMp4, "-c:a nosuch -s 320x240");
  try {
    engine->OpenOutputFile(dir / "out.mkv", false);
    FAIL() << "no exception";
  } catch (const FFmpegException &e) {
    EXPECT_STREQ(e.what(), "Unknown encoder 'nosuch'");
  }
  EXPECT_THAT(engine->OutputStreams(), IsEmpty());
  EXPECT_THAT(engine->OutputFiles(), IsEmpty());
  EXPECT_THAT(engine->FileOptions().FrameSizes, IsEmpty());
  EXPECT_THAT(FilesIn(dir.Path()), IsEmpty());
}

// Each duration option is converted to microseconds: -muxdelay 0.25 sets max_delay to 250000, and
// -muxpreload 0.5 is passed to the muxer as "preload" = "500000". -packetsize is passed through
// unchanged.
TEST_F(FFmpegOutput, MuxerValuesComeFromTheContext) {
  TTempFolder dir;
  auto engine = EngineFor(kMpeg4Avi, "-muxpreload 0.5 -muxdelay 0.25 -fs 1000000 -t 4 -packetsize 500");
  ASSERT_EQ(engine->OpenOutputFile(dir / "out.mpg", false), 0);
  const TOutputFileRec &file = engine->OutputFiles()[0];
  EXPECT_EQ(file.Context->max_delay, 250000);
  EXPECT_EQ(file.SizeLimit, 1000000);
  EXPECT_EQ(file.RecordingTime, 4000000);
  EXPECT_STREQ(av::util.av_dict_get(file.Options->Get(), "preload", nullptr, 0)->value, "500000");
  EXPECT_STREQ(av::util.av_dict_get(file.Options->Get(), "packetsize", nullptr, 0)->value, "500");
  EXPECT_EQ(engine->TotalDuration(), 4000000);
}

// OpenOutputFile returns the new file's index, so the second call returns 1. Streams are numbered
// globally across files: the first file holds stream 0, so the second starts at FirstStreamIndex
// 1. Each stream's Index still counts from 0 within its own file.
TEST_F(FFmpegOutput, SeveralOutputsNumberTheirStreamsOneAfterAnother) {
  TTempFolder dir;
  auto engine = EngineFor(kStreamsMkv, "-f rawrgb");
  ASSERT_EQ(engine->OpenOutputFile("1", false), 0);
  // Options are parsed again before the second open, because the first open reset them. Here -vn
  // leaves the null output only the audio stream, 4.
  engine->ParseOptions("-f null -vn");
  ASSERT_EQ(engine->OpenOutputFile("-", false), 1);
  ASSERT_EQ(engine->OutputFiles().size(), 2u);
  EXPECT_EQ(engine->OutputFiles()[1].FirstStreamIndex, 1);
  EXPECT_THAT(Sources(*engine), ElementsAre(1, 4));
  EXPECT_EQ(engine->OutputStreams()[1].FileIndex, 1);
  EXPECT_EQ(engine->OutputStreams()[1].Index, 0);
}

} // namespace
