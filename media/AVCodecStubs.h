/*
 * Lists the libavcodec entry points the program calls through a table of function pointers that is
 * filled at run time, not through direct links.
 */
#pragma once
#include "media/FFmpegHeaders.h"
#include "media/StubTable.h"

/* Each X(name) becomes, in FFLoad.cpp, a dlsym lookup of that exported symbol into the table
   member of the same name. Every name listed here must exist in the loaded libavcodec, or binding
   fails for the whole table. */
#define VANTACEL_AVCODEC_ENTRIES(X)                                                                \
  X(avcodec_find_decoder) X(avcodec_find_decoder_by_name) X(avcodec_find_encoder)                 \
  X(avcodec_find_encoder_by_name) X(avcodec_get_name) X(avcodec_get_class) X(avcodec_string)      \
  X(avcodec_descriptor_get)                                                                        \
  X(avcodec_alloc_context3) X(avcodec_free_context) X(avcodec_open2)                              \
  X(avcodec_parameters_to_context) X(avcodec_parameters_from_context)                             \
  X(avcodec_send_packet) X(avcodec_receive_frame) X(avcodec_send_frame)                           \
  X(avcodec_receive_packet) X(avcodec_flush_buffers)                                              \
  X(av_packet_alloc) X(av_packet_free) X(av_packet_unref) X(av_packet_rescale_ts)                 \
  X(av_new_packet)                                                                                 \
  X(av_bsf_get_by_name) X(av_bsf_alloc) X(av_bsf_init) X(av_bsf_send_packet)                      \
  X(av_bsf_receive_packet) X(av_bsf_free) \
  X(avcodec_find_best_pix_fmt_of_list) X(av_packet_get_side_data) \
  X(avcodec_decode_subtitle2) X(avcodec_encode_subtitle) X(avsubtitle_free) X(av_packet_ref)          \
  X(avcodec_parameters_copy)

/* Declares TAVCodecStubs from the list; its shared instance is av::codec. */
VANTACEL_DECLARE_STUBS(TAVCodecStubs, VANTACEL_AVCODEC_ENTRIES)
