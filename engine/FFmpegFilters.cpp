// The video filter graph of an encoded video stream:
// "buffer" -> ["scale"] -> [the user's -vf chain] -> "buffersink".
#include "engine/FFmpeg.h"
#include "platform/Format.h"

namespace {

// The owner of the open ends handed to avfilter_graph_parse_ptr.
struct InOutDeleter {
  void operator()(AVFilterInOut *p) const { av::filter.avfilter_inout_free(&p); }
};
using InOutPtr = std::unique_ptr<AVFilterInOut, InOutDeleter>;

InOutPtr OpenEnd(const char *name, AVFilterContext *filter) {
  InOutPtr end(av::filter.avfilter_inout_alloc());
  if (!end) return end;
  end->name = av::util.av_strdup(name);
  end->filter_ctx = filter;
  end->pad_idx = 0;
  end->next = nullptr;
  return end;
}

} // namespace

int TCustomFFmpeg::ConfigureVideoFilters(TInputStreamRec &ist, TOutputStreamRec &ost, const AVFrame *picture) {
  AVCodecContext *enc = EncoderOf(ost);
  // The pictures must fit an encoder that is set already.
  const bool encoderFixed = picture || IsJoinCopy(ost);
  const AVCodecContext *dec = ist.DecoderContext.get();
  // Pictures of another size or format than the decoder announced: the
  // graph is built for them, and leads to the size the encoder was opened
  // with.
  const int width = picture ? picture->width : dec->width;
  const int height = picture ? picture->height : dec->height;
  const int format = picture ? picture->format : dec->pix_fmt;
  ost.ResampleWidth = width;
  ost.ResampleHeight = height;
  ost.ResamplePixelFormat = format;
  ost.FilterGraph.reset(av::filter.avfilter_graph_alloc());
  AVFilterGraph *graph = ost.FilterGraph.get();
  if (!graph) return AVERROR(ENOMEM);

  const AVRational sar = ist.Stream->sample_aspect_ratio.num ? ist.Stream->sample_aspect_ratio : dec->sample_aspect_ratio;
  // Pictures enter with their times in microseconds.
  const std::string sourceArgs = Format("video_size=%dx%d:pix_fmt=%d:time_base=1/1000000:pixel_aspect=%d/%d",
                                        width, height, format, sar.num, sar.den ? sar.den : 1);
  int r = av::filter.avfilter_graph_create_filter(&ost.BufferSource, av::filter.avfilter_get_by_name("buffer"), "src",
                                                  sourceArgs.c_str(), nullptr, graph);
  if (r < 0) return r;
  r = av::filter.avfilter_graph_create_filter(&ost.BufferSink, av::filter.avfilter_get_by_name("buffersink"), "out",
                                              nullptr, nullptr, graph);
  if (r < 0) return r;
  const AVPixelFormat formats[] = {enc->pix_fmt};
  r = av::util.av_opt_set_bin(ost.BufferSink, "pix_fmts", reinterpret_cast<const uint8_t *>(formats), sizeof formats,
                              AV_OPT_SEARCH_CHILDREN);
  if (r < 0) return r;

  AVFilterContext *last = ost.BufferSource;
  if (enc->width != width || enc->height != height) {
    AVFilterContext *scale = nullptr;
    const std::string args = Format("%d:%d:flags=0x%X", enc->width, enc->height, unsigned(ost.ScalerFlags));
    r = av::filter.avfilter_graph_create_filter(&scale, av::filter.avfilter_get_by_name("scale"), nullptr,
                                                args.c_str(), nullptr, graph);
    if (r < 0) return r;
    r = av::filter.avfilter_link(last, 0, scale, 0);
    if (r < 0) return r;
    last = scale;
  }
  // The conversions the library inserts use the stream's scaler flags too.
  graph->scale_sws_opts = av::util.av_strdup(Format("flags=0x%X", unsigned(ost.ScalerFlags)).c_str());

  // The user's chain is kept, in case the graph has to be built again.
  if (!ost.FilterText.empty()) {
    InOutPtr outputs = OpenEnd("in", last);
    InOutPtr inputs = OpenEnd("out", ost.BufferSink);
    if (!outputs || !inputs) return AVERROR(ENOMEM);
    AVFilterInOut *in = inputs.release(), *out = outputs.release();
    r = av::filter.avfilter_graph_parse_ptr(graph, ost.FilterText.c_str(), &in, &out, nullptr);
    av::filter.avfilter_inout_free(&in);
    av::filter.avfilter_inout_free(&out);
    if (r < 0) return r;
  } else {
    r = av::filter.avfilter_link(last, 0, ost.BufferSink, 0);
    if (r < 0) return r;
  }

  r = av::filter.avfilter_graph_config(graph, nullptr);
  if (r < 0) return r;
  if (encoderFixed) return 0;

  enc->width = av::filter.av_buffersink_get_w(ost.BufferSink);
  enc->height = av::filter.av_buffersink_get_h(ost.BufferSink);
  if (ost.FrameAspectRatio > 0) {
    enc->sample_aspect_ratio = av::util.av_d2q(double(ost.FrameAspectRatio) * enc->height / enc->width, 255);
  } else {
    enc->sample_aspect_ratio = av::filter.av_buffersink_get_sample_aspect_ratio(ost.BufferSink);
  }
  ost.Stream->sample_aspect_ratio = enc->sample_aspect_ratio;
  return 0;
}
