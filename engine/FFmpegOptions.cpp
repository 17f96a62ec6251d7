// The engine's option table: 144 options in look-up order, each with its
// flags, its target (an engine-wide value, a field of the per-file context,
// or a handler bound to the engine), its help text and its argument's name.
#include "engine/FFmpeg.h"

namespace {

// Flag groups, to keep the rows short.
constexpr int kArg = ofHasArg, kExpert = ofExpert, kVideo = ofVideo, kAudio = ofAudio, kSubtitle = ofSubtitle,
              kData = ofData, kGrab = ofGrab, kExit = ofExit, kCtx = ofContext, kOffset = ofOffset,
              kStream = ofPerStream;

// F binds a row to a field of the per-file context through a member pointer, so the value goes
// into whichever TFileOptions is being filled, not into one fixed object. The field type is
// deduced, so one helper serves plain values and per-stream lists alike.
template <class T> TOptionTarget F(T TFileOptions::*field) { return OptionField(field); }

} // namespace

// Rebuilds FOptionTable from scratch. Each row gives a name, flags, a target, help text and an
// argument name. Rows are searched in the order written, and the closing row with a null name ends
// the table.
void TCustomFFmpeg::BuildOptionTable() {
  // V rows hold addresses of members of FOptions, so their values belong to this engine object and
  // to no other.
  TEngineOptions &o = FOptions;
  // V turns the address of an engine-wide value into a target. The pointer carries the value's
  // type, so this one lambda serves bool, int, float and every other kind used below.
  auto V = [](auto *value) { return OptionValue(value); };
  // H binds a member handler to this engine, so every row that uses H calls back into the engine
  // that built the table.
  auto H = [this](auto method) { return OptionMethod(this, method); };
  // These targets are made once and copied into every row that names them, so many option names
  // reach the same handler.
  const TOptionTarget show = H(&TCustomFFmpeg::OptShowNotSupported);
  const TOptionTarget refused = H(&TCustomFFmpeg::OptNotSupported);
  const TOptionTarget removed = H(&TCustomFFmpeg::OptRemoved);
  const TOptionTarget accepted = H(&TCustomFFmpeg::OptAccepted);
  const TOptionTarget rename = H(&TCustomFFmpeg::OptRename);
  const TOptionTarget codec = H(&TCustomFFmpeg::OptCodec);
  const TOptionTarget preset = H(&TCustomFFmpeg::OptPresetFile);
  const TOptionTarget seconds = H(&TCustomFFmpeg::OptSeconds);
  const TOptionTarget logLevel = H(&TCustomFFmpeg::OptLogLevel);
  const TOptionTarget device = H(&TCustomFFmpeg::OptDeviceAlias);

  // In the flags, kArg marks a row with an argument and the of... kind says how the argument is
  // stored. kOffset rows write a plain field of the per-file context. kStream rows fill per-stream
  // lists that stream creation matches for each output stream, such as -c, -frames, -bsf, -tag,
  // -q, -r, -s, -aspect, -ac and -ar. Several names share a target: "loglevel" and "v", "c" and
  // "codec", "sameq" and "same_quant". Likewise "t" and "t_microsecond" both write RecordingTime,
  // the first as a time and the second as an int64.
  FOptionTable = {
      // Requests for information this engine does not give: ignored.
      {"L", kExit, show, "show license", ""},
      {"h", kExit, show, "show help", ""},
      {"?", kExit, show, "show help", ""},
      {"help", kExit, show, "show help", ""},
      {"-help", kExit, show, "show help", ""},
      {"version", kExit, show, "show version", ""},
      {"formats", kExit, show, "show available formats", ""},
      {"codecs", kExit, show, "show available codecs", ""},
      {"bsfs", kExit, show, "show available bit stream filters", ""},
      {"protocols", kExit, show, "show available protocols", ""},
      {"filters", kExit, show, "show available filters", ""},
      {"pix_fmts", kExit, show, "show available pixel formats", ""},
      {"sample_fmts", kExit, show, "show available audio sample formats", ""},

      {"loglevel", kArg, logLevel, "set libav* logging level", "loglevel"},
      {"v", kArg, logLevel, "set libav* logging level", "loglevel"},
      {"debug", kArg, H(&TCustomFFmpeg::OptDebug), "set debug flags", "flags"},
      {"report", 0, refused, "generate a report", ""},
      {"max_alloc", kArg, H(&TCustomFFmpeg::OptMaxAlloc), "set maximum size of a single allocated block", "bytes"},
      {"f", kArg | ofString | kOffset, F(&TFileOptions::ForcedFormatName), "force format", "fmt"},
      {"i", kArg | kExit, refused, "input file name", "filename"},
      {"y", ofBool, V(&o.OverwriteOutputFiles), "overwrite output files", ""},
      {"n", ofBool, V(&o.NoOverwriteOutputFiles), "do not overwrite output files", ""},
      {"c", kArg | ofString | kStream, F(&TFileOptions::CodecNames), "codec name", "codec"},
      {"codec", kArg | ofString | kStream, F(&TFileOptions::CodecNames), "codec name", "codec"},
      // Refused like "report"; a string kind here would store into the handler.
      {"pre", kArg | kExit, refused, "preset name", "preset"},
      {"map", kArg | kExpert | kCtx, H(&TCustomFFmpeg::OptMap), "set input stream mapping",
       "[-]input_file_id[:stream_specifier][,sync_file_id[:stream_specifier]]"},
      {"map_channel", kArg | kExpert | kCtx, H(&TCustomFFmpeg::OptMapChannel),
       "map an audio channel from one stream to another", "file.stream.channel[:syncfile.syncstream]"},
      {"map_metadata", kArg | ofString | kStream, F(&TFileOptions::MetadataMaps),
       "set metadata information of outfile from infile", "outfile[,metadata]:infile[,metadata]"},
      {"map_chapters", kArg | ofInt | kExpert | kOffset, F(&TFileOptions::ChaptersInputFile),
       "set chapters mapping", "input_file_index"},
      {"t", kArg | ofTime | kOffset, F(&TFileOptions::RecordingTime),
       "record or transcode \"duration\" seconds of audio/video", "duration"},
      {"t_microsecond", kArg | ofInt64 | kOffset, F(&TFileOptions::RecordingTime),
       "record or transcode \"duration\" seconds of audio/video", "duration"},
      {"fs", kArg | ofInt64 | kOffset, F(&TFileOptions::FileSizeLimit), "set the limit file size in bytes",
       "limit_size"},
      {"ss", kArg | ofTime | kOffset, F(&TFileOptions::StartTime), "set the start time offset", "time_off"},
      {"ss_microsecond", kArg | ofInt64 | kOffset, F(&TFileOptions::StartTime), "set the start time offset",
       "time_off"},
      {"itsoffset", kArg | ofTime | kOffset, F(&TFileOptions::InputTimestampOffset), "set the input ts offset",
       "time_off"},
      {"itsoffset_microsecond", kArg | ofInt64 | kOffset, F(&TFileOptions::InputTimestampOffset),
       "set the input ts offset", "time_off"},
      {"itsscale", kArg | ofDouble | kStream, F(&TFileOptions::TimestampScales), "set the input ts scale",
       "scale"},
      {"timestamp", kArg | kCtx, H(&TCustomFFmpeg::OptTimestamp),
       "set the recording timestamp (\"now\" to set the current time)", "time"},
      {"metadata", kArg | ofString | kStream, F(&TFileOptions::Metadata), "add metadata", "string=string"},
      {"dframes", kArg | kCtx, rename, "set the number of data frames to record", "number"},
      {"benchmark", kExit, refused, "add timings for benchmarking", ""},
      {"timelimit", kArg, refused, "set max runtime in seconds", "limit"},
      {"dump", ofBool | kExpert, V(&o.DumpInputPackets), "dump each input packet", ""},
      {"hex", ofBool | kExpert, V(&o.DumpPayloadInHex), "when dumping packets, also dump the payload", ""},
      {"re", ofBool | kExpert | kOffset, F(&TFileOptions::ReadAtNativeRate), "read input at native frame rate",
       ""},
      {"loop_input", ofBool | kExpert, V(&o.LoopInput), "deprecated, use -loop", ""},
      {"loop_output", kArg | ofInt | kExpert, V(&o.LoopOutput), "deprecated, use -loop", ""},
      {"target", kArg | kCtx, H(&TCustomFFmpeg::OptTarget),
       "specify target file type (\"vcd\", \"svcd\", \"dvd\", \"dv\", \"dv50\", \"pal-vcd\", \"ntsc-svcd\", ...)",
       "type"},
      {"vsync", kArg | kExpert, H(&TCustomFFmpeg::OptVSync), "video sync method", ""},
      {"async", kArg | ofInt | kExpert, V(&o.AudioSyncMethod), "audio sync method", ""},
      {"adrift_threshold", kArg | ofFloat | kExpert, V(&o.AudioDriftThreshold),
       "audio drift threshold", "threshold"},
      {"copyts", ofBool | kExpert, V(&o.CopyTimestamps), "copy timestamps", ""},
      {"copytb", kArg | ofInt | kExpert, V(&o.CopyTimeBase), "copy input stream time base when stream copying",
       "mode"},
      {"shortest", ofBool | kExpert, V(&o.Shortest), "finish encoding within shortest input", ""},
      {"dts_delta_threshold", kArg | ofFloat | kExpert, V(&o.TimestampDiscontinuityThreshold),
       "timestamp discontinuity delta threshold", "threshold"},
      {"xerror", ofBool, V(&o.ExitOnError), "exit on error", ""},
      {"copyinkf", ofBool | kExpert | kStream, F(&TFileOptions::CopyInitialNonKeyFrames),
       "copy initial non-keyframes", ""},
      {"frames", kArg | ofInt64 | kStream, F(&TFileOptions::MaxFrames), "set the number of frames to record",
       "number"},
      {"tag", kArg | ofString | kStream, F(&TFileOptions::CodecTags), "force codec tag/fourcc", "fourcc/tag"},
      {"q", kArg | ofDouble | kExpert | kStream, F(&TFileOptions::QualityScales), "use fixed quality scale (VBR)",
       "q"},
      {"qscale", kArg | kExpert | kCtx, H(&TCustomFFmpeg::OptQScale), "use fixed quality scale (VBR)", "q"},
      {"filter", kArg | ofString | kStream, F(&TFileOptions::FilterChains), "set stream filterchain",
       "filter_list"},
      {"stats", ofBool, V(&o.PrintStats), "print progress report during encoding", ""},
      {"attach", kArg | kCtx, H(&TCustomFFmpeg::OptAttach), "add an attachment to the output file", "filename"},
      {"dump_attachment", kArg | ofString | kStream, F(&TFileOptions::DumpAttachments),
       "extract an attachment into a file", "filename"},

      // Video.
      {"vframes", kArg | kVideo | kCtx, rename, "set the number of video frames to record", "number"},
      {"r", kArg | ofString | kVideo | kStream, F(&TFileOptions::FrameRates),
       "set frame rate (Hz value, fraction or abbreviation)", "rate"},
      {"s", kArg | ofString | kVideo | kStream, F(&TFileOptions::FrameSizes), "set frame size (WxH or abbreviation)",
       "size"},
      {"aspect", kArg | ofString | kVideo | kStream, F(&TFileOptions::AspectRatios),
       "set aspect ratio (4:3, 16:9 or 1.3333, 1.7777)", "aspect"},
      {"pix_fmt", kArg | ofString | kExpert | kVideo | kStream, F(&TFileOptions::PixelFormats), "set pixel format",
       "format"},
      {"bits_per_raw_sample", kArg | ofInt | kVideo, V(&o.BitsPerRawSample), "set the number of bits per raw sample",
       "number"},
      {"croptop", kArg | kVideo, removed, "Removed, use the crop filter instead", "size"},
      {"cropbottom", kArg | kVideo, removed, "Removed, use the crop filter instead", "size"},
      {"cropleft", kArg | kVideo, removed, "Removed, use the crop filter instead", "size"},
      {"cropright", kArg | kVideo, removed, "Removed, use the crop filter instead", "size"},
      {"padtop", kArg | kVideo, removed, "Removed, use the pad filter instead", "size"},
      {"padbottom", kArg | kVideo, removed, "Removed, use the pad filter instead", "size"},
      {"padleft", kArg | kVideo, removed, "Removed, use the pad filter instead", "size"},
      {"padright", kArg | kVideo, removed, "Removed, use the pad filter instead", "size"},
      {"padcolor", kArg | kVideo, removed, "Removed, use the pad filter instead", "color"},
      {"intra", ofBool | kExpert | kVideo, V(&o.IntraOnly), "use only intra frames", ""},
      {"vn", ofBool | kVideo | kOffset, F(&TFileOptions::VideoDisabled), "disable video", ""},
      {"vdt", kArg | ofInt | kExpert | kVideo, V(&o.VideoDiscardThreshold), "discard threshold", "n"},
      {"rc_override", kArg | ofString | kExpert | kVideo | kStream, F(&TFileOptions::RateControlOverrides),
       "rate control override for specific intervals", "override"},
      {"vcodec", kArg | kVideo | kCtx, codec, "force video codec (\"copy\" to copy stream)", "codec"},
      {"sameq", ofBool | kVideo, V(&o.SameQuantiser), "use same quantizer as source (implies VBR)", ""},
      {"same_quant", ofBool | kVideo, V(&o.SameQuantiser), "use same quantizer as source (implies VBR)", ""},
      {"pass", kArg | kVideo, H(&TCustomFFmpeg::OptPass), "select the pass number (1 or 2)", "n"},
      {"passlogfile", kArg | kVideo, H(&TCustomFFmpeg::OptPassLogFile), "select two pass log file name prefix",
       "prefix"},
      {"deinterlace", ofBool | kExpert | kVideo, V(&o.Deinterlace), "deinterlace pictures", ""},
      {"psnr", ofBool | kExpert | kVideo, V(&o.ComputePSNR), "calculate PSNR of compressed frames", ""},
      {"vstats", kExpert | kVideo, H(&TCustomFFmpeg::OptVStats), "dump video coding statistics to file", ""},
      {"vstats_file", kArg | kExpert | kVideo, H(&TCustomFFmpeg::OptVStatsFile),
       "dump video coding statistics to file", "file"},
      {"vf", kArg | kVideo | kCtx, rename, "video filters", "filter list"},
      {"intra_matrix", kArg | ofString | kExpert | kVideo | kStream, F(&TFileOptions::IntraMatrices),
       "specify intra matrix coeffs", "matrix"},
      {"inter_matrix", kArg | ofString | kExpert | kVideo | kStream, F(&TFileOptions::InterMatrices),
       "specify inter matrix coeffs", "matrix"},
      {"top", kArg | ofInt | kExpert | kVideo | kStream, F(&TFileOptions::TopFieldFirst),
       "top=1/bottom=0/auto=-1 field first", ""},
      {"dc", kArg | ofInt | kExpert | kVideo, V(&o.IntraDCPrecision), "intra_dc_precision", "precision"},
      {"vtag", kArg | kExpert | kVideo | kCtx, rename, "force video tag/fourcc", "fourcc/tag"},
      {"qphist", ofBool | kExpert | kVideo, V(&o.QPHistogram), "show QP histogram", ""},
      {"force_fps", ofBool | kExpert | kVideo | kStream, F(&TFileOptions::ForceFrameRate),
       "force the selected framerate, disable the best supported framerate selection", ""},
      {"streamid", kArg | kExpert | kCtx, H(&TCustomFFmpeg::OptStreamId), "set the value of an outfile streamid",
       "streamIndex:value"},
      {"force_key_frames", kArg | ofString | kExpert | kVideo | kStream, F(&TFileOptions::ForcedKeyFrames),
       "force key frames at specified timestamps", "timestamps"},
      {"b", kArg | kVideo | kCtx, H(&TCustomFFmpeg::OptBitrate), "video bitrate (please use -b:v)", "bitrate"},

      // Audio.
      {"aframes", kArg | kAudio | kCtx, rename, "set the number of audio frames to record", "number"},
      {"aq", kArg | kAudio | kCtx, rename, "set audio quality (codec-specific)", "quality"},
      {"ar", kArg | ofInt | kAudio | kStream, F(&TFileOptions::AudioSampleRates), "set audio sampling rate (in Hz)",
       "rate"},
      {"ac", kArg | ofInt | kAudio | kStream, F(&TFileOptions::AudioChannels), "set number of audio channels",
       "channels"},
      {"an", ofBool | kAudio | kOffset, F(&TFileOptions::AudioDisabled), "disable audio", ""},
      {"acodec", kArg | kAudio | kCtx, codec, "force audio codec (\"copy\" to copy stream)", "codec"},
      {"atag", kArg | kExpert | kAudio | kCtx, rename, "force audio tag/fourcc", "fourcc/tag"},
      {"vol", kArg | ofInt | kAudio, V(&o.AudioVolume), "change audio volume (256=normal)", "volume"},
      {"sample_fmt", kArg | ofString | kExpert | kAudio | kStream, F(&TFileOptions::SampleFormats),
       "set sample format", "format"},
      {"rmvol", kArg | ofFloat | kAudio | kStream, F(&TFileOptions::RematrixVolumes), "rematrix volume (as factor)",
       "volume"},

      // Subtitles.
      {"sn", ofBool | kSubtitle | kOffset, F(&TFileOptions::SubtitleDisabled), "disable subtitle", ""},
      {"scodec", kArg | kSubtitle | kCtx, codec, "force subtitle codec (\"copy\" to copy stream)", "codec"},
      {"stag", kArg | kExpert | kSubtitle | kCtx, rename, "force subtitle tag/fourcc", "fourcc/tag"},

      // Capture devices.
      {"vc", kArg | kExpert | kVideo | kGrab, device, "deprecated, use -channel", "channel"},
      {"tvstd", kArg | kExpert | kVideo | kGrab, device, "deprecated, use -standard", "standard"},
      {"isync", ofBool | kExpert | kGrab, V(&o.InputSync), "sync read on input", ""},

      // Muxing.
      {"muxdelay", kArg | ofFloat | kExpert | kOffset, F(&TFileOptions::MuxMaxDelay),
       "set the maximum demux-decode delay", "seconds"},
      {"muxpreload", kArg | ofFloat | kExpert | kOffset, F(&TFileOptions::MuxPreload),
       "set the initial demux-decode delay", "seconds"},
      {"bsf", kArg | ofString | kStream, F(&TFileOptions::BitstreamFilters), "bitstream_filters",
       "bitstream_filters"},
      {"absf", kArg | kExpert | kAudio | kCtx, rename, "deprecated", "audio bitstream_filters"},
      {"vbsf", kArg | kExpert | kVideo | kCtx, rename, "deprecated", "video bitstream_filters"},

      // Preset files.
      {"apre", kArg | kExpert | kAudio | kCtx, preset, "set the audio options to the indicated preset", "preset"},
      {"vpre", kArg | kExpert | kVideo | kCtx, preset, "set the video options to the indicated preset", "preset"},
      {"spre", kArg | kExpert | kSubtitle | kCtx, preset, "set the subtitle options to the indicated preset",
       "preset"},
      {"fpre", kArg | kExpert | kCtx, preset, "set options from indicated preset file", "filename"},

      // Data.
      {"dcodec", kArg | kData | kCtx, codec, "force data codec (\"copy\" to copy stream)", "codec"},
      {"dn", ofBool | kVideo | kOffset, F(&TFileOptions::DataDisabled), "disable data", ""},

      // Video processing modules and hooks.
      {"vhook", kArg | kExpert | kVideo, H(&TCustomFFmpeg::OptVHook), "insert video processing module", "module"},
      {"VideoHookBitsPixel", kArg | kExpert | kVideo, H(&TCustomFFmpeg::OptVideoHookBitsPixel),
       "VideoHookBitsPixel", "bpp"},
      {"TimeStart", kArg | kExpert | kCtx, seconds, "TimeStart", ""},
      {"timestart", kArg | kExpert | kCtx, seconds, "timestart", ""},
      {"TimeLength", kArg | kExpert | kCtx, seconds, "TimeLength", ""},
      {"timelength", kArg | kExpert | kCtx, seconds, "timelength", ""},
      {"AudioHook", kExit, accepted, "AudioHook", ""},
      {"VideoInputHook", kExit, accepted, "VideoInputHook", ""},
      {"VideoOutputHook", kExit, accepted, "VideoOutputHook", ""},
      {"FrameInputHook", kExit, accepted, "FrameInputHook", ""},
      {"FrameOutputHook", kExit, accepted, "FrameOutputHook", ""},
      {"Join", kExit, accepted, "Join", ""},

      // Every name the table does not know.
      {"default", kArg | kExpert | kVideo | kAudio, H(&TCustomFFmpeg::OptDefault), "generic catch all option", ""},
      {nullptr, 0, {}, "", ""},
  };
}
