// The multi-line description of an opened file (FileInfoText).
#include <cmath>
#include <vector>

#include "decoder/FFDecode.h"
#include "media/MyUtils.h"
#include "media/Stubs.h"
#include "platform/Format.h"

namespace {

// The library's microsecond time base, in which the file's start time is given.
constexpr AVRational kMicroseconds{1, 1000000};

// The metadata block: "Metadata:" and one line per entry except "language".
void AddMetadata(std::vector<std::string> &lines, AVDictionary *dict, const std::string &indent) {
  if (!dict) return;
  // A dictionary whose only entry is "language" gives no block, since the stream line already
  // shows that entry.
  if (av::util.av_dict_count(dict) == 1 && av::util.av_dict_get(dict, "language", nullptr, 0)) return;
  lines.push_back(indent + "Metadata:");
  // The empty key with AV_DICT_IGNORE_SUFFIX matches every entry; passing the previous entry moves
  // on from it, and a null result ends the loop.
  for (const AVDictionaryEntry *e = nullptr; (e = av::util.av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX));) {
    if (std::string(e->key) == "language") continue;
    // Values are cut to 255 characters, and carriage returns become spaces so that a value cannot
    // end a line of the CR LF text early.
    std::string value = std::string(e->value).substr(0, 255);
    for (char &c : value)
      if (c == '\r') c = ' ';
    lines.push_back(Format("%s  %-16s: %s", indent.c_str(), e->key, value.c_str()));
  }
}

// ", 25 fps", ", 29.97 tbr", ", 90k tbn" ...
std::string RateText(AVRational rate, const char *unit) {
  // Callers pass only rates whose parts are both nonzero.
  const double v = double(rate.num) / rate.den;
  const long long r = std::llround(v * 100);
  // Worked out in hundredths: 29.97 gives 2997, which has a fraction, so "29.97"; 25 gives 2500,
  // so "25"; 90000 gives 9000000, a multiple of 100000, so "90k".
  if (r % 100) return Format(", %3.2f %s", v, unit);
  if (r % 100000) return Format(", %1.0f %s", v, unit);
  return Format(", %1.0fk %s", v / 1000, unit);
}

bool Known(AVRational r) { return r.num && r.den; }

} // namespace

std::string TCustomDecoder::StreamLine(int index) {
  AVFormatContext *ctx = FormatContext();
  AVStream *st = ctx->streams[index];
  const AVCodecParameters *par = st->codecpar;
  std::string line = Format("  Stream #%d", index);
  // Demuxers that flag AVFMT_SHOW_IDS get the stream's container id, in hex.
  if (ctx->iformat && (ctx->iformat->flags & AVFMT_SHOW_IDS)) line += Format("[0x%x]", st->id);
  if (const AVDictionaryEntry *lang = av::util.av_dict_get(st->metadata, "language", nullptr, 0))
    line += Format("(%s)", lang->value);
  int64_t g = av::util.av_gcd(st->time_base.num, st->time_base.den);
  // av_gcd gives 0 only when both parts are 0; 1 then keeps the division defined.
  if (g == 0) g = 1;
  line += Format(", %d/%d", int(st->time_base.num / g), int(st->time_base.den / g));

  // The library describes the codec from a context made of the stream's
  // parameters.
  char text[256] = "";
  // The context serves only avcodec_string and is freed on every path. The codec text stays empty
  // if allocation or the copy of parameters fails.
  if (AVCodecContext *codec = av::codec.avcodec_alloc_context3(nullptr)) {
    if (av::codec.avcodec_parameters_to_context(codec, par) >= 0) {
      av::codec.avcodec_string(text, sizeof text, codec, 0);
      text[sizeof text - 1] = '\0';
    }
    av::codec.avcodec_free_context(&codec);
  }
  line += std::string(": ") + text;

  // Shown only when the stream's sample aspect ratio is set and differs from the codec
  // parameters'. The display ratio reduces width times SAR against height times SAR, with parts
  // kept within 1024*1024. For example, 720x576 with SAR 16:15 gives 11520:8640, which reduces to
  // DAR 4:3.
  if (st->sample_aspect_ratio.num && av_cmp_q(st->sample_aspect_ratio, par->sample_aspect_ratio) != 0) {
    int dn = 0, dd = 0;
    av::util.av_reduce(&dn, &dd, int64_t(par->width) * st->sample_aspect_ratio.num,
                       int64_t(par->height) * st->sample_aspect_ratio.den, 1024 * 1024);
    line += Format(", SAR %d:%d DAR %d:%d", st->sample_aspect_ratio.num, st->sample_aspect_ratio.den, dn, dd);
  }
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    if (Known(st->avg_frame_rate)) line += RateText(st->avg_frame_rate, "fps");
    if (Known(st->r_frame_rate)) line += RateText(st->r_frame_rate, "tbr");
    // The time base inverted: a time base of 1/90000 prints as "90k tbn".
    if (Known(st->time_base)) line += RateText(AVRational{st->time_base.den, st->time_base.num}, "tbn");
  }
  // Indexed by bit position, bits 0 to 9 of the disposition in the library's order; higher bits
  // print nothing.
  static const char *const dispositions[] = {" (default)", " (dub)",    " (original)", " (comment)",
                                             " (lyrics)",  " (karaoke)", " (forced)",   " (hearing impaired)",
                                             " (visual impaired)", " (clean effects)"};
  for (int bit = 0; bit < 10; ++bit)
    if (st->disposition & (1 << bit)) line += dispositions[bit];
  if (st->start_time != AV_NOPTS_VALUE) line += ", start: " + SecondsTextTB(st->time_base, st->start_time);
  if (st->duration != AV_NOPTS_VALUE) line += ", duration: " + ClockTextTB(st->time_base, st->duration);
  return line;
}

