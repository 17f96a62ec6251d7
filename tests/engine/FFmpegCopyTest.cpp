// Streams copied without decoding, read back packet by packet: the source's
// own data at the source's times, the key frame they start with, bit-stream
// filters on the way, and the copies a task refuses.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/StreamReadBack.h"
#include "tests/engine/TranscodeTestSupport.h"

using namespace testmedia;
using namespace readback;

namespace {

class TCopyTest : public TEngineTest {
protected:
  TTempFolder FDir;
};

} // namespace

TEST_F(TCopyTest, CopiedPacketsAreTheSourcesOwn) {
  for (const char *output : {"copy.mkv", "copy.mp4", "copy.nut"}) {
    SCOPED_TRACE(output);
    TCustomFFmpeg engine;
    ASSERT_EQ(Transcode(engine, MediaPath(kVideoAudioMp4), "", FDir / output, "-c copy"), "");
    EXPECT_TRUE(Reported(&engine, llInfo, "  Stream #0:0 -> #0:0 (copy) (video)"));
    EXPECT_TRUE(Reported(&engine, llInfo, "  Stream #0:1 -> #0:1 (copy) (audio)"));
    for (const AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}) {
      SCOPED_TRACE(av::util.av_get_media_type_string(type));
      const TPackets source = ReadPackets(MediaPath(kVideoAudioMp4), type), copy = ReadPackets(FDir / output, type);
      ASSERT_TRUE(copy.Opened);
      EXPECT_EQ(copy.Codec, source.Codec);
      ASSERT_EQ(copy.Packets.size(), source.Packets.size());
      for (size_t k = 0; k < copy.Packets.size(); k++) {
        SCOPED_TRACE(k);
        const TPacket &a = source.Packets[k], &b = copy.Packets[k];
        EXPECT_EQ(b.Data, a.Data);
        EXPECT_EQ(b.Key, a.Key);
        // At the source's times, to the millisecond the formats share.
        EXPECT_NEAR(double(b.Pts - copy.Packets[0].Pts), double(a.Pts - source.Packets[0].Pts), 1000);
      }
    }
    // And it plays.
    EXPECT_EQ(ReadBack(FDir / output).Numbers, Range(0, kVideoAudioFrames));
  }
}

// AVI keeps only the order of its packets: for pictures decoded later than
// they are stored the demuxer knows no presentation time. Copied into any
// container that takes the codecs, every packet arrives as it was, and every
// picture is shown when the source shows it.
TEST_F(TCopyTest, CopiesOutOfAviShowEveryPictureAtItsTime) {
  for (const char *input : {kBFramesMp3Avi, kBFramesAc3Avi}) {
    const TReadBack shown = ReadBack(MediaPath(input));
    ASSERT_EQ(shown.Numbers, Range(0, kBFramesFrames)) << input;
    for (const char *extension : {"mkv", "nut", "mp4", "avi"}) {
      const std::string output = FDir / (std::filesystem::path(input).stem().string() + "." + extension);
      SCOPED_TRACE(output);
      TCustomFFmpeg engine;
      ASSERT_EQ(Transcode(engine, MediaPath(input), "", output, "-c copy"), "");
      for (const AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}) {
        SCOPED_TRACE(av::util.av_get_media_type_string(type));
        const TPackets source = ReadPackets(MediaPath(input), type), copy = ReadPackets(output, type);
        ASSERT_EQ(copy.Packets.size(), source.Packets.size());
        for (size_t k = 0; k < copy.Packets.size(); k++) {
          EXPECT_EQ(copy.Packets[k].Data, source.Packets[k].Data) << "packet " << k;
          // AVI itself keeps none.
          if (strcmp(extension, "avi") != 0) {
            EXPECT_NE(copy.Packets[k].Pts, AV_NOPTS_VALUE) << "packet " << k;
          }
        }
      }
      const TReadBack r = ReadBack(output);
      EXPECT_EQ(r.Numbers, shown.Numbers);
      ASSERT_EQ(r.Times.size(), shown.Times.size());
      for (size_t k = 0; k < r.Times.size(); k++)
        EXPECT_NEAR(double(r.Times[k] - r.Times[0]), double(shown.Times[k] - shown.Times[0]), 1000) << "picture " << k;
    }
  }
}

