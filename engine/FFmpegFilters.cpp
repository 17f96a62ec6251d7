// The video filter graph of an encoded video stream:
// "buffer" -> ["scale"] -> [the user's -vf chain] -> "buffersink".
// Where the chain names "rotate", the chain is split there: the graph before
// it ends in a sink, the engine's own rotate stage turns each picture, and
// a graph of its own takes the turned pictures on.
#include "engine/FFmpeg.h"
#include "media/MyUtils.h"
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

// A piece of the user's chain for one graph, with the rotate stage in front
// of it (all pieces but the first).
struct TChainPart {
  std::string Filters;
  std::string StageArguments;
};

std::string Trimmed(const std::string &text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Splits the chain at the filters named "rotate". A chain that names none
// stays whole, whatever its form; a rotate in a graph of several chains or
// with link labels cannot be split out: false with message.
bool SplitAtStages(const std::string &text, std::vector<TChainPart> &parts, std::string &message) {
  std::vector<std::string> filters(1);
  bool quoted = false, severalChains = false;
  for (size_t i = 0; i < text.size(); i++) {
    const char ch = text[i];
    if (ch == '\\' && i + 1 < text.size()) {
      filters.back() += text.substr(i++, 2);
      continue;
    }
    if (ch == '\'') quoted = !quoted;
    if (!quoted && (ch == ',' || ch == ';')) {
      severalChains = severalChains || ch == ';';
      filters.emplace_back();
      continue;
    }
    filters.back() += ch;
  }
  parts.assign(1, TChainPart{text, ""});
  std::vector<TChainPart> split(1);
  bool named = false;
  for (const std::string &filter : filters) {
    const std::string trimmed = Trimmed(filter);
    // The name follows the filter's input labels, if any.
    std::string rest = trimmed;
    while (rest.starts_with("[") && rest.find(']') != std::string::npos) rest = Trimmed(rest.substr(rest.find(']') + 1));
    const size_t nameEnd = rest.find_first_of("=@[");
    if (Trimmed(rest.substr(0, nameEnd)) != "rotate") {
      if (!split.back().Filters.empty()) split.back().Filters += ",";
      split.back().Filters += filter;
      continue;
    }
    named = true;
    if (severalChains || trimmed.find_first_of("[]") != std::string::npos) {
      message = Format("The rotate stage cannot be placed in the filter graph \"%s\": it takes a single chain of "
                       "filters without link labels",
                       text.c_str());
      return false;
    }
    const size_t equals = rest.find('=');
    const std::string arguments = equals == std::string::npos ? "" : Trimmed(rest.substr(equals + 1));
    split.push_back(TChainPart{"", arguments});
  }
  if (named) parts = std::move(split);
  return true;
}

// What of the source's pictures a graph could not take in.
std::string UnscalablePicture(int width, int height, int format, AVRational sar) {
  if (sar.num < 0 || sar.den < 0)
    return Format("the video's pixel aspect ratio %d:%d is negative, so its pictures cannot be scaled", sar.num, sar.den);
  if (width <= 0 || height <= 0) return Format("the video's picture size %dx%d cannot be scaled", width, height);
  const char *name = av::util.av_get_pix_fmt_name(AVPixelFormat(format));
  if (!name) return "the video's pictures are stored in no pixel format that can be scaled";
  return Format("the video's pictures (%dx%d %s, pixel aspect ratio %d:%d) cannot be scaled", width, height, name,
                sar.num, sar.den);
}

} // namespace

int TCustomFFmpeg::MakeBufferSource(AVFilterGraph *graph, AVFilterContext **source, int width, int height, int format,
                                    AVRational timeBase, AVRational sar) {
  const std::string args = Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", width, height,
                                  format, timeBase.num, timeBase.den, sar.num, sar.den ? sar.den : 1);
  return av::filter.avfilter_graph_create_filter(source, av::filter.avfilter_get_by_name("buffer"), "src",
                                                 args.c_str(), nullptr, graph);
}

int TCustomFFmpeg::MakeBufferSink(AVFilterGraph *graph, AVFilterContext **sink, const AVPixelFormat *formats,
                                  size_t count) {
  const int r = av::filter.avfilter_graph_create_filter(sink, av::filter.avfilter_get_by_name("buffersink"), "out",
                                                        nullptr, nullptr, graph);
  if (r < 0) return r;
  return av::util.av_opt_set_bin(*sink, "pix_fmts", reinterpret_cast<const uint8_t *>(formats),
                                 int(count * sizeof *formats), AV_OPT_SEARCH_CHILDREN);
}

