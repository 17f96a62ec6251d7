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
// conditions, true after every append in it: every frame is empty or opaque
// and on the global map, and the global map holds 256 colours, each used by
// some frame.
// - Colour-map optimisation of the image with the new frame makes the
//   histogram of the global map from the frames before the new one, and one
//   of the new frame's own map. Pixels of opaque frames are all counted, and
//   optimisation only relabels them, keeping their number per colour, so
//   the counts kept per global colour, moved along by each append's table,
//   are exactly what counting the frames gives. From the two histograms the
//   choice is made by the same code (ChooseColorMap). No frame is
//   transparent, so transparency is not in use and no frame loses it.
// - The old frames would be remapped through the table for the global map:
//   the table is kept, and applied, composed with the later ones, when the
//   frames are saved or the state is left. Frames are coded only once they
//   have their final indices, so the bytes are those of the remapped frames.
// - 256 colours were in use before, each with a count, so the new map again
//   holds 256 colours (the choice is checked all the same).
// - The frame pass then does nothing: merging needs a frame that is
//   transparent or whose map has room for the transparent colour, and every
//   frame is opaque on a full global map; cropping only takes transparent
//   frames. So the conditions hold again.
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

bool TGIFBuilder::Steady() const {
  const TGIFImageList &frames = FImage.Images();
  if (FImage.Header().ColorMap().Count() != TGIFColorMap::kMaxColors) return false;
  for (int i = 0; i < frames.Count(); ++i) {
    const TGIFFrame &frame = frames[i];
    if (!frame.Empty() && (!frame.LocalColorMap().Empty() || frame.Transparent())) return false;
  }
  return true;
}

void TGIFBuilder::EnterSteady() {
  TGIFImageList &frames = FImage.Images();
  FCounts.fill(0);
  bool sawTransparent = false, invalid = false;
  for (int i = 0; i < frames.Count(); ++i)
    if (!frames[i].Empty()) CountColors(frames[i].Data(), -1, TGIFColorMap::kMaxColors, FCounts, sawTransparent, invalid);
  for (const uint64_t count : FCounts)
    if (count == 0) return; // a colour nobody uses: not the state the reasoning needs
  FTables.clear();
  FSeen.assign(size_t(frames.Count()), 0);
  for (int i = 0; i < frames.Count(); ++i) frames[i].Freeze();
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
  const TColorMapChoice choice = ChooseColorMap(maps, false);
  if (choice.Colors.size() != size_t(TGIFColorMap::kMaxColors)) return false;

  const std::array<uint8_t, 256> &toGlobal = choice.Tables[0], &fromLocal = choice.Tables[1];
  std::array<uint64_t, 256> moved{};
  for (size_t c = 0; c < 256; ++c) {
    moved[toGlobal[c]] += FCounts[c];
    moved[fromLocal[c]] += counts[c];
  }
  FCounts = moved;
  for (uint8_t &pixel : pixels) pixel = fromLocal[pixel];
  FTables.push_back(toGlobal);
  FSeen.push_back(FTables.size());
  frame.LocalColorMap().Clear();
  global.Assign(choice.Colors);
  global.SetSorted(true);
  FImage.Changed();
  if (FFrameOptions != 0) FImage.Changed(); // the frame pass, which finds nothing to do
  frame.Freeze();
  ++FCountedAppends;
  return true;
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
}

// Frames whose indices have moved since they were coded are coded again,
// on a few threads, a few frames ahead of the one being written, and
// written in order; nothing is held for all frames at once, and the frames
// stay as they are.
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
        data = frames[int(i)].RemappedImageData(tables[tableOf[i]], style);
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
