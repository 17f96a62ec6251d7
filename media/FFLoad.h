#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

// The libraries the system binds, in load order.
enum TLibrary {
  libAVCodec,
  libAVDevice,
  libAVFilter,
  libAVFormat,
  libAVUtil,
  libSWResample,
  libSWScale,
  libMSVCRT,
};
constexpr int kLibraryCount = 8;

class TLibraries {
public:
  constexpr TLibraries() = default;
  constexpr TLibraries(std::initializer_list<TLibrary> libs) {
    for (TLibrary l : libs) FBits |= uint8_t(1u << l);
  }
  constexpr bool Contains(TLibrary l) const { return (FBits >> l) & 1u; }

private:
  uint8_t FBits = 0;
};

inline constexpr TLibraries DecoderLibraries{libAVCodec, libAVFormat, libAVUtil,
                                             libSWResample, libSWScale, libMSVCRT};
inline constexpr TLibraries EncoderLibraries{libAVCodec,    libAVDevice, libAVFilter,
                                             libAVFormat,   libAVUtil,   libSWResample,
                                             libSWScale,    libMSVCRT};
inline constexpr TLibraries ShutdownLibraries = EncoderLibraries;

// Loads the media libraries at run time and binds their entry points into
// the tables of media/Stubs.h. A library counts as loaded only when it is
// mapped and every entry point of its table was found. One per process.
class TFFLoader {
public:
  TFFLoader();
  ~TFFLoader();
  TFFLoader(const TFFLoader &) = delete;
  TFFLoader &operator=(const TFFLoader &) = delete;

  // Loads every member in load order; at the first failure the whole set is
  // unloaded again and LastErrorText tells why.
  bool Load(TLibraries libs);
  void Unload(TLibraries libs);
  bool Loaded(TLibraries libs) const;
  // Throws Exception "Library %s not loaded." for the first missing member.
  void CheckLoaded(TLibraries libs) const;

  bool LoadOne(TLibrary lib);
  void UnloadOne(TLibrary lib);
  bool IsLoaded(TLibrary lib) const;

  static std::string BaseName(TLibrary lib);
  // The shared-object name: "libavcodec.so.59", "libc.so.6" ...
  static std::string LibraryFileName(TLibrary lib);

  // The folder libraries are looked for first; empty for the ordinary
  // dynamic-loader search only.
  void SetLibraryPath(const std::string &path) { FLibraryPath = path; }
  const std::string &LibraryPath() const { return FLibraryPath; }
  const std::string &LastErrorText() const { return FLastErrorText; }

private:
  struct TStatus {
    void *Handle = nullptr;
    bool Bound = false;
  };
  TStatus FStatus[kLibraryCount];
  std::string FLibraryPath, FLastErrorText;
};

// The process-wide loader.
TFFLoader &FFLoader();

// The folder "LibAV" beside the running program.
std::string DefaultLibraryFolder();
