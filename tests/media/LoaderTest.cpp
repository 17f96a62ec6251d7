/*
 * Tests TFFLoader, which maps the media libraries from a configured folder (or from the system
 * when the path is empty), binds their entry points into the av:: tables and reports failures
 * through LastErrorText. Each loading test runs inside InFreshProcess, so its checks of what is
 * bound or mapped begin from nothing loaded. Helpers copy the system's libraries, located through
 * the ldconfig cache, into a temporary LibAV folder. dladdr and /proc/self/maps then show which
 * file each entry point or mapping came from. Sets such as DecoderLibraries and EncoderLibraries
 * are loaded, checked and unloaded as a whole.
 */
#include "media/FFLoad.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "media/LibraryFolder.h"
#include "media/Stubs.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Every media library; a failed set load must leave each of them unloaded.
const TLibrary kMediaLibraries[] = {libAVCodec, libAVDevice,   libAVFilter, libAVFormat,
                                    libAVUtil,  libSWResample, libSWScale};

// Where the dynamic loader would find a soname, from its cache, without
// mapping it into this process.
std::string SystemLibraryPath(const std::string &soname) {
  // Cache lines have the form of a tab, the soname, a space, the ABI in parentheses, " => " and
  // the path.
  FILE *p = popen("/sbin/ldconfig -p", "r");
  // A failed popen gives an empty path, which MakeLibraryFolder reports for that library.
  if (!p) return {};
  char line[1024];
  std::string found;
  while (found.empty() && fgets(line, sizeof line, p)) {
    std::string s(line);
    const auto arrow = s.find(" => ");
    // Only a 64-bit entry for exactly this soname counts. The path runs from just after the arrow
    // to the last character that is not a newline: with the arrow at 30 and the last such
    // character at 60, it starts at 34 and is 60 - 30 - 3 = 27 characters long.
    if (s.find("\t" + soname + " ") == 0 && s.find("x86-64") != std::string::npos && arrow != std::string::npos)
      found = s.substr(arrow + 4, s.find_last_not_of("\n") - arrow - 3);
  }
  pclose(p);
  return found;
}

// Copies the system's media libraries into dir/LibAV, except `skip`.
std::string MakeLibraryFolder(const TTempFolder &dir, std::optional<TLibrary> skip = {}) {
  const std::string folder = dir / "LibAV";
  fs::create_directories(folder);
  for (TLibrary lib : kMediaLibraries) {
    // An empty skip never equals a library, so every library is copied.
    if (skip == lib) continue;
    const std::string name = TFFLoader::LibraryFileName(lib);
    const std::string from = SystemLibraryPath(name);
    // EXPECT keeps the name in the report; with an empty path the copy_file below then throws.
    EXPECT_FALSE(from.empty()) << name;
    fs::copy_file(from, folder + "/" + name);
  }
  return folder;
}

// The file a bound entry point lives in.
std::string FileOf(void *entry) {
  Dl_info info{};
  // dladdr returns 0 for an address in no mapped object, which gives an empty name.
  return dladdr(entry, &info) && info.dli_fname ? info.dli_fname : "";
}

std::string MappedFiles() {
  // Lists every file mapped into this process, which shows which copy of a library was loaded.
  std::ifstream maps("/proc/self/maps");
  std::stringstream s;
  s << maps.rdbuf();
  return s.str();
}

// rfind from position 0 can only match at the start.
bool StartsWith(const std::string &s, const std::string &prefix) { return s.rfind(prefix, 0) == 0; }

} // namespace

