/*
 * Tests the ff codec helpers against a generated H.264 file and freshly opened mpeg4 encoders. The
 * CodecIO fixture opens the file in SetUp, Open binds a decoder to its first stream, and DecodeAll
 * feeds every packet and then drains with a null packet, collecting each frame's best-effort
 * timestamp. Failures are injected by swapping one entry of the av::codec function table through
 * TScopedStub for the length of a scope. Each run is judged by the state, code and message of the
 * result that ended it and by the frames or packets that came out before it.
 */
#include "media/FFCodecIO.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "media/Stubs.h"
#include "tests/support/ScopedStub.h"
#include "tests/support/TestSupport.h"
#include "tools/testmedia/TestMedia.h"

using namespace testmedia;
using ff::TCodecState;

namespace {

// The video of a generated file, opened for decoding.
class CodecIO : public ::testing::Test {
protected:
  // Tests that loop call SetUp again, so every pass rereads the file from its start; the libraries
  // are loaded first because every av:: call goes through their table.
  void SetUp() override {
    LoadMediaLibraries();
    AVFormatContext *raw = nullptr;
    ASSERT_EQ(av::format.avformat_open_input(&raw, MediaPath(kH264Mp4).c_str(), nullptr, nullptr), 0);
    input.reset(raw);
    ASSERT_GE(av::format.avformat_find_stream_info(input.get(), nullptr), 0);
  }
  // A failed open leaves decoder empty, which OpeningReportsWhatWentWrong checks; a later Open
  // replaces the previous decoder.
  ff::TCodecResult Open(int threads = 1) { return ff::OpenDecoder(input->streams[0], threads, nullptr, decoder); }

  // Feeds every packet, then drains; the frames' times in order of output
  // and the result of the step that ended the run.
  ff::TCodecResult DecodeAll(std::vector<int64_t> &times) {
    // One packet and one frame serve the whole run; the packet is unreferenced after each Decode
    // so av_read_frame can fill it again.
    ff::PacketPtr packet = ff::MakePacket();
    ff::FramePtr frame = ff::MakeFrame();
    auto keep = [&](AVFrame *f) { times.push_back(f->best_effort_timestamp); };
    while (av::format.av_read_frame(input.get(), packet.get()) >= 0) {
      const ff::TCodecResult r = ff::Decode(decoder.get(), packet.get(), frame.get(), keep);
      av::codec.av_packet_unref(packet.get());
      // Again means the codec wants more input, so reading goes on; an error ends the run at once
      // and is returned as it stands.
      if (r.State != TCodecState::Again) return r;
    }
    // The null packet starts the drain, which gives up the frames the decoder still holds back; a
    // complete run ends here with EndOfFile.
    return ff::Decode(decoder.get(), nullptr, frame.get(), keep);
  }

