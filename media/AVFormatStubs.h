/*
 * Lists the libavformat entry points for demuxing, muxing and avio that the loader binds at run
 * time into av::format.
 */
#pragma once
#include "media/FFmpegHeaders.h"
#include "media/StubTable.h"

/* Each name must be exported by the loaded libavformat, or binding throws and the library does not
   load. The loader itself calls avformat_network_init after binding and avformat_network_deinit
   before unbinding. */
#define VANTACEL_AVFORMAT_ENTRIES(X)                                                               \
  X(avformat_network_init) X(avformat_network_deinit) X(avformat_get_class)                       \
  X(avformat_alloc_context) X(avformat_free_context) X(avformat_open_input)                       \
  X(avformat_close_input) X(avformat_find_stream_info) X(av_find_input_format)                    \
  X(av_read_frame) X(av_seek_frame) X(avformat_seek_file)                                          \
  X(avformat_alloc_output_context2) X(avformat_new_stream) X(av_new_program)                      \
  X(av_program_add_stream_index) X(avformat_write_header) X(av_interleaved_write_frame)           \
  X(av_write_trailer) X(avio_open) X(avio_closep) X(avio_seek) X(avio_size) X(avio_feof) \
  X(av_dump_format) X(av_sdp_create) X(av_pkt_dump_log2) X(av_guess_codec) X(av_filename_number_test) X(avio_open2) \
  X(avio_read) X(avio_write) X(avio_flush) X(avio_check) X(av_guess_format) \
  X(av_codec_get_id) X(av_codec_get_tag) X(avio_alloc_context) X(avio_context_free)

/* Declares TAVFormatStubs, whose shared instance is av::format. */
VANTACEL_DECLARE_STUBS(TAVFormatStubs, VANTACEL_AVFORMAT_ENTRIES)