std::string TCustomDecoder::FileInfoText() {
  // Without a file the result is empty, and LastErrorText says why.
  if (!CheckFileLoaded()) return {};
  AVFormatContext *ctx = FormatContext();
  std::vector<std::string> lines;
  lines.push_back("File Name: " + FromLibraryName(ctx->url));
  // A context attached by another owner may not come from a demuxer.
  lines.push_back(Format("Format Name: %s", ctx->iformat ? ctx->iformat->name : ""));
  if (ctx->iformat && ctx->iformat->long_name)
    lines.push_back(Format("Format Long Name: %s", ctx->iformat->long_name));
  int64_t size = ContextFileSize();
  // A size of zero or less from the context falls back to the named file's size on disk, when that
  // can be read.
  if (size <= 0) {
    const int64_t onDisk = FileSizeOnDisk(FromLibraryName(ctx->url));
    if (onDisk >= 0) size = onDisk;
  }
  lines.push_back("File Size: " + SizeText(size));
  AddMetadata(lines, ctx->metadata, "");

  std::string duration = "Duration: " + ClockText(ctx->duration);
  if (ctx->start_time != AV_NOPTS_VALUE) duration += ", start: " + SecondsTextTB(kMicroseconds, ctx->start_time);
  // bit_rate is in bits a second; it is printed in whole kb/s, or "N/A" when not positive.
  duration += ", bitrate: " + (ctx->bit_rate > 0 ? Format("%d kb/s", int(ctx->bit_rate / 1000)) : "N/A");
  lines.push_back(duration);

  for (unsigned i = 0; i < ctx->nb_chapters; ++i) {
    const AVChapter *ch = ctx->chapters[i];
    lines.push_back(Format("Chapter #%d: start %.6f, end %.6f", int(i), double(ch->start) * av_q2d(ch->time_base),
                           double(ch->end) * av_q2d(ch->time_base)));
    AddMetadata(lines, ch->metadata, "  ");
  }

  // Marks streams already written under a program, so the last loop writes each remaining stream
  // once.
  std::vector<bool> printed(ctx->nb_streams, false);
  if (ctx->nb_programs) {
    unsigned listed = 0;
    for (unsigned p = 0; p < ctx->nb_programs; ++p) {
      const AVProgram *program = ctx->programs[p];
      const AVDictionaryEntry *name = av::util.av_dict_get(program->metadata, "name", nullptr, 0);
      lines.push_back(Format("Program %d %s", program->id, name ? name->value : ""));
      AddMetadata(lines, program->metadata, "  ");
      for (unsigned k = 0; k < program->nb_stream_indexes; ++k) {
        const unsigned s = program->stream_index[k];
        // Indexes past the stream count are skipped.
        if (s >= ctx->nb_streams) continue;
        lines.push_back(StreamLine(int(s)));
        AddMetadata(lines, ctx->streams[s]->metadata, "  ");
        printed[s] = true;
      }
      listed += program->nb_stream_indexes;
    }
    // Written when the programs' index counts, added together, fall short of the stream count. The
    // streams the next loop writes then follow it.
    if (listed < ctx->nb_streams) lines.push_back("No Program");
  }
  for (unsigned s = 0; s < ctx->nb_streams; ++s) {
    if (printed[s]) continue;
    lines.push_back(StreamLine(int(s)));
    AddMetadata(lines, ctx->streams[s]->metadata, "  ");
  }

  std::string text;
  // Every line, the last one included, ends with CR LF.
  for (const std::string &l : lines) text += l + "\r\n";
  return text;
}
