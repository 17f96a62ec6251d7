#include "gif/GIFBuilder.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "gif/GIFExtensions.h"
#include "gif/GIFOptimizer.h"
#include "gif/GIFStream.h"
#include "platform/Exception.h"

void TGIFBuilder::SetOptimizations(bool colorMaps, TGIFOptimizeOptions frameOptions) {
  if (FImage.FrameCount() > 0) throw Exception("Cannot change the optimisations of a GIF that holds frames");
  FColorMaps = colorMaps;
  FFrameOptions = frameOptions;
}

void TGIFBuilder::Clear() {
  FImage.Clear();
  FPending = false;
  FFirstRaw = 0;
  FSteady = false;
  FTables.clear();
  FSeen.clear();
  FColors.clear();
  FRaw.clear();
  FCountedAppends = 0;
}

// A picture the image refuses leaves the builder as it was: nothing new is
// pending, so the passes do not run again for the frame before it.
TGIFFrame &TGIFBuilder::Add(const TBitmap &picture) {
  Optimize();
  TGIFFrame &frame = FImage.Add(picture);
  FPending = true;
  return frame;
}

TGIFFrame &TGIFBuilder::Add(TIndexedPicture picture) {
  Optimize();
  TGIFFrame &frame = FImage.Add(std::move(picture));
  FPending = true;
  return frame;
}

TGIFFrame &TGIFBuilder::AddFrame() {
  Optimize();
  TGIFFrame &frame = FImage.AddFrame();
  FPending = true;
  return frame;
}

TGIFColorMap &TGIFBuilder::GlobalColorMap() {
  if (FImage.FrameCount() > 0) throw Exception("Cannot change the global colour map of a GIF that holds frames");
  return FImage.Header().ColorMap();
}

void TGIFBuilder::Optimize() {
  if (!FPending) return;
  FPending = false;
  if (FColorMaps)
    OptimizeColorMaps();
  else
    OptimizeFrames();
}

// Why the frame pass may start at FFirstRaw. Without colour-map
// optimisation, colours never change: a colour map only ever gains the
// transparent colour at its end. A frame the pass has seen once was merged
// with the frame before it as that frame is now (the pass runs from the last
// frame to the first, and frames before it no longer change), so its opaque
// pixels still differ from that frame's, its transparent ones are skipped,
// and whether it could take a transparent colour can only have gone from yes
// to no (maps only grow). Cropping it again finds the same rectangle. So the
// whole pass changes only the frames from the one the newest frame is merged
// with (the frame before it, passing over frames restored to the previous
// picture) onwards, and reads the others only for their colour maps and
// graphic control extensions, which frozen frames keep.
//
// A frame that cannot be frozen (interlaced, or with pixels outside its
// colour map, which a growing map could make valid) stays raw, and the pass
// starts at it, so nothing rests on it.
void TGIFBuilder::OptimizeFrames() {
  TGIFImageList &frames = FImage.Images();
  if (FFrameOptions != 0) {
    TFrameOptimizer(FImage).Optimize(FFrameOptions, FFirstRaw);
    FImage.Changed();
  }
  // With merging, the frame the next one will be merged with stays raw,
  // with every frame after it. Cropping alone can still remove the last
  // frame (a lone fully transparent frame goes once another follows).
  int keep = FFrameOptions == 0 ? frames.Count() : frames.Count() - 1;
  if (FFrameOptions & ooMerge)
    while (keep > 0) {
      const TGIFGraphicControlExtension *control = frames[keep].GraphicControlExtension();
      if (!control || control->Disposal() != TDisposalMethod::dmPrevious) break;
      --keep;
    }
  for (; FFirstRaw < keep; ++FFirstRaw) {
    frames[FFirstRaw].Freeze();
    if (!frames[FFirstRaw].Frozen() && !frames[FFirstRaw].Empty()) break;
  }
}