int TCustomFFmpeg::LinkFilterChain(AVFilterGraph *graph, AVFilterContext *from, const std::string &chain,
                                   AVFilterContext *sink) {
  if (chain.empty()) return av::filter.avfilter_link(from, 0, sink, 0);
  InOutPtr outputs = OpenEnd("in", from);
  InOutPtr inputs = OpenEnd("out", sink);
  if (!outputs || !inputs) return AVERROR(ENOMEM);
  AVFilterInOut *in = inputs.release(), *out = outputs.release();
  const int r = av::filter.avfilter_graph_parse_ptr(graph, chain.c_str(), &in, &out, nullptr);
  av::filter.avfilter_inout_free(&in);
  av::filter.avfilter_inout_free(&out);
  return r;
}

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
  ost.FilterStages.clear();
  ost.FilterGraph.reset(av::filter.avfilter_graph_alloc());
  AVFilterGraph *graph = ost.FilterGraph.get();
  if (!graph) return AVERROR(ENOMEM);

  // The user's chain is kept, in case the graph has to be built again.
  std::vector<TChainPart> parts;
  if (!SplitAtStages(ost.FilterText, parts, FLastErrorText)) return AVERROR(EINVAL);

  const AVRational sar = ist.Stream->sample_aspect_ratio.num ? ist.Stream->sample_aspect_ratio : dec->sample_aspect_ratio;
  // Pictures enter with their times in microseconds.
  int r = MakeBufferSource(graph, &ost.BufferSource, width, height, format, AVRational{1, 1000000}, sar);
  if (r < 0) {
    FLastErrorText = OutputErrorDescription(r) + ": " + UnscalablePicture(width, height, format, sar);
    return r;
  }
  // A graph before a rotate stage gives the formats the stage turns.
  r = parts.size() > 1 ? MakeBufferSink(graph, &ost.BufferSink, TRotateStage::PixelFormats(), TRotateStage::FormatCount)
                       : MakeBufferSink(graph, &ost.BufferSink, &enc->pix_fmt, 1);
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
  r = LinkFilterChain(graph, last, parts[0].Filters, ost.BufferSink);
  if (r < 0) return r;
  r = av::filter.avfilter_graph_config(graph, nullptr);
  if (r < 0) return r;
  for (size_t i = 1; i < parts.size(); i++) {
    r = AddFilterStage(ost, parts[i].StageArguments, parts[i].Filters, i + 1 == parts.size());
    if (r < 0) return r;
  }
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

int TCustomFFmpeg::AddFilterStage(TOutputStreamRec &ost, const std::string &arguments, const std::string &filters,
                                  bool last) {
  int angle = 45;
  if (!TRotateStage::ParseAngle(arguments, angle, FLastErrorText)) return AVERROR(EINVAL);
  TFilterStage stage;
  stage.Rotate = TRotateStage(angle);
  stage.Input = ost.BufferSink;
  const int format = av::filter.av_buffersink_get_format(stage.Input);
  if (!stage.Rotate.Configure(av::filter.av_buffersink_get_w(stage.Input), av::filter.av_buffersink_get_h(stage.Input),
                              format))
    return AVERROR(EINVAL);
  AVRational sar = av::filter.av_buffersink_get_sample_aspect_ratio(stage.Input);
  if (sar.num) sar = AVRational{sar.den, sar.num};
  stage.Taken = ff::MakeFrame();
  stage.Turned = ff::MakeFrame();
  stage.Graph.reset(av::filter.avfilter_graph_alloc());
  AVFilterGraph *graph = stage.Graph.get();
  if (!graph || !stage.Taken || !stage.Turned) return AVERROR(ENOMEM);
  graph->scale_sws_opts = av::util.av_strdup(Format("flags=0x%X", unsigned(ost.ScalerFlags)).c_str());
  int r = MakeBufferSource(graph, &stage.Output, stage.Rotate.OutputWidth(), stage.Rotate.OutputHeight(), format,
                           av::filter.av_buffersink_get_time_base(stage.Input), sar);
  if (r < 0) return r;
  AVFilterContext *sink = nullptr;
  r = last ? MakeBufferSink(graph, &sink, &EncoderOf(ost)->pix_fmt, 1)
           : MakeBufferSink(graph, &sink, TRotateStage::PixelFormats(), TRotateStage::FormatCount);
  if (r < 0) return r;
  r = LinkFilterChain(graph, stage.Output, filters, sink);
  if (r < 0) return r;
  r = av::filter.avfilter_graph_config(graph, nullptr);
  if (r < 0) return r;
  ost.BufferSink = sink;
  ost.FilterStages.push_back(std::move(stage));
  return 0;
}

int TCustomFFmpeg::TakeFilteredPicture(TOutputStreamRec &ost, AVFrame *picture) {
  for (;;) {
    const int r = av::filter.av_buffersink_get_frame(ost.BufferSink, picture);
    if (r != AVERROR(EAGAIN) || !RunFilterStages(ost)) return r;
  }
}

bool TCustomFFmpeg::RunFilterStages(TOutputStreamRec &ost) {
  bool moved = false;
  for (TFilterStage &stage : ost.FilterStages) {
    while (!stage.Closed) {
      int r = av::filter.av_buffersink_get_frame(stage.Input, stage.Taken.get());
      if (r == AVERROR(EAGAIN)) break;
      moved = true;
      if (r < 0) {
        // The graph before has ended: so does the one after.
        stage.Closed = true;
        r = av::filter.av_buffersrc_add_frame_flags(stage.Output, nullptr, 0);
        if (r < 0 && r != AVERROR_EOF) FatalError(OutputErrorText("Failed to inject frame into filter network", r));
        break;
      }
      r = stage.Rotate.Process(stage.Taken.get(), stage.Turned.get());
      av::util.av_frame_unref(stage.Taken.get());
      if (r < 0) FatalError(OutputErrorText("Error while rotating a picture", r));
      r = av::filter.av_buffersrc_add_frame_flags(stage.Output, stage.Turned.get(), 0);
      if (r < 0) FatalError(OutputErrorText("Failed to inject frame into filter network", r));
    }
  }
  return moved;
}
