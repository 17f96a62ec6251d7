#pragma once
// The per-file option context of a transcoding engine: what option text
// collects between two file openings, and the records that "map" and
// "map_channel" fill.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "media/OptionDef.h"

// One "-map": an input stream taken into the next output (or, disabled,
// taken out again), with the input stream its output is timed against.
struct TStreamMapEntry {
  int Disabled = 0;
  int FileIndex = 0;
  int StreamIndex = 0;
  int SyncFileIndex = 0;
  int SyncStreamIndex = 0;
};

// One "-map_channel": an audio channel of an input stream routed into an
// output audio stream. -1 stands for "any" (output file or stream) or, in
// every input field, for a muted channel.
struct TChannelMapEntry {
  int FileIndex = 0;
  int StreamIndex = 0;
  int ChannelIndex = 0;
  int OutputFileIndex = 0;
  int OutputStreamIndex = 0;
};

// Boolean options store 0 or 1 into int fields. Times are microseconds.
// Per-stream values keep their stream specifier and are looked up with
// TCustomFFmpeg::MatchStreamOption; the last matching value wins. The
// defaults below are those of a reset (TCustomFFmpeg::ResetFileOptions).
struct TFileOptions {
  int64_t StartTime = 0;                           // ss, ss_microsecond, TimeStart
  std::string ForcedFormatName;                    // f
  TSpecOptions<std::string> CodecNames;            // c, codec and the codec shortcuts
  TSpecOptions<int> AudioChannels;                 // ac
  TSpecOptions<int> AudioSampleRates;              // ar
  TSpecOptions<float> RematrixVolumes;             // rmvol
  TSpecOptions<std::string> FrameRates;            // r
  TSpecOptions<std::string> FrameSizes;            // s
  TSpecOptions<std::string> PixelFormats;          // pix_fmt
  int64_t InputTimestampOffset = 0;                // itsoffset, itsoffset_microsecond
  int ReadAtNativeRate = 0;                        // re
  TSpecOptions<double> TimestampScales;            // itsscale
  TSpecOptions<std::string> DumpAttachments;       // dump_attachment: target file names
  std::vector<TStreamMapEntry> StreamMaps;         // map
  std::vector<TChannelMapEntry> ChannelMaps;       // map_channel
  int GlobalMetadataMapped = 0;                    // set while metadata maps are applied
  int StreamMetadataMapped = 0;
  int ChapterMetadataMapped = 0;
  std::vector<std::string> AttachmentFileNames;    // attach
  int ChaptersInputFile = INT_MAX;                 // map_chapters; INT_MAX: automatic
  int64_t RecordingTime = INT64_MAX;               // t, t_microsecond, TimeLength; INT64_MAX: none
  int64_t FileSizeLimit = INT64_MAX;               // fs, in bytes; INT64_MAX: none
  float MuxPreload = 0.0f;                         // muxpreload, seconds
  float MuxMaxDelay = 0.7f;                        // muxdelay, seconds
  int VideoDisabled = 0;                           // vn
  int AudioDisabled = 0;                           // an
  int SubtitleDisabled = 0;                        // sn
  int DataDisabled = 0;                            // dn
  std::vector<int> StreamIdMap;                    // streamid: output stream index -> identifier
  TSpecOptions<std::string> Metadata;              // metadata, timestamp
  TSpecOptions<int64_t> MaxFrames;                 // frames, vframes, aframes, dframes
  TSpecOptions<std::string> BitstreamFilters;      // bsf, absf, vbsf
  TSpecOptions<std::string> CodecTags;             // tag, vtag, atag, stag
  TSpecOptions<std::string> SampleFormats;         // sample_fmt
  TSpecOptions<double> QualityScales;              // q, qscale, aq
  TSpecOptions<std::string> ForcedKeyFrames;       // force_key_frames
  TSpecOptions<int> ForceFrameRate;                // force_fps
  TSpecOptions<std::string> AspectRatios;          // aspect
  TSpecOptions<std::string> RateControlOverrides;  // rc_override
  TSpecOptions<std::string> IntraMatrices;         // intra_matrix
  TSpecOptions<std::string> InterMatrices;         // inter_matrix
  TSpecOptions<int> TopFieldFirst;                 // top
  TSpecOptions<std::string> MetadataMaps;          // map_metadata
  TSpecOptions<int> CopyInitialNonKeyFrames;       // copyinkf
  TSpecOptions<std::string> FilterChains;          // filter, vf
};