// Why the steady state gives what rerunning both passes gives. Its
// conditions, true after every append in it: every frame is empty or on the
// global map; the global map holds 256 entries; either no frame is
// transparent and each of the 256 colours is used by some frame, or the
// last entry is the transparent colour, every transparent frame takes it as
// its transparent index and shows it somewhere, and each of the 255 other
// colours is used. (Transparent frames come from the first appends of a
// video, merged while the map still had room.)
// - Colour-map optimisation of the image with the new frame makes the
//   histogram of the global map from the frames before the new one, and one
//   of the new frame's own map. Pixels of opaque frames are all counted,
//   those of transparent frames but for their transparent pixels, and
//   optimisation only relabels them, keeping their number per colour, so
//   the counts kept per global colour, moved along by each append's table,
//   are exactly what counting the frames gives. From the two histograms the
//   choice is made by the same code (ChooseColorMap). Transparency is in
//   use exactly when some frame is transparent, and no frame loses it.
// - The old frames would be remapped through the table for the global map
//   (the transparent index staying last): the table is kept, and applied,
//   composed with the later ones, when the frames are saved or the state is
//   left. Frames are coded only once they have their final indices, so the
//   bytes are those of the remapped frames.
// - The counts are those of used colours, so the new map again holds 256
//   entries (the choice is checked all the same).
// - The frame pass: merging needs a frame that is transparent or whose map
//   has room for the transparent colour, and every opaque frame is on a
//   full global map; cropping only takes transparent frames. So only the
//   transparent frames can change, and only when merged: after the last
//   pass none of their opaque pixels equals the one under it, and a table
//   that gives the colours in use distinct new indices keeps it so (the
//   crop after a merge keeps the pixels where they are). Transparent frames
//   and the frames they are merged with are therefore held raw in the
//   current indices, and when a table sends two colours in use to one, the
//   pass runs again from the first transparent frame: it only reads the
//   frames it passes over and changes only raw ones. What it makes
//   transparent leaves the counts. If it leaves a transparent frame without
//   a transparent pixel, or removes a frame, the state is left with the
//   image as the pass made it.
// A new frame that does not fit (transparent, empty, on the global map, or
// with pixels outside its map), or a choice that would leave the map with
// room, ends the state: the frames are brought to the current indices and
// kept raw, and both passes run over them. The state starts again when
// both passes leave the image in it.
void TGIFBuilder::OptimizeColorMaps() {
  TGIFImageList &frames = FImage.Images();
  if (FSteady && AppendSteady(frames[frames.Count() - 1])) return;
  if (FSteady) LeaveSteady();
  for (int i = 0; i < frames.Count(); ++i) frames[i].Thaw();
  FFirstRaw = 0;
  FImage.OptimizeColorMaps();
  if (FFrameOptions != 0) FImage.OptimizeFrames(FFrameOptions);
  if (Steady()) EnterSteady();
}

namespace {
constexpr int kTransparentEntry = TGIFColorMap::kMaxColors - 1;

// The frame the pass merges frame i with: the one before it, passing over
// frames restored to the previous picture.
int MergedWith(const TGIFImageList &frames, int i) {
  int previous = i - 1;
  while (previous > 0) {
    const TGIFGraphicControlExtension *control = frames[previous].GraphicControlExtension();
    if (!control || control->Disposal() != TDisposalMethod::dmPrevious) break;
    --previous;
  }
  return previous;
}
} // namespace

bool TGIFBuilder::Steady() const {
  const TGIFImageList &frames = FImage.Images();
  if (FImage.Header().ColorMap().Count() != TGIFColorMap::kMaxColors) return false;
  for (int i = 0; i < frames.Count(); ++i) {
    const TGIFFrame &frame = frames[i];
    if (frame.Empty()) continue;
    if (!frame.LocalColorMap().Empty()) return false;
    if (frame.Transparent() && frame.TransparentIndex() != kTransparentEntry) return false;
  }
  return true;
}

// Adds the pixels of a frame in the state to counts and notes the colours
// it shows; false when a transparent frame shows no transparent pixel.
bool TGIFBuilder::CountSteady(TGIFFrame &frame, std::array<uint64_t, 256> &counts, std::bitset<256> *colors) {
  if (frame.Empty()) return true;
  bool sawTransparent = false, invalid = false;
  const bool transparent = frame.Transparent();
  std::array<uint64_t, 256> own{};
  CountColors(frame.Data(), transparent ? kTransparentEntry : -1, TGIFColorMap::kMaxColors, own, sawTransparent,
              invalid);
  for (size_t c = 0; c < 256; ++c) {
    counts[c] += own[c];
    if (colors) colors->set(c, own[c] > 0);
  }
  return !transparent || sawTransparent;
}

