/*
 * Reads the DT_NEEDED entries of 64-bit ELF files and uses them to open a folder's own copies of a
 * library's dependencies before the library itself, so that when the library is opened its
 * dependencies are found already loaded. MapLibrary opens a library from the folder after this
 * recursive preloading, or by plain name through the loader's search when the folder lacks the
 * file. The preload handles are closed once the library is open; RTLD_NODELETE keeps everything
 * mapped.
 */
#include "media/LibraryFolder.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/Paths.h"

namespace {

// Reads `size` bytes at `offset` of an open file; false when they are not
// all there.
bool ReadAt(int fd, uint64_t fileSize, uint64_t offset, void *out, uint64_t size) {
  // offset is checked first so that fileSize - offset cannot underflow, and comparing size against
  // the remainder avoids the overflow that offset + size could hit.
  if (offset > fileSize || size > fileSize - offset) return false;
  return pread(fd, out, size, off_t(offset)) == ssize_t(size);
}

} // namespace

std::vector<std::string> NeededLibraries(const std::string &path) {
  std::vector<std::string> needed;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return needed;
  struct stat st {};
  Elf64_Ehdr eh;
  std::vector<Elf64_Shdr> sections;
  // The comma operator resizes sections only after the magic, class and entry size have passed, so
  // e_shnum from a file that is not a 64-bit ELF file is never used.
  const bool headersRead =
      fstat(fd, &st) == 0 && ReadAt(fd, uint64_t(st.st_size), 0, &eh, sizeof eh) &&
      std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 && eh.e_ident[EI_CLASS] == ELFCLASS64 &&
      eh.e_shentsize == sizeof(Elf64_Shdr) &&
      (sections.resize(eh.e_shnum),
       ReadAt(fd, uint64_t(st.st_size), eh.e_shoff, sections.data(), uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr)));
  if (headersRead) {
    for (const Elf64_Shdr &dyn : sections) {
      // sh_link names the string table of the dynamic section; a link outside the section table is
      // skipped.
      if (dyn.sh_type != SHT_DYNAMIC || dyn.sh_link >= sections.size()) continue;
      const Elf64_Shdr &str = sections[dyn.sh_link];
      std::vector<Elf64_Dyn> entries(dyn.sh_size / sizeof(Elf64_Dyn));
      std::vector<char> strings(str.sh_size + 1, '\0');
      if (!ReadAt(fd, uint64_t(st.st_size), dyn.sh_offset, entries.data(), entries.size() * sizeof(Elf64_Dyn)) ||
          !ReadAt(fd, uint64_t(st.st_size), str.sh_offset, strings.data(), str.sh_size))
        continue;
      for (const Elf64_Dyn &d : entries) {
        // DT_NULL ends the dynamic array; any entries after it are ignored.
        if (d.d_tag == DT_NULL) break;
        if (d.d_tag == DT_NEEDED && d.d_un.d_val < str.sh_size) needed.emplace_back(strings.data() + d.d_un.d_val);
      }
    }
  }
  close(fd);
  return needed;
}

namespace {

// Opens the folder's copies of what `path` needs, deepest first. The handles
// are kept until the library itself is open; after that its own references
// keep them mapped.
void PreloadFolderDependencies(const std::string &folder, const std::string &path,
                               std::set<std::string> &visited, std::vector<void *> &handles) {
  for (const std::string &soname : NeededLibraries(path)) {
    const std::string candidate = folder + soname;
    // visited holds sonames, so a cycle or a dependency shared by several libraries is walked
    // once; sonames not in the folder are left to the ordinary search.
    if (!visited.insert(soname).second || !FileExists(candidate)) continue;
    // Recursing before dlopen gives deepest-first order: if A needs B and B needs C, C opens, then
    // B, then A.
    PreloadFolderDependencies(folder, candidate, visited, handles);
    // A dependency that fails to open is passed over; the library's own dlopen then reports the
    // failure.
    if (void *h = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) handles.push_back(h);
  }
}

} // namespace

void *MapLibrary(const std::string &folder, const std::string &name, std::string &error) {
  void *handle = nullptr;
  if (!folder.empty() && FileExists(folder + name)) {
    // The root name starts in visited, so a dependency that names the root back does not preload
    // it.
    std::set<std::string> visited{name};
    std::vector<void *> preloaded;
    PreloadFolderDependencies(folder, folder + name, visited, preloaded);
    handle = dlopen((folder + name).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    // dlerror is read at once, before the dlclose calls below can replace its text.
    if (!handle) error = dlerror();
    for (void *h : preloaded) dlclose(h);
  } else {
    handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) error = dlerror();
  }
  return handle;
}
