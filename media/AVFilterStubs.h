/*
 * Lists the libavfilter graph and buffer source/sink entry points that are bound at run time into
 * av::filter.
 */
#pragma once
#include "media/FFmpegHeaders.h"
#include "media/StubTable.h"

/* A name added here must be exported by the loaded libavfilter; a single missing symbol fails that
   library's whole load. */
#define VANTACEL_AVFILTER_ENTRIES(X)                                                               \
  X(avfilter_get_by_name) X(avfilter_graph_alloc) X(avfilter_graph_free)                          \
  X(avfilter_graph_create_filter) X(avfilter_graph_parse_ptr) X(avfilter_graph_config)            \
  X(avfilter_inout_alloc) X(avfilter_inout_free) X(avfilter_link)                                  \
  X(av_buffersrc_add_frame_flags) X(av_buffersink_get_frame) \
  X(av_buffersink_get_w) X(av_buffersink_get_h) X(av_buffersink_get_sample_aspect_ratio)           \
  X(av_buffersink_get_time_base) \
  X(av_buffersink_get_format)

VANTACEL_DECLARE_STUBS(TAVFilterStubs, VANTACEL_AVFILTER_ENTRIES)