void TGIFBuilder::EnterSteady() {
  TGIFImageList &frames = FImage.Images();
  FCounts.fill(0);
  FTransparency = false;
  FColors.assign(size_t(frames.Count()), {});
  for (int i = 0; i < frames.Count(); ++i) {
    if (!CountSteady(frames[i], FCounts, &FColors[size_t(i)])) return; // it would lose its transparency
    FTransparency = FTransparency || (!frames[i].Empty() && frames[i].Transparent());
  }
  // A colour nobody uses is not the state the reasoning needs; nor is an
  // opaque pixel on the transparent colour.
  for (int c = 0; c < TGIFColorMap::kMaxColors; ++c)
    if ((FCounts[size_t(c)] == 0) != (FTransparency && c == kTransparentEntry)) return;
  FTables.clear();
  FSeen.assign(size_t(frames.Count()), 0);
  std::vector<bool> raw(size_t(frames.Count()), false);
  for (int i = 0; i < frames.Count(); ++i)
    if (!frames[i].Empty() && frames[i].Transparent()) {
      raw[size_t(i)] = true;
      if (i > 0) raw[size_t(MergedWith(frames, i))] = true;
    }
  FRaw.clear();
  for (int i = 0; i < frames.Count(); ++i)
    if (raw[size_t(i)])
      FRaw.push_back(i);
    else
      frames[i].Freeze();
  FSteady = true;
}

bool TGIFBuilder::AppendSteady(TGIFFrame &frame) {
  const TGIFColorMap &local = frame.LocalColorMap();
  if (frame.Empty() || frame.Transparent() || local.Empty()) return false;
  std::vector<uint8_t> &pixels = frame.Data();
  if (*std::max_element(pixels.begin(), pixels.end()) >= local.Count()) return false;
  std::array<uint64_t, 256> counts{};
  bool sawTransparent = false, invalid = false;
  CountColors(pixels, -1, local.Count(), counts, sawTransparent, invalid);

  TGIFColorMap &global = FImage.Header().ColorMap();
  std::vector<TColorMapUse> maps(2);
  for (int i = 0; i < global.Count(); ++i) maps[0].Colors.push_back(global[i]);
  maps[0].Counts.assign(FCounts.begin(), FCounts.begin() + global.Count());
  for (int i = 0; i < local.Count(); ++i) maps[1].Colors.push_back(local[i]);
  maps[1].Counts.assign(counts.begin(), counts.begin() + local.Count());
  const TColorMapChoice choice = ChooseColorMap(maps, FTransparency);
  if (choice.Colors.size() != size_t(TGIFColorMap::kMaxColors)) return false;

  std::array<uint8_t, 256> toGlobal = choice.Tables[0];
  const std::array<uint8_t, 256> &fromLocal = choice.Tables[1];
  // Two colours in use sent to one: a transparent frame may now match the
  // frame under it where it did not.
  bool joined = false;
  std::array<bool, 256> taken{};
  for (size_t c = 0; c < 256; ++c)
    if (FCounts[c] > 0) {
      joined = joined || taken[toGlobal[c]];
      taken[toGlobal[c]] = true;
    }
  if (FTransparency) toGlobal[kTransparentEntry] = uint8_t(choice.TransparentIndex);
  std::array<uint64_t, 256> moved{};
  for (size_t c = 0; c < 256; ++c) {
    moved[toGlobal[c]] += FCounts[c];
    moved[fromLocal[c]] += counts[c];
  }
  FCounts = moved;
  for (uint8_t &pixel : pixels) pixel = fromLocal[pixel];
  FTables.push_back(toGlobal);
  FSeen.push_back(FTables.size());
  std::bitset<256> &shown = FColors.emplace_back();
  for (size_t c = 0; c < 256; ++c)
    if (counts[c] > 0) shown.set(fromLocal[c]);
  for (const int r : FRaw) {
    for (uint8_t &pixel : FImage.Images()[r].Data()) pixel = toGlobal[pixel];
    FSeen[size_t(r)] = FTables.size();
  }
  frame.LocalColorMap().Clear();
  global.Assign(choice.Colors);
  global.SetSorted(true);
  FImage.Changed();
  frame.Freeze();
  ++FCountedAppends;
  if (FFrameOptions == 0) return true;
  if (!joined || !(FFrameOptions & ooMerge) || FRaw.empty()) {
    FImage.Changed(); // the frame pass, which finds nothing to do
    return true;
  }
  MergeSteady();
  return true;
}