  // Declared before decoder, so the decoder is destroyed first.
  ff::InputContextPtr input;
  ff::CodecContextPtr decoder;
};

// Every frame time of the generated H.264 file, in presentation order.
std::vector<int64_t> AllTimes(int count) {
  // Decoded frames are expected in presentation order although packets arrive in decode order.
  std::vector<int64_t> times;
  for (int n = 0; n < count; ++n) times.push_back(n * 512); // 25 fps in 1/12800
  return times;
}

// An encoder for 320x240 pictures, opened.
ff::CodecContextPtr OpenEncoder(const char *name, int bFrames) {
  const AVCodec *codec = av::codec.avcodec_find_encoder_by_name(name);
  ff::CodecContextPtr c(av::codec.avcodec_alloc_context3(codec));
  c->width = kWidth;
  c->height = kHeight;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = AVRational{1, kRate};
  // With B-frames the encoder gives packets out of presentation order, which is why
  // EncodesEveryPictureAndEndsWithTheDrain sorts the times.
  c->max_b_frames = bFrames;
  c->gop_size = 10;
  c->thread_count = 1;
  // EXPECT, not ASSERT, because a gtest ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(ff::OpenCodec(c.get(), codec, nullptr).Ok());
  return c;
}

ff::FramePtr GreyPicture() {
  ff::FramePtr frame = ff::MakeFrame();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = kWidth;
  frame->height = kHeight;
  EXPECT_EQ(av::util.av_frame_get_buffer(frame.get(), 0), 0);
  // Each plane is filled over linesize bytes per row, padding included: full height for luma and
  // half height for the two 4:2:0 chroma planes.
  for (int p = 0; p < 3; ++p)
    std::fill_n(frame->data[p], frame->linesize[p] * (p ? kHeight / 2 : kHeight), uint8_t(128));
  return frame;
}

// Encodes `count` pictures and drains; the packets' times in order of output
// and the result that ended the run.
ff::TCodecResult EncodeAll(AVCodecContext *encoder, int count, std::vector<int64_t> &times) {
  ff::FramePtr picture = GreyPicture();
  ff::PacketPtr packet = ff::MakePacket();
  auto keep = [&](AVPacket *p) { times.push_back(p->pts); };
  for (int n = 0; n < count; ++n) {
    // Picture n gets pts n in the 1/kRate time base, so the packets should carry the pts values 0
    // to count-1.
    picture->pts = n;
    const ff::TCodecResult r = ff::Encode(encoder, picture.get(), packet.get(), keep);
    if (r.State != TCodecState::Again) return r;
  }
  return ff::Encode(encoder, nullptr, packet.get(), keep);
}

} // namespace

TEST_F(CodecIO, DecodesEveryFrameOfABFrameStreamAndEndsWithTheDrain) {
  // Threads 1 and 0 are both run; calling SetUp again gives the second pass a fresh input, and
  // Open replaces the first decoder.
  for (int threads : {1, 0}) {
    SCOPED_TRACE(threads);
    SetUp();
    ASSERT_TRUE(Open(threads).Ok());
    std::vector<int64_t> times;
    const ff::TCodecResult end = DecodeAll(times);
    EXPECT_EQ(end.State, TCodecState::EndOfFile);
    // A clean end carries AVERROR_EOF and no message text.
    EXPECT_EQ(end.Code, AVERROR_EOF);
    EXPECT_EQ(end.Message, "");
    EXPECT_EQ(times, AllTimes(kH264Frames));
    // A drained decoder takes nothing more and gives nothing more.
    ff::FramePtr frame = ff::MakeFrame();
    // After the drain, another null packet and another receive both report EndOfFile instead of an
    // error.
    EXPECT_EQ(ff::SendPacket(decoder.get(), nullptr).State, TCodecState::EndOfFile);
    EXPECT_EQ(ff::ReceiveFrame(decoder.get(), frame.get()).State, TCodecState::EndOfFile);
  }
}

TEST(CodecIOEncoding, EncodesEveryPictureAndEndsWithTheDrain) {
  LoadMediaLibraries();
  // The same encoder with no B-frames and with two.
  for (const auto &[name, bFrames] : {std::pair{"mpeg4", 0}, std::pair{"mpeg4", 2}}) {
    SCOPED_TRACE(bFrames);
    ff::CodecContextPtr encoder = OpenEncoder(name, bFrames);
    std::vector<int64_t> times;
    const ff::TCodecResult end = EncodeAll(encoder.get(), 12, times);
    EXPECT_EQ(end.State, TCodecState::EndOfFile);
    // Every one of the 12 pictures must come out as exactly one packet, the drain included.
    ASSERT_EQ(times.size(), 12u);
    std::sort(times.begin(), times.end());
    for (int n = 0; n < 12; ++n) EXPECT_EQ(times[size_t(n)], n);
  }
}

