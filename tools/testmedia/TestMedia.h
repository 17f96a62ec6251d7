#pragma once
// The catalogue of generated test media: file names and the values the
// generator used, so that tests can check what they read against them.
#include <string>

#include "media/FFmpegHeaders.h"

namespace testmedia {

// MPEG-4 Part 2 in AVI: 320x240, 25 fps, 50 frames, a key frame every 12.
inline constexpr const char *kMpeg4Avi = "mpeg4.avi";
inline constexpr int kMpeg4Frames = 50, kMpeg4Gop = 12;

// H.264 in MP4 with two B-frames, key frames exactly every 10 frames.
inline constexpr const char *kH264Mp4 = "h264.mp4";
inline constexpr int kH264Frames = 60, kH264Gop = 10, kH264BFrames = 2;

// H.264 at 640x480 for the benchmarks.
inline constexpr const char *kH264Vga = "h264_640x480.mp4";
inline constexpr int kH264VgaFrames = 100;

inline constexpr const char *kMjpegAvi = "mjpeg.avi";
inline constexpr int kMjpegFrames = 30;

inline constexpr const char *kFfv1Mkv = "ffv1.mkv";
inline constexpr int kFfv1Frames = 25;

// H.264 video (50 frames) and a two-second AAC stereo tone at 44100 Hz.
inline constexpr const char *kVideoAudioMp4 = "video_audio.mp4";
inline constexpr int kVideoAudioFrames = 50;

// A one-second AAC tone alone.
inline constexpr const char *kAudioOnly = "audio_only.m4a";

// One second of an MPEG audio tone in MPEG-TS whose rate changes from
// 44100 Hz to 48000 Hz after half a second.
inline constexpr const char *kRateChangeTs = "rate_change.ts";

// One JPEG picture (the "jpeg_pipe" demuxer claims it) and one Targa picture
// (claimed by "image2"), each showing frame number 0.
inline constexpr const char *kStillJpg = "still.jpg";
inline constexpr const char *kStillTga = "still.tga";

// Matroska with global and stream metadata and three chapters of one second.
inline constexpr const char *kMetadataMkv = "metadata.mkv";
inline constexpr int kMetadataFrames = 75;

// MPEG-TS with two programs: 101 holds the video, 102 the audio.
inline constexpr const char *kProgramsTs = "programs.ts";
inline constexpr int kProgramsFrames = 25;

// Matroska with video and a SubRip subtitle stream (three cues).
inline constexpr const char *kSubtitleMkv = "subtitle.mkv";

// An odd picture size: 853x481.
inline constexpr const char *kOddMkv = "odd_853x481.mkv";
inline constexpr int kOddWidth = 853, kOddHeight = 481, kOddFrames = 10;

// Matroska with every kind of stream and ties for automatic selection:
// 0 video 160x120, 1 video 320x240, 2 video 240x320 (the area of 1),
// 3 stereo audio, 4 and 5 5.1 audio, 6 and 7 SubRip subtitles, 8 an
// attachment (kAttachmentName, kAttachmentText), 9 an attachment whose
// "filename" tag reaches out of the folder (kClimbingAttachmentName).
inline constexpr const char *kStreamsMkv = "streams.mkv";
inline constexpr int kStreamsFrames = 10;
inline constexpr const char *kAttachmentName = "notes.txt";
inline constexpr const char *kAttachmentText = "Attached to the test clip.\n";
inline constexpr const char *kClimbingAttachmentName = "../escape.txt";

// Raw H.264 elementary stream: no container, so no known duration.
inline constexpr const char *kRawH264 = "raw.h264";

// The first 40 % of h264.mp4 (its index is at the end, so it will not open)
// and of mpeg4.avi (which opens and decodes up to where it ends).
inline constexpr const char *kTruncatedMp4 = "truncated.mp4";
inline constexpr const char *kTruncatedAvi = "truncated.avi";
// 64 KiB of pseudo-random bytes named like a video.
inline constexpr const char *kGarbageAvi = "garbage.avi";

// FFV1 in Matroska whose frames come at irregular times (milliseconds): a
// steady 25 per second, a gap of five frame intervals, a burst of ten frames
// in 100 ms, and steady again.
inline constexpr const char *kIrregularMkv = "irregular.mkv";
inline constexpr int64_t kIrregularTimesMs[] = {0,   40,  80,  120, 160, 200, 240, 280, 320, 360,
                                                600, 640, 680, 720, 760, 800, 810, 820, 830, 840,
                                                850, 860, 870, 880, 890, 900, 940, 980, 1020, 1060};

// MPEG-4 in MP4 at the NTSC rate of 30000/1001 frames a second, 30 frames.
inline constexpr const char *kNtscMp4 = "ntsc.mp4";
inline constexpr int kNtscFrames = 30;

// Files whose frames come out of the decoder in another order than they are
// stored, for seeking and stepping: key frames exactly every kReorderGop
// frames, kReorderFrames frames each.
inline constexpr int kReorderFrames = 48, kReorderGop = 12;
// H.264 with two B-frames in MPEG-TS at 25 frames a second (the demuxer
// seeks by decoding times).
inline constexpr const char *kH264Ts = "h264_bframes.ts";
// HEVC with B-frames in Matroska and VP9 with hidden reference frames in
// WebM, both at 24000/1001 frames a second: their times are whole
// milliseconds, so frames last 41 or 42 ms.
inline constexpr const char *kHevcMkv = "hevc_bframes.mkv";
inline constexpr const char *kVp9Webm = "vp9.webm";
// MPEG-4 in Matroska and in MPEG-TS whose video starts at kLateStartSeconds.
inline constexpr const char *kLateStartMkv = "late_start.mkv";
inline constexpr const char *kLateStartTs = "late_start.ts";
inline constexpr int kLateStartSeconds = 2621, kLateStartFrames = 50, kLateStartGop = 12;

// Pictures of other shapes for the sizes that keep a video's shape, MPEG-4
// in MP4, kShapeFrames frames each at 25 a second: 16:9 (854x480), 4:3
// (800x600), 720x576 stored with pixels of shape 16:11 (shown as 1047x576),
// and upright 9:16 (810x1440).
inline constexpr const char *kWideMp4 = "wide_854x480.mp4";
inline constexpr const char *kFourThirdsMp4 = "four_thirds_800x600.mp4";
inline constexpr const char *kAnamorphicMp4 = "anamorphic_720x576.mp4";
inline constexpr AVRational kAnamorphicShape{16, 11};
inline constexpr const char *kPortraitMp4 = "portrait_810x1440.mp4";
inline constexpr int kShapeFrames = 3;

// Frame rates for the frame-rate cap: one second at 60 frames a second
// (320x180), and 2.002 seconds at the film rate 24000/1001 (48 frames).
inline constexpr const char *kRate60Mp4 = "rate_60.mp4";
inline constexpr int kRate60Frames = 60;
inline constexpr const char *kFilmMp4 = "film_24000_1001.mp4";
inline constexpr int kFilmFrames = 48;

inline constexpr int kWidth = 320, kHeight = 240, kRate = 25;

} // namespace testmedia