// The frame pass over the transparent frames, which are raw, with the
// counts following what it makes transparent.
void TGIFBuilder::MergeSteady() {
  TGIFImageList &frames = FImage.Images();
  std::vector<const TGIFFrame *> before;
  for (int i = 0; i < frames.Count(); ++i) before.push_back(&frames[i]);
  std::array<uint64_t, 256> rawBefore{}, rawAfter{};
  for (const int r : FRaw) CountSteady(frames[r], rawBefore, nullptr);
  TFrameOptimizer(FImage).Optimize(FFrameOptions, std::max(FRaw.front() - 1, 0));

  // Frames the crop removed take their places in the lists with them.
  bool fits = frames.Count() == int(before.size());
  std::vector<size_t> seen;
  std::vector<std::bitset<256>> colors;
  std::vector<int> raw;
  for (size_t i = 0, r = 0, kept = 0; i < before.size(); ++i) {
    const bool isRaw = r < FRaw.size() && FRaw[r] == int(i);
    r += isRaw;
    if (int(kept) >= frames.Count() || &frames[int(kept)] != before[i]) continue;
    if (isRaw) {
      raw.push_back(int(kept));
      fits = CountSteady(frames[int(kept)], rawAfter, nullptr) && fits;
    }
    seen.push_back(FSeen[i]);
    colors.push_back(FColors[i]);
    ++kept;
  }
  FSeen = std::move(seen);
  FColors = std::move(colors);
  FRaw = std::move(raw);
  for (size_t c = 0; c < 256; ++c) FCounts[c] = FCounts[c] - rawBefore[c] + rawAfter[c];
  if (!fits) LeaveSteady();
}

std::vector<std::array<uint8_t, 256>> TGIFBuilder::ComposedTables(std::vector<size_t> &tableOf) const {
  const size_t now = FTables.size(), held = std::min(size_t(FImage.FrameCount()), FSeen.size());
  // Frames later in the list have seen as many tables or more, so one pass
  // from the end builds each composition once.
  std::vector<std::array<uint8_t, 256>> tables;
  tableOf.assign(held, SIZE_MAX);
  std::array<uint8_t, 256> table;
  for (size_t c = 0; c < 256; ++c) table[c] = uint8_t(c);
  size_t at = now;
  for (size_t i = held; i-- > 0;) {
    if (FSeen[i] >= now) continue; // raw in the current indices
    if (FSeen[i] < at) {
      for (; at > FSeen[i]; --at) {
        std::array<uint8_t, 256> step;
        for (size_t c = 0; c < 256; ++c) step[c] = table[FTables[at - 1][c]];
        table = step;
      }
      tables.push_back(table);
    }
    if (at < now) tableOf[i] = tables.size() - 1;
  }
  return tables;
}

// Whether table gives the colours a frame shows distinct new indices.
bool TGIFBuilder::Distinct(const std::array<uint8_t, 256> &table, const std::bitset<256> &colors) {
  std::bitset<256> taken;
  for (size_t c = 0; c < 256; ++c) {
    if (!colors.test(c)) continue;
    if (taken.test(table[c])) return false;
    taken.set(table[c]);
  }
  return true;
}

void TGIFBuilder::LeaveSteady() {
  std::vector<size_t> tableOf;
  const std::vector<std::array<uint8_t, 256>> tables = ComposedTables(tableOf);
  TGIFImageList &frames = FImage.Images();
  for (size_t i = 0; i < tableOf.size(); ++i) {
    TGIFFrame &frame = frames[int(i)];
    frame.Thaw();
    if (tableOf[i] != SIZE_MAX && !frame.Empty())
      for (uint8_t &pixel : frame.Data()) pixel = tables[tableOf[i]][pixel];
  }
  FSteady = false;
  FTables.clear();
  FSeen.clear();
  FColors.clear();
  FRaw.clear();
}

