// The backend for a BIOS image: the one already loaded, the cached module, or
// a module freshly built by the toolchain beside the executable.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "core/run/bios_module.h"
#include "shell/bios_module_build.h"

namespace {

// Creates every folder on the way to the file; existing ones are fine.
void create_parent_folders(const char* path) {
  // Starts at index 1 so that a leading slash is not taken as an empty folder name. For "a/b/c.so"
  // it creates "a" and then "a/b"; the last part is never created. Results of mkdir are ignored,
  // so a real failure surfaces when the module is built.
  char prefix[kBiosCachePathBytes];
  for (size_t i = 1; path[i] != '\0' && i < sizeof prefix; ++i) {
    if (path[i] != '/' && path[i] != '\\') continue;
    std::memcpy(prefix, path, i);
    prefix[i] = '\0';
    mkdir(prefix, 0755);
  }
}

}  // namespace

// Tries the cheapest source first and builds only when build_allowed is set. Each null return
// comes with a message, the build step being handed the buffer to fill itself.
const BiosBackend* psx_bios_module_acquire(const char* image_path, const char* cache_root, int32_t build_allowed,
                                           char* message, uint32_t capacity) {
  if (!psx_bios_backend_first_bundled()) {
    bios_module_message(message, capacity, "no bundled backend (setup host)");
    return nullptr;
  }
  uint32_t crc32 = 0;
  uint32_t size = 0;
  if (!psx_bios_file_crc(image_path, &crc32, &size)) {
    bios_module_message(message, capacity, "cannot read the BIOS file");
    return nullptr;
  }
  const BiosShippedProfile* profile = psx_bios_shipped_profile(crc32, size);
  if (!profile) {
    bios_module_message(message, capacity, "no shipped profile matches this image (size/CRC)");
    return nullptr;
  }
  // The lookup goes by checksum, so an image already loaded needs neither the cache nor a
  // toolchain.
  if (const BiosBackend* loaded = psx_bios_backend_find_image(crc32, kBiosImageBytes)) return loaded;
  char path[kBiosCachePathBytes];
  if (!psx_bios_module_cache_path(cache_root, profile->name, crc32, path, sizeof path)) {
    bios_module_message(message, capacity, "cache path too long");
    return nullptr;
  }
  if (bios_module_file_exists(path)) {
    char reason[512] = {};
    if (const BiosBackend* cached = psx_bios_module_load(path, reason, sizeof reason)) return cached;
    psx_bios_module_log("cached module %s rejected: %s (rebuilding)", path, reason);
    // Removes the rejected module so it is not tried again on the next call, even when building is
    // not allowed now.
    unlink(path);
  }
  if (!build_allowed) {
    bios_module_message(message, capacity, "not built yet");
    return nullptr;
  }
  BiosToolchain toolchain;
  if (!psx_bios_toolchain_probe(cache_root, &toolchain)) {
    bios_module_message(message, capacity, "no overlay toolchain beside the executable (or no compiler)");
    return nullptr;
  }
  create_parent_folders(path);
  if (!psx_bios_module_build(&toolchain, image_path, profile->name, path, message, capacity)) return nullptr;
  // A new module passes through the same load as a cached one, so a successful build alone is not
  // enough.
  char reason[512] = {};
  if (const BiosBackend* fresh = psx_bios_module_load(path, reason, sizeof reason)) return fresh;
  bios_module_message(message, capacity, "freshly built module rejected: %s", reason);
  return nullptr;
}
