// The option values of an engine as "name = value" lines, for people who
// check an option text before a run.
#include <set>

#include "engine/FFmpeg.h"
#include "platform/Format.h"

namespace {

// The double overload prints with %g, so 0.7 reads "0.7" and 1000000.0 reads "1e+06". The float
// values of AddValue<float> also reach it, because float to double is a promotion and beats float
// to int.
std::string ValueText(const std::string &value) { return value; }
std::string ValueText(int value) { return std::to_string(value); }
std::string ValueText(int64_t value) { return std::to_string(value); }
std::string ValueText(double value) { return Format("%g", value); }

void AddLine(std::vector<std::string> &lines, const std::string &name, const std::string &value) {
  lines.push_back(name + " = " + value);
}

// Adds the value at address when it is a T or a TSpecOptions<T>.
template <class T>
bool AddValue(std::vector<std::string> &lines, const char *name, const std::type_info &type, const void *address) {
  // Only an exact match of T counts. A TSpecOptions of some other type returns false, so the
  // caller's chain goes on to the next type.
  if (type == typeid(T)) {
    AddLine(lines, name, ValueText(*static_cast<const T *>(address)));
    return true;
  }
  // Each entry gets its own line, named "name:specifier" when it has a specifier. For example, ac
  // with specifier "a:1" and value 2 gives "ac:a:1 = 2". An empty list adds no line but still
  // returns true.
  if (type != typeid(TSpecOptions<T>)) return false;
  for (const TSpecOption<T> &o : *static_cast<const TSpecOptions<T> *>(address))
    AddLine(lines, o.Specifier.empty() ? name : std::string(name) + ":" + o.Specifier, ValueText(o.Value));
  return true;
}

void AddDictionary(std::vector<std::string> &lines, const char *prefix, const AVDictionary *dict) {
  const AVDictionaryEntry *e = nullptr;
  // The empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous entry
  // resumes after it, so the loop walks the whole dictionary in order.
  while ((e = av::util.av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX)))
    AddLine(lines, std::string(prefix) + "." + e->key, e->value);
}

} // namespace

std::vector<std::string> DescribeOptions(const TCustomFFmpeg &engine) {
  std::vector<std::string> lines;
  // Only read through this context.
  const TOptionContext context(const_cast<TFileOptions *>(&engine.FileOptions()));
  // Targets that resolve to one address are listed once, under the first name met in table order.
  std::set<const void *> described;
  for (const TOptionDef &po : engine.OptionTable()) {
    // A null name ends the table.
    if (!po.Name) break;
    const TOptionTarget &target = po.Target;
    // Only targets that are storage have a value to read. Other kinds are skipped.
    if (target.Kind() != TOptionTarget::TKind::Address && target.Kind() != TOptionTarget::TKind::Field) continue;
    const void *address = target.ValueAddress(context);
    if (!address || !described.insert(address).second) continue;
    const std::type_info &type = *target.ValueType();
    // The || chain stops at the first type that matches. A value of none of these types adds no
    // line.
    AddValue<std::string>(lines, po.Name, type, address) || AddValue<int>(lines, po.Name, type, address) ||
        AddValue<int64_t>(lines, po.Name, type, address) || AddValue<float>(lines, po.Name, type, address) ||
        AddValue<double>(lines, po.Name, type, address);
  }

  // These lines are added every time, even when a name is empty.
  const TEngineOptions &o = engine.EngineOptions();
  AddLine(lines, "decoder:v", o.ForcedVideoDecoderName);
  AddLine(lines, "decoder:a", o.ForcedAudioDecoderName);
  AddLine(lines, "decoder:s", o.ForcedSubtitleDecoderName);
  AddLine(lines, "pass", ValueText(o.PassNumber));
  AddLine(lines, "passlogfile", o.PassLogFilePrefix);
  AddLine(lines, "vsync", ValueText(o.VideoSyncMethod));
  AddLine(lines, "vstats_file", o.VideoStatsFileName);
  AddLine(lines, "VideoHookBitsPixel", ValueText(engine.InputConverter().BitsPixel()));
  AddLine(lines, "loglevel", ValueText(av::util.av_log_get_level()));

  const TFileOptions &f = engine.FileOptions();
  // A disabled map of stream 1 of file 0, synced to that same stream, reads "map = -0:1,0:1".
  for (const TStreamMapEntry &m : f.StreamMaps)
    AddLine(lines, "map",
            Format("%s%d:%d,%d:%d", m.Disabled ? "-" : "", m.FileIndex, m.StreamIndex, m.SyncFileIndex,
                   m.SyncStreamIndex));
  for (const TChannelMapEntry &m : f.ChannelMaps)
    AddLine(lines, "map_channel",
            Format("%d.%d.%d:%d.%d", m.FileIndex, m.StreamIndex, m.ChannelIndex, m.OutputFileIndex,
                   m.OutputStreamIndex));
  // The index is the output stream index. Slots never set hold the 0 that OptStreamId's resize
  // filled in, and they are listed too.
  for (size_t i = 0; i < f.StreamIdMap.size(); ++i)
    AddLine(lines, "streamid", Format("%zu:%d", i, f.StreamIdMap[i]));
  for (const std::string &name : f.AttachmentFileNames) AddLine(lines, "attach", name);

  const TOptionHolders &holders = engine.OptionHolders();
  AddDictionary(lines, "codec", holders.CodecOptions.Get());
  AddDictionary(lines, "format", holders.FormatOptions.Get());
  int64_t scalerFlags = 0;
  // The line appears only when a scaler context exists and reading sws_flags from it does not
  // fail.
  if (holders.ScalerOptions && av::util.av_opt_get_int(holders.ScalerOptions.get(), "sws_flags", 0, &scalerFlags) >= 0)
    AddLine(lines, "sws_flags", ValueText(scalerFlags));
  return lines;
}