// Frames whose indices have moved since they were coded get new codes (their
// codes relabelled where the table keeps their colours apart, which is
// usual, or their pixels decoded and coded again), on a few threads, a few
// frames ahead of the one being written, and written in order; nothing is
// held for all frames at once, and the frames stay as they are.
void TGIFBuilder::SaveSteady(TGIFStream &stream, TGIFSaveStyle style) {
  std::vector<size_t> tableOf;
  const std::vector<std::array<uint8_t, 256>> tables = ComposedTables(tableOf);
  const TGIFImageList &frames = FImage.Images();
  auto recoded = [&](size_t i) { return i < tableOf.size() && tableOf[i] != SIZE_MAX && !frames[int(i)].Empty(); };
  const size_t threads = std::max(1u, std::thread::hardware_concurrency()), ahead = 2 * threads;

  // Guarded by lock: the next frame to code, the frame being written, the
  // coded frames not written yet, the first failure, the end.
  std::mutex lock;
  std::condition_variable changed;
  size_t next = 0, writing = 0;
  std::map<size_t, std::vector<uint8_t>> ready;
  std::exception_ptr failure;
  bool stop = false;
  auto work = [&] {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      changed.wait(guard, [&] { return stop || next >= tableOf.size() || next < writing + ahead; });
      if (stop || next >= tableOf.size()) return;
      const size_t i = next++;
      if (!recoded(i)) continue;
      guard.unlock();
      std::vector<uint8_t> data;
      std::exception_ptr error;
      try {
        const std::array<uint8_t, 256> &table = tables[tableOf[i]];
        data = frames[int(i)].RemappedImageData(table, style, Distinct(table, FColors[i]));
      } catch (...) {
        error = std::current_exception();
      }
      guard.lock();
      if (error && !failure) failure = error;
      ready[i] = std::move(data);
      changed.notify_all();
    }
  };
  struct TWorkers {
    std::vector<std::thread> Threads;
    std::mutex &Lock;
    std::condition_variable &Changed;
    bool &Stop;
    ~TWorkers() {
      {
        std::lock_guard<std::mutex> guard(Lock);
        Stop = true;
      }
      Changed.notify_all();
      for (std::thread &thread : Threads) thread.join();
    }
  } workers{{}, lock, changed, stop};
  for (size_t t = 0; t < threads; ++t) workers.Threads.emplace_back(work);

  std::vector<uint8_t> current;
  FImage.SaveToStream(stream, style, [&](int frame) -> const std::vector<uint8_t> * {
    const size_t i = size_t(frame);
    std::unique_lock<std::mutex> guard(lock);
    writing = i;
    changed.notify_all();
    if (!recoded(i)) return nullptr;
    changed.wait(guard, [&] { return failure || ready.count(i) != 0; });
    if (failure) std::rethrow_exception(failure);
    current = std::move(ready[i]);
    ready.erase(i);
    return &current;
  });
}

int TGIFBuilder::RawFrames() const {
  int raw = 0;
  for (int i = 0; i < FImage.FrameCount(); ++i) raw += !FImage.Images()[i].Data().empty();
  return raw;
}

size_t TGIFBuilder::PixelBytes() const {
  size_t bytes = 0;
  for (int i = 0; i < FImage.FrameCount(); ++i) bytes += FImage.Images()[i].PixelBytes();
  return bytes;
}

int64_t TGIFBuilder::FileBytesSoFar() const {
  // Signature, screen descriptor, global colour table and trailer.
  int64_t bytes = 6 + 7 + 3 * int64_t(FImage.Header().ColorMap().Count()) + 1;
  int64_t coded = 0, codedPixels = 0, rawPixels = 0;
  for (int i = 0; i < FImage.FrameCount(); ++i) {
    const TGIFFrame &frame = FImage.Images()[i];
    // Descriptor, the colour table a copy writes for the frame (its active
    // map: the conversion's file is saved as a copy), graphic control
    // extension.
    bytes += 10 + 3 * int64_t(frame.ActiveColorMap().Count()) + (frame.GraphicControlExtension() ? 8 : 0);
    const int64_t pixels = int64_t(frame.Width()) * frame.Height();
    if (frame.Frozen()) {
      coded += int64_t(frame.CodedBytes());
      codedPixels += pixels;
    } else if (!frame.Empty()) {
      rawPixels += pixels;
    }
  }
  const double rate = codedPixels > 0 ? double(coded) / double(codedPixels) : 1.0;
  return bytes + coded + int64_t(double(rawPixels) * rate);
}

void TGIFBuilder::SaveToStream(TGIFStream &stream, TGIFSaveStyle style) {
  Optimize();
  if (FSteady)
    SaveSteady(stream, style);
  else
    FImage.SaveToStream(stream, style);
}

void TGIFBuilder::SaveToFile(const std::string &path, TGIFSaveStyle style) {
  TGIFFileStream file(path);
  SaveToStream(file, style);
  file.Commit();
}