TEST_F(TCopyTest, ACopyStartsAtAKeyFrameUnlessAskedOtherwise) {
  // From 0.5 s on: the first picture there is 13, a key frame comes every
  // 12 pictures (0, 12, 24 ...), each lasts 40 ms.
  TCustomFFmpeg keyed, all;
  ASSERT_EQ(Transcode(keyed, MediaPath(kMpeg4Avi), "", FDir / "keyed.mkv", "-c copy -ss 0.5"), "");
  ASSERT_EQ(Transcode(all, MediaPath(kMpeg4Avi), "", FDir / "all.mkv", "-c copy -ss 0.5 -copyinkf"), "");

  const TPackets k = ReadPackets(FDir / "keyed.mkv", AVMEDIA_TYPE_VIDEO);
  ASSERT_EQ(k.Packets.size(), size_t(kMpeg4Frames - 24));
  EXPECT_TRUE(k.Packets[0].Key);
  EXPECT_EQ(k.Packets[0].Pts, 24 * 40000 - 500000); // moved to the output's start
  EXPECT_EQ(ReadBack(FDir / "keyed.mkv").Numbers, Range(24, kMpeg4Frames));

  const TPackets a = ReadPackets(FDir / "all.mkv", AVMEDIA_TYPE_VIDEO);
  ASSERT_EQ(a.Packets.size(), size_t(kMpeg4Frames - 13));
  EXPECT_FALSE(a.Packets[0].Key);
  EXPECT_EQ(a.Packets[11].Data, k.Packets[0].Data);
}

TEST_F(TCopyTest, BitstreamFiltersWorkOnCopiedPackets) {
  // H.264 as MP4 stores it (lengths before its units) made into a raw
  // stream (start codes before them).
  TCustomFFmpeg engine;
  ASSERT_EQ(Transcode(engine, MediaPath(kH264Mp4), "", FDir / "raw.h264", "-c:v copy -bsf:v h264_mp4toannexb"), "");
  const TPackets source = ReadPackets(MediaPath(kH264Mp4), AVMEDIA_TYPE_VIDEO);
  ASSERT_FALSE(source.Packets.empty());
  const std::vector<uint8_t> startCode{0, 0, 0, 1};
  EXPECT_NE(std::vector<uint8_t>(source.Packets[0].Data.begin(), source.Packets[0].Data.begin() + 4), startCode);
  std::ifstream in(FDir / "raw.h264", std::ios::binary);
  std::vector<uint8_t> head(4);
  in.read(reinterpret_cast<char *>(head.data()), 4);
  EXPECT_EQ(head, startCode);
  EXPECT_EQ(ReadBack(FDir / "raw.h264").Numbers, Range(0, kH264Frames));
}

TEST_F(TCopyTest, CopyingSamplesSomethingWantsDecodedIsRefused) {
  TCustomFFmpeg engine;
  engine.OnAudioHook = [](TCustomFFmpeg &, int64_t, uint8_t *, int, int, int, AVSampleFormat) {};
  EXPECT_EQ(Transcode(engine, MediaPath(kVideoAudioMp4), "", FDir / "hooked.mkv", "-c copy"),
            "-acodec copy and AudioHook are incompatible (frames are not decoded)");
  EXPECT_FALSE(std::filesystem::exists(FDir / "hooked.mkv"));
  // Decoding the sound for the hook while the pictures are copied is fine.
  TCustomFFmpeg mixed;
  int blocks = 0;
  mixed.OnAudioHook = [&](TCustomFFmpeg &, int64_t, uint8_t *, int, int, int, AVSampleFormat) { blocks++; };
  ASSERT_EQ(Transcode(mixed, MediaPath(kVideoAudioMp4), "", FDir / "mixed.mkv", "-c:v copy -c:a mp2"), "");
  EXPECT_GT(blocks, 80);
  EXPECT_EQ(ReadBack(FDir / "mixed.mkv").Numbers, Range(0, kVideoAudioFrames));
}
