// Loading shared libraries (BIOS modules, native overlay modules).
#include "platform/platform.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string last_loader_error() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown loader error";
}

}  // namespace

PlatformLibrary* platform_library_open(const std::filesystem::path& path, std::string& error) {
  // Binding every symbol now makes a module with a missing import fail here,
  // not at its first call in the middle of a frame.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) error = last_loader_error();
  return static_cast<PlatformLibrary*>(handle);
}

void* platform_library_symbol(PlatformLibrary* library, const char* name, std::string& error) {
  dlerror();
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) error = last_loader_error();
  return symbol;
}

void platform_library_close(PlatformLibrary* library) {
  if (library != nullptr) dlclose(library);
}

namespace {

bool read_descriptor(void* user, uint64_t offset, void* out, size_t size) {
  return pread(*static_cast<int*>(user), out, size, off_t(offset)) == ssize_t(size);
}

}  // namespace

bool platform_elf_segments_inside(PlatformReadAt read, void* user, uint64_t size, std::string& error) {
  ElfW(Ehdr) header;
  if (!read(user, 0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_type != ET_DYN || header.e_phentsize != sizeof(ElfW(Phdr))) {
    error = "not a shared library of this platform";
    return false;
  }
  for (uint32_t i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment;
    if (header.e_phoff > size || !read(user, header.e_phoff + uint64_t(i) * sizeof segment, &segment, sizeof segment) ||
        segment.p_offset > size || segment.p_filesz > size - segment.p_offset) {
      error = "file is shorter than its segments";
      return false;
    }
  }
  return true;
}

PlatformLibrary* platform_library_open_descriptor(int descriptor, std::string& error) {
  struct stat st;
  int fd_for_read = descriptor;
  if (fstat(descriptor, &st) != 0 ||
      !platform_elf_segments_inside(read_descriptor, &fd_for_read, uint64_t(st.st_size), error)) {
    if (error.empty()) error = "cannot read the file";
    return nullptr;
  }
  // The loader knows libraries by name and by file: a descriptor number reused
  // for another file would find the library loaded under that name before.
  // Move the file to a number no loaded library is named after.
  int fd = descriptor;
  for (int attempt = 0; attempt < 64; ++attempt) {
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    void* loaded = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    link_map* map = nullptr;
    if (loaded != nullptr && dlinfo(loaded, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr &&
        std::strcmp(map->l_name, name.c_str()) != 0) {
      // Found by its file, under another name: this very file is loaded; share it.
      if (fd != descriptor) close(fd);
      return static_cast<PlatformLibrary*>(loaded);
    }
    if (loaded == nullptr) {
      void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) error = last_loader_error();
      if (fd != descriptor) close(fd);
      return static_cast<PlatformLibrary*>(handle);
    }
    dlclose(loaded);  // only the name matched: it may be another file
    const int next = fcntl(descriptor, F_DUPFD_CLOEXEC, fd + 1);
    if (fd != descriptor) close(fd);
    if (next < 0) break;
    fd = next;
  }
  if (fd != descriptor) close(fd);
  error = "no free descriptor name to load the library through";
  return nullptr;
}

namespace {

// Symbols in the table: DT_HASH gives the count directly; with only
// DT_GNU_HASH it is one past the last symbol of the longest chain.
// The loader relocates the dynamic section's addresses on this platform; an
// entry below the load base is still an offset.
template <typename T>
const T* dynamic_pointer(const ElfW(Dyn)* d, ElfW(Addr) base) {
  const ElfW(Addr) value = d->d_un.d_ptr;
  return reinterpret_cast<const T*>(value >= base ? value : value + base);
}

uint32_t dynamic_symbol_count(const ElfW(Dyn)* dynamic, ElfW(Addr) base) {
  const uint32_t* gnu_hash = nullptr;
  for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
    if (d->d_tag == DT_HASH) return dynamic_pointer<uint32_t>(d, base)[1];
    if (d->d_tag == DT_GNU_HASH) gnu_hash = dynamic_pointer<uint32_t>(d, base);
  }
  if (gnu_hash == nullptr) return 0;
  const uint32_t buckets = gnu_hash[0];
  const uint32_t symbol_offset = gnu_hash[1];
  const uint32_t bloom_words = gnu_hash[2];
  const uint32_t* bucket = gnu_hash + 4 + bloom_words * (sizeof(ElfW(Addr)) / 4);
  const uint32_t* chain = bucket + buckets;
  uint32_t last = 0;
  for (uint32_t i = 0; i < buckets; ++i) last = bucket[i] > last ? bucket[i] : last;
  if (last < symbol_offset) return symbol_offset;
  while ((chain[last - symbol_offset] & 1) == 0) ++last;
  return last + 1;
}

}  // namespace

bool platform_library_exports(PlatformLibrary* library, void (*each)(void* user, const char* name, void* address),
                              void* user) {
  link_map* map = nullptr;
  if (library == nullptr || dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_ld == nullptr) {
    return false;
  }
  const ElfW(Sym)* symbols = nullptr;
  const char* strings = nullptr;
  for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
    if (d->d_tag == DT_SYMTAB) symbols = dynamic_pointer<ElfW(Sym)>(d, map->l_addr);
    if (d->d_tag == DT_STRTAB) strings = dynamic_pointer<char>(d, map->l_addr);
  }
  if (symbols == nullptr || strings == nullptr) return false;
  const uint32_t count = dynamic_symbol_count(map->l_ld, map->l_addr);
  for (uint32_t i = 1; i < count; ++i) {
    const ElfW(Sym)& s = symbols[i];
    const unsigned type = ELF64_ST_TYPE(s.st_info);
    if (s.st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_OBJECT)) continue;
    each(user, strings + s.st_name, reinterpret_cast<void*>(map->l_addr + s.st_value));
  }
  return true;
}

bool platform_final_path(const char* path, std::string& out) {
  if (path == nullptr || *path == '\0') return false;
  char* resolved = realpath(path, nullptr);
  if (resolved == nullptr) return false;
  out = resolved;
  free(resolved);
  return true;
}

int platform_open_read_nofollow(const char* path) {
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

bool platform_descriptor_path(int descriptor, std::string& out) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
  char target[4096];
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0 || n >= ssize_t(sizeof target - 1)) return false;
  out.assign(target, size_t(n));
  return true;
}

void platform_descriptor_close(int descriptor) {
  if (descriptor >= 0) close(descriptor);
}