TEST(Loader, FileNamesFollowTheHeadersMajorVersions) {
  EXPECT_EQ(TFFLoader::LibraryFileName(libAVCodec), "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR));
  EXPECT_EQ(TFFLoader::LibraryFileName(libAVFilter), "libavfilter.so." + std::to_string(LIBAVFILTER_VERSION_MAJOR));
  EXPECT_EQ(TFFLoader::LibraryFileName(libSWScale), "libswscale.so." + std::to_string(LIBSWSCALE_VERSION_MAJOR));
  // The C runtime entry is named libc.so.6 on this platform.
  EXPECT_EQ(TFFLoader::LibraryFileName(libMSVCRT), "libc.so.6");
}

TEST(Loader, LoadsBothSetsFromTheSystemAndAgainHarmlessly) {
  InFreshProcess([] {
    TFFLoader &loader = FFLoader();
    // An empty path makes the loader take the libraries from the system.
    loader.SetLibraryPath("");
    ASSERT_TRUE(loader.Load(DecoderLibraries)) << loader.LastErrorText();
    EXPECT_TRUE(loader.Loaded(DecoderLibraries));
    EXPECT_FALSE(loader.Loaded(EncoderLibraries));
    try {
      loader.CheckLoaded(EncoderLibraries);
      FAIL();
    } catch (const std::exception &e) {
      // The decoder set leaves out avdevice, which the encoder set needs.
      EXPECT_STREQ(e.what(), "Library avdevice not loaded.");
    }
    EXPECT_EQ(av::filter.avfilter_graph_alloc, nullptr);

    ASSERT_TRUE(loader.Load(EncoderLibraries)) << loader.LastErrorText();
    // Kept to show that loading the sets again leaves the bound entry point where it was.
    void *const codecEntry = reinterpret_cast<void *>(av::codec.avcodec_open2);
    ASSERT_TRUE(loader.Load(DecoderLibraries));
    ASSERT_TRUE(loader.Load(EncoderLibraries));
    EXPECT_EQ(reinterpret_cast<void *>(av::codec.avcodec_open2), codecEntry);
    EXPECT_NO_THROW(loader.CheckLoaded(EncoderLibraries));
    EXPECT_NE(av::filter.avfilter_graph_alloc, nullptr);
    EXPECT_EQ(FileOf(codecEntry), SystemLibraryPath("libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR)));
    // The libraries work: the codec list knows a decoder by name.
    EXPECT_NE(av::codec.avcodec_find_decoder_by_name("h264"), nullptr);
  });
}

TEST(Loader, MapsTheFolderCopiesAndTheirDependenciesFromTheFolder) {
  InFreshProcess([] {
    TTempFolder dir;
    const std::string folder = MakeLibraryFolder(dir);
    FFLoader().SetLibraryPath(folder);
    // avcodec alone: its avutil and swresample must come from the folder too,
    // although glibc would look for them in the system folders.
    ASSERT_TRUE(FFLoader().LoadOne(libAVCodec)) << FFLoader().LastErrorText();
    const std::string maps = MappedFiles();
    EXPECT_NE(maps.find(folder + "/libavutil.so."), std::string::npos);
    EXPECT_NE(maps.find(folder + "/libswresample.so."), std::string::npos);
    // The system's avutil must never have been mapped alongside the folder's copy.
    EXPECT_EQ(maps.find(SystemLibraryPath(TFFLoader::LibraryFileName(libAVUtil))), std::string::npos);

    ASSERT_TRUE(FFLoader().Load(EncoderLibraries)) << FFLoader().LastErrorText();
    EXPECT_TRUE(StartsWith(FileOf(reinterpret_cast<void *>(av::codec.avcodec_open2)), folder + "/"));
    EXPECT_TRUE(StartsWith(FileOf(reinterpret_cast<void *>(av::format.avformat_open_input)), folder + "/"));
    EXPECT_TRUE(StartsWith(FileOf(reinterpret_cast<void *>(av::filter.avfilter_graph_alloc)), folder + "/"));
    EXPECT_TRUE(StartsWith(FileOf(reinterpret_cast<void *>(av::sws.sws_scale)), folder + "/"));
    FFLoader().Unload(ShutdownLibraries);
    // Unloading clears the bound entry points.
    EXPECT_EQ(av::codec.avcodec_open2, nullptr);
  });
}

TEST(Loader, AFolderLackingOneFileFallsBackForThatFileOnly) {
  InFreshProcess([] {
    TTempFolder dir;
    // The folder lacks swscale, so only that library falls back to the system.
    const std::string folder = MakeLibraryFolder(dir, libSWScale);
    FFLoader().SetLibraryPath(folder);
    ASSERT_TRUE(FFLoader().Load(EncoderLibraries)) << FFLoader().LastErrorText();
    EXPECT_TRUE(StartsWith(FileOf(reinterpret_cast<void *>(av::codec.avcodec_open2)), folder + "/"));
    EXPECT_EQ(FileOf(reinterpret_cast<void *>(av::sws.sws_scale)),
              SystemLibraryPath(TFFLoader::LibraryFileName(libSWScale)));
  });
}

TEST(Loader, AMissingEntryPointIsNamedAndUnloadsTheWholeSet) {
  InFreshProcess([] {
    TTempFolder dir;
    const std::string folder = dir / "LibAV";
    fs::create_directories(folder);
    fs::copy_file(FAKE_SWSCALE_PATH, folder + "/" + TFFLoader::LibraryFileName(libSWScale));
    FFLoader().SetLibraryPath(folder);
    // The fake swscale lacks sws_scale, so the set fails. The error names the function and its
    // file, and every library of the set, even those already mapped, is unloaded again.
    EXPECT_FALSE(FFLoader().Load(DecoderLibraries));
    const std::string prefix = "Load function sws_scale@" + TFFLoader::LibraryFileName(libSWScale) + " error: ";
    EXPECT_TRUE(StartsWith(FFLoader().LastErrorText(), prefix)) << FFLoader().LastErrorText();
    EXPECT_NE(FFLoader().LastErrorText().find("undefined symbol"), std::string::npos);
    for (TLibrary lib : kMediaLibraries) EXPECT_FALSE(FFLoader().IsLoaded(lib)) << lib;
    EXPECT_EQ(av::codec.avcodec_open2, nullptr);
    EXPECT_EQ(av::sws.sws_getContext, nullptr);
  });
}

TEST(Loader, AFileThatCannotBeMappedIsReportedWithItsPath) {
  InFreshProcess([] {
    TTempFolder dir;
    const std::string folder = dir / "LibAV";
    fs::create_directories(folder);
    const std::string bad = folder + "/" + TFFLoader::LibraryFileName(libAVCodec);
    // Not an ELF file; the error must give the path both in the loader's text and in the system's
    // message.
    std::ofstream(bad) << "not a shared object";
    // A C runtime in the folder is never looked at.
    std::ofstream(folder + "/libc.so.6") << "not a shared object";
    FFLoader().SetLibraryPath(folder);
    // The runtime is loaded from the system, so the junk libc.so.6 in the folder makes no
    // difference.
    EXPECT_TRUE(FFLoader().LoadOne(libMSVCRT));
    EXPECT_FALSE(FFLoader().Load(DecoderLibraries));
    EXPECT_TRUE(StartsWith(FFLoader().LastErrorText(), "Load library " + bad + " error: " + bad + ":"))
        << FFLoader().LastErrorText();
    EXPECT_FALSE(FFLoader().Loaded(DecoderLibraries));
  });
}

TEST(Loader, ReadsTheLibrariesNeededByAnElfFile) {
  // avcodec's list of needed libraries includes avutil; a missing file and a file with only an ELF
  // magic number both give an empty list.
  const auto needed = NeededLibraries(SystemLibraryPath(TFFLoader::LibraryFileName(libAVCodec)));
  EXPECT_NE(std::find(needed.begin(), needed.end(), TFFLoader::LibraryFileName(libAVUtil)), needed.end());
  EXPECT_TRUE(NeededLibraries("/nonexistent").empty());
  TTempFolder dir;
  std::ofstream(dir / "x") << "\x7f" "ELF garbage";
  EXPECT_TRUE(NeededLibraries(dir / "x").empty());
}
