/*
 * Maps the media shared objects with the dynamic loader and fills the global av:: tables with
 * their entry points. kLibraries gives each library its base name, soname major version, system
 * flag, and bind and unbind functions, and TFFLoader keeps a handle and a bound flag for each.
 * LoadOne maps, binds and then runs per-library set-up, and UnloadOne undoes these steps in
 * reverse. Load and Unload walk a set in enum order. The first call to FFLoader masks
 * floating-point exceptions before it creates the single loader.
 */
#include "media/FFLoad.h"

#include <dlfcn.h>
#include <fenv.h>

#include "media/FFLog.h"
#include "media/LibraryFolder.h"
#include "media/Stubs.h"
#include "platform/Exception.h"
#include "platform/Format.h"
#include "platform/Paths.h"

namespace av {
// The shared tables all media code calls through; unbinding a library sets its table back to a
// default-constructed value.
TAVCodecStubs codec;
TAVDeviceStubs device;
TAVFilterStubs filter;
TAVFormatStubs format;
TAVUtilStubs util;
TSwResampleStubs swr;
TSwScaleStubs sws;
} // namespace av

namespace {

struct TLibraryItem {
  const char *BaseName;
  int Version; // the soname's major version
  bool System; // never looked for in the loader's folder
  // Fills one av:: table from the handle, throwing Exception with the symbol and file name when an
  // entry point is missing.
  void (*Bind)(const std::string &fileName, void *handle);
  void (*Unbind)();
};

// The first dlerror call clears any stale error, so the one read after a null dlsym belongs to
// this lookup. A symbol that resolves to null without an error is reported as "symbol is null".
void *FindEntry(void *handle, const char *name, const std::string &fileName) {
  dlerror();
  void *p = dlsym(handle, name);
  if (!p) {
    const char *why = dlerror();
    throw Exception(Format("Load function %s@%s error: %s", name, fileName.c_str(),
                           why ? why : "symbol is null"));
  }
  return p;
}

// Each table is filled completely in a local copy and published only when
// every entry point was found.
#define VANTACEL_BIND_ENTRY(name)                                                                  \
  t.name = reinterpret_cast<decltype(t.name)>(FindEntry(handle, #name, fileName));
// Generates Bind_<Table> and Unbind_<Table> for one av:: member, to be listed in kLibraries.
#define VANTACEL_BINDER(Table, Type, LIST)                                                         \
  void Bind_##Table(const std::string &fileName, void *handle) {                                 \
    Type t;                                                                                        \
    LIST(VANTACEL_BIND_ENTRY)                                                                      \
    av::Table = t;                                                                                 \
  }                                                                                                \
  void Unbind_##Table() { av::Table = Type{}; }

VANTACEL_BINDER(codec, TAVCodecStubs, VANTACEL_AVCODEC_ENTRIES)
VANTACEL_BINDER(device, TAVDeviceStubs, VANTACEL_AVDEVICE_ENTRIES)
VANTACEL_BINDER(filter, TAVFilterStubs, VANTACEL_AVFILTER_ENTRIES)
VANTACEL_BINDER(format, TAVFormatStubs, VANTACEL_AVFORMAT_ENTRIES)
VANTACEL_BINDER(util, TAVUtilStubs, VANTACEL_AVUTIL_ENTRIES)
VANTACEL_BINDER(swr, TSwResampleStubs, VANTACEL_SWRESAMPLE_ENTRIES)
VANTACEL_BINDER(sws, TSwScaleStubs, VANTACEL_SWSCALE_ENTRIES)

// The C runtime is linked normally, so its table needs nothing bound.
void Bind_crt(const std::string &, void *) {}
void Unbind_crt() {}

// Indexed by TLibrary, so the order must match the enum in FFLoad.h. For example,
// kLibraries[libAVFormat] gives "avformat" with LIBAVFORMAT_VERSION_MAJOR. The C runtime sits at
// libMSVCRT's index as a system library with version 6.
const TLibraryItem kLibraries[kLibraryCount] = {
    {"avcodec", LIBAVCODEC_VERSION_MAJOR, false, Bind_codec, Unbind_codec},
    {"avdevice", LIBAVDEVICE_VERSION_MAJOR, false, Bind_device, Unbind_device},
    {"avfilter", LIBAVFILTER_VERSION_MAJOR, false, Bind_filter, Unbind_filter},
    {"avformat", LIBAVFORMAT_VERSION_MAJOR, false, Bind_format, Unbind_format},
    {"avutil", LIBAVUTIL_VERSION_MAJOR, false, Bind_util, Unbind_util},
    {"swresample", LIBSWRESAMPLE_VERSION_MAJOR, false, Bind_swr, Unbind_swr},
    {"swscale", LIBSWSCALE_VERSION_MAJOR, false, Bind_sws, Unbind_sws},
    {"c", 6, true, Bind_crt, Unbind_crt},
};

// Masks every floating-point exception for the life of the process and puts
// the caller's environment back at the end.
class TFloatingPointState {
public:
  // fedisableexcept turns off trapping for every floating-point exception, so faults inside the
  // libraries give IEEE default results instead of a signal.
  TFloatingPointState() {
    fegetenv(&FSaved);
    fedisableexcept(FE_ALL_EXCEPT);
  }
  ~TFloatingPointState() { fesetenv(&FSaved); }

private:
  fenv_t FSaved;
};

} // namespace

TFFLoader::TFFLoader() = default;

// Unloads every library, including libavdevice and libavfilter, and deinitializes networking
// through UnloadOne.
TFFLoader::~TFFLoader() {
  Unload(ShutdownLibraries);
  FLastErrorText.clear();
  FLibraryPath.clear();
}

TFFLoader &FFLoader() {
  // Constructed before loader, so as a function-local static it is destroyed after it, and
  // exceptions stay masked while the libraries unload.
  static TFloatingPointState fpState;
  static TFFLoader loader;
  return loader;
}

std::string DefaultLibraryFolder() { return ProgramFolder() + "LibAV"; }

std::string TFFLoader::BaseName(TLibrary lib) { return kLibraries[lib].BaseName; }

std::string TFFLoader::LibraryFileName(TLibrary lib) {
  return Format("lib%s.so.%d", kLibraries[lib].BaseName, kLibraries[lib].Version);
}

bool TFFLoader::IsLoaded(TLibrary lib) const {
  return FStatus[lib].Handle != nullptr && FStatus[lib].Bound;
}

bool TFFLoader::LoadOne(TLibrary lib) {
  const TLibraryItem &item = kLibraries[lib];
  TStatus &status = FStatus[lib];
  const std::string fileName = LibraryFileName(lib);
  // An existing handle is reused, so calling LoadOne again on a loaded library only re-checks the
  // binding.
  if (!status.Handle) {
    // System libraries pass an empty folder, and the others pass FLibraryPath ending in a path
    // delimiter.
    const std::string folder =
        item.System ? std::string() : IncludeTrailingPathDelimiter(FLibraryPath);
    std::string error;
    status.Handle = MapLibrary(folder, fileName, error);
    if (!status.Handle) {
      FLastErrorText = Format("Load library %s error: %s", (folder + fileName).c_str(), error.c_str());
      return false;
    }
  }
  // justBound limits the set-up below to the first successful bind, so a repeated LoadOne does not
  // register devices or initialize networking again.
  bool justBound = false;
  if (!status.Bound) {
    try {
      item.Bind(fileName, status.Handle);
      status.Bound = justBound = true;
    } catch (const std::exception &e) {
      FLastErrorText = e.what();
    }
  }
  // After a bind failure FLastErrorText holds the exception text, and the library is unmapped so
  // that a later LoadOne starts from scratch.
  if (!status.Bound) {
    UnloadOne(lib);
    return false;
  }
  // Finish the set-up the freshly bound library needs.
  if (justBound && lib == libAVDevice) av::device.avdevice_register_all();
  if (justBound && lib == libAVFormat) av::format.avformat_network_init();
  // Routes libavutil's log output to this program's logger, which needs av_log_set_callback
  // already bound.
  if (justBound && lib == libAVUtil) InstallLogCallback();
  return true;
}

void TFFLoader::UnloadOne(TLibrary lib) {
  TStatus &status = FStatus[lib];
  if (status.Bound) {
    // Called while the entry point is still bound, matching the avformat_network_init done in
    // LoadOne.
    if (lib == libAVFormat) av::format.avformat_network_deinit();
    // The table is reset before dlclose, so no av:: pointer is left pointing into the unmapped
    // object.
    kLibraries[lib].Unbind();
    status.Bound = false;
  }
  if (status.Handle) {
    dlclose(status.Handle);
    status.Handle = nullptr;
  }
}

// A failure unloads the whole requested set, including members that were already loaded before
// this call. FLastErrorText keeps the failing library's reason.
bool TFFLoader::Load(TLibraries libs) {
  for (int i = 0; i < kLibraryCount; ++i) {
    const auto lib = TLibrary(i);
    if (libs.Contains(lib) && !LoadOne(lib)) {
      Unload(libs);
      return false;
    }
  }
  return true;
}

// UnloadOne skips whatever is not mapped or bound, so any set may be passed.
void TFFLoader::Unload(TLibraries libs) {
  for (int i = 0; i < kLibraryCount; ++i)
    if (libs.Contains(TLibrary(i))) UnloadOne(TLibrary(i));
}

// An empty set counts as loaded.
bool TFFLoader::Loaded(TLibraries libs) const {
  for (int i = 0; i < kLibraryCount; ++i)
    if (libs.Contains(TLibrary(i)) && !IsLoaded(TLibrary(i))) return false;
  return true;
}

void TFFLoader::CheckLoaded(TLibraries libs) const {
  for (int i = 0; i < kLibraryCount; ++i)
    if (libs.Contains(TLibrary(i)) && !IsLoaded(TLibrary(i)))
      throw Exception(Format("Library %s not loaded.", kLibraries[i].BaseName));
}