// Library failures where a real file would rarely give them: the state, the
// code and the message, and nothing leaked (the sanitizer build checks).
TEST_F(CodecIO, ReportsTheStepThatFailed) {
  // Saved so the stubs can forward to the real functions and so the end of the test can check that
  // the table was restored.
  const auto realSend = av::codec.avcodec_send_packet;
  const auto realReceive = av::codec.avcodec_receive_frame;
  struct Case {
    const char *what;
    std::function<void()> inject; // installs the failure; runs the decode
    TCodecState state;
    int code;
    const char *message;
    size_t framesBefore;
  };
  // Shared by the stub lambdas and reset before each case.
  int sends = 0, receives = 0;
  std::vector<int64_t> times;
  ff::TCodecResult result;
  const Case cases[] = {
      {"the fourth packet is refused",
       [&] {
         TScopedStub<&TAVCodecStubs::avcodec_send_packet> stub(av::codec, [&](AVCodecContext *c, const AVPacket *p) {
           // Counts every send, so the fourth packet of the file is refused; by then only one
           // frame has come out of the decoder.
           return ++sends == 4 ? AVERROR_INVALIDDATA : realSend(c, p);
         });
         result = DecodeAll(times);
       },
       TCodecState::Error, AVERROR_INVALIDDATA,
       "avcodec_send_packet: Invalid data found when processing input", 1},
      {"the seventh frame fails",
       [&] {
         TScopedStub<&TAVCodecStubs::avcodec_receive_frame> stub(av::codec, [&](AVCodecContext *c, AVFrame *f) {
           const int r = realReceive(c, f);
           // Only successful receives are counted, so EAGAIN returns never bring the seventh frame
           // closer.
           if (r == 0 && ++receives == 7) {
             // The frame is released before the failure is reported, so the stub itself leaves no
             // reference behind.
             av::util.av_frame_unref(f);
             return AVERROR(EIO);
           }
           return r;
         });
         result = DecodeAll(times);
       },
       TCodecState::Error, AVERROR(EIO), "avcodec_receive_frame: I/O error", 6},
      {"the codec takes no packet and gives no frame",
       [&] {
         TScopedStub<&TAVCodecStubs::avcodec_send_packet> stub(
             av::codec, [](AVCodecContext *, const AVPacket *) { return AVERROR(EAGAIN); });
         result = DecodeAll(times);
       },
       TCodecState::Error, AVERROR(EAGAIN), "avcodec_send_packet: Resource temporarily unavailable / Try again", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case reopens the file and the decoder, and clears the counters and the times.
    SetUp();
    ASSERT_TRUE(Open().Ok());
    sends = receives = 0;
    times.clear();
    // Installs the stub, runs the decode, and removes the stub when the lambda returns.
    c.inject();
    EXPECT_EQ(result.State, c.state);
    EXPECT_EQ(result.Code, c.code);
    EXPECT_EQ(result.Message, c.message);
    EXPECT_EQ(times.size(), c.framesBefore);
  }
  // The table is itself again.
  EXPECT_EQ(av::codec.avcodec_send_packet, realSend);
  EXPECT_EQ(av::codec.avcodec_receive_frame, realReceive);
}

TEST_F(CodecIO, SendsAgainWhatTheCodecCouldNotTakeYet) {
  // Every packet is first refused until the waiting frames are collected,
  // as a codec with a full output queue does.
  const auto realSend = av::codec.avcodec_send_packet;
  // refuse flips on every call: the first send of each packet flips it to false and returns
  // EAGAIN, and the second flips it back to true and forwards. Decode must therefore collect
  // frames and send the same packet again.
  bool refuse = true;
  TScopedStub<&TAVCodecStubs::avcodec_send_packet> stub(av::codec, [&](AVCodecContext *c, const AVPacket *p) {
    refuse = !refuse;
    return !refuse ? AVERROR(EAGAIN) : realSend(c, p);
  });
  ASSERT_TRUE(Open().Ok());
  std::vector<int64_t> times;
  EXPECT_EQ(DecodeAll(times).State, TCodecState::EndOfFile);
  // Every frame still comes out once and in order, so no refused packet was lost or sent twice.
  EXPECT_EQ(times, AllTimes(kH264Frames));
}

TEST_F(CodecIO, OpeningReportsWhatWentWrong) {
  {
    TScopedStub<&TAVCodecStubs::avcodec_open2> stub(
        av::codec, [](AVCodecContext *, const AVCodec *, AVDictionary **) { return AVERROR(EINVAL); });
    const ff::TCodecResult r = Open();
    EXPECT_EQ(r.State, TCodecState::Error);
    EXPECT_EQ(r.Message, "avcodec_open2: Invalid argument / Invalid data found when processing input");
    // After a failed avcodec_open2 no half-opened decoder is left behind.
    EXPECT_FALSE(decoder);
  }
  {
    TScopedStub<&TAVCodecStubs::avcodec_find_decoder> stub(av::codec, [](AVCodecID) -> const AVCodec * {
      return nullptr;
    });
    const ff::TCodecResult r = Open();
    // A missing decoder is reported with AVERROR_DECODER_NOT_FOUND, although the library call
    // itself returned only a null pointer.
    EXPECT_EQ(r.Code, AVERROR_DECODER_NOT_FOUND);
    EXPECT_EQ(r.Message, "avcodec_find_decoder: Decoder not found");
    EXPECT_FALSE(decoder);
  }
  const ff::TCodecResult r = Open(0);
  ASSERT_TRUE(r.Ok()) << r.Message;
  // Opening sets the decoder's packet time base from the stream's time base.
  EXPECT_EQ(decoder->pkt_timebase.den, input->streams[0]->time_base.den);
}

TEST(CodecIOEncoding, ReportsTheStepThatFailed) {
  LoadMediaLibraries();
  const auto realReceive = av::codec.avcodec_receive_packet;
  {
    ff::CodecContextPtr encoder = OpenEncoder("mpeg4", 0);
    TScopedStub<&TAVCodecStubs::avcodec_send_frame> stub(
        av::codec, [](AVCodecContext *, const AVFrame *) { return AVERROR(ENOMEM); });
    std::vector<int64_t> times;
    const ff::TCodecResult r = EncodeAll(encoder.get(), 3, times);
    EXPECT_EQ(r.State, TCodecState::Error);
    EXPECT_EQ(r.Message, "avcodec_send_frame: Not enough space / Out of memory");
    EXPECT_TRUE(times.empty());
  }
  {
    ff::CodecContextPtr encoder = OpenEncoder("mpeg4", 0);
    int packets = 0;
    TScopedStub<&TAVCodecStubs::avcodec_receive_packet> stub(av::codec, [&](AVCodecContext *c, AVPacket *p) {
      const int r = realReceive(c, p);
      // The third successful packet is turned into AVERROR_BUG after being released, so only two
      // packet times are kept.
      if (r == 0 && ++packets == 3) {
        av::codec.av_packet_unref(p);
        return AVERROR_BUG;
      }
      return r;
    });
    std::vector<int64_t> times;
    const ff::TCodecResult r = EncodeAll(encoder.get(), 5, times);
    EXPECT_EQ(r.State, TCodecState::Error);
    EXPECT_EQ(r.Code, AVERROR_BUG);
    EXPECT_EQ(r.Message, "avcodec_receive_packet: Internal bug");
    EXPECT_EQ(times.size(), 2u);
  }
}

TEST_F(CodecIO, AnOutputLeftByAThrowingCallbackIsReleased) {
  ASSERT_TRUE(Open().Ok());
  ff::PacketPtr packet = ff::MakePacket();
  ff::FramePtr frame = ff::MakeFrame();
  bool thrown = false;
  // Packets are fed until one of them yields a frame, which makes the callback throw.
  while (!thrown && av::format.av_read_frame(input.get(), packet.get()) >= 0) {
    try {
      ff::Decode(decoder.get(), packet.get(), frame.get(), [](AVFrame *) { throw std::runtime_error("stop"); });
    } catch (const std::runtime_error &) {
      thrown = true;
    }
    // Runs for the packet whose callback threw too, since the exception was caught above.
    av::codec.av_packet_unref(packet.get());
  }
  EXPECT_TRUE(thrown);
  // Decode must have unreferenced the frame while the exception left it, so no buffer is still
  // held.
  EXPECT_EQ(frame->buf[0], nullptr);
}
