// Which images qualify for a module, where their module is cached, and the
// acquisition that loads a cached module or builds a fresh one.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/core.h"
#include "core/run/bios_module.h"
#include "core/run/bios_module_internal.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kMaxImageFileBytes = 8u << 20;

struct BiosProfileInfo {
  const char* name;  // module stem
  const char* display_name;
  uint32_t crc32;
};
constexpr BiosProfileInfo kShippedProfiles[] = {
    {"SCPH1001", "SCPH-1001", 0x37157331},
    {"SCPH5500", "SCPH-5500", 0xFF3EEB8C},
    {"SCPH5501", "SCPH-5501", 0x8D8CB7E4},
    {"SCPH5552", "SCPH-5552", 0xD786F0B9},
};

const BiosProfileInfo* find_profile(uint32_t crc32, uint32_t size) {
  if (size != kBiosImageBytes) return nullptr;
  for (const BiosProfileInfo& profile : kShippedProfiles) {
    if (profile.crc32 == crc32) return &profile;
  }
  return nullptr;
}

// Creates every folder on the way to the file; existing ones are fine.
void create_parent_folders(const char* path) {
  char prefix[kBiosCachePathBytes];
  for (size_t i = 1; path[i] != '\0' && i < sizeof prefix; ++i) {
    if (path[i] != '/' && path[i] != '\\') continue;
    std::memcpy(prefix, path, i);
    prefix[i] = '\0';
    mkdir(prefix, 0755);
  }
}

}  // namespace

bool bios_module_file_exists(const char* path) {
  struct stat info;
  return path && stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

const char* psx_bios_model_name(uint32_t crc32, uint32_t size) {
  const BiosProfileInfo* profile = find_profile(crc32, size);
  return profile ? profile->display_name : nullptr;
}

int32_t psx_bios_file_crc(const char* path, uint32_t* crc32, uint32_t* size) {
  std::FILE* file = path ? std::fopen(path, "rb") : nullptr;
  if (!file) return 0;
  long length = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
  std::unique_ptr<uint8_t[]> bytes;
  bool read = length >= 1 && length <= long(kMaxImageFileBytes) && std::fseek(file, 0, SEEK_SET) == 0;
  if (read) {
    bytes = std::make_unique_for_overwrite<uint8_t[]>(size_t(length));  // the read fills it whole
    read = std::fread(bytes.get(), 1, size_t(length), file) == size_t(length);
  }
  std::fclose(file);
  if (!read) return 0;
  *crc32 = psx_crc32(bytes.get(), uint64_t(length));
  *size = uint32_t(length);
  return 1;
}

int32_t psx_bios_module_cache_path(const char* cache_root, const char* name, uint32_t crc32, char* out,
                                   uint32_t capacity) {
  if (!cache_root || !name || !out || capacity == 0) return 0;
  int n = std::snprintf(out, capacity, "%s/cache/bios/%s/bm%u_%08x_f%u/%s_%08X.so", cache_root, overlay_arch_tag(),
                        kBiosModuleFormat, kBiosModuleCodegenHash, kBiosModuleFlavor, name, crc32);
  return n > 0 && uint32_t(n) < capacity;
}

int32_t psx_bios_module_cached(const char* image_path, const char* cache_root) {
  uint32_t crc32 = 0;
  uint32_t size = 0;
  if (!psx_bios_file_crc(image_path, &crc32, &size)) return 0;
  const BiosProfileInfo* profile = find_profile(crc32, size);
  char path[kBiosCachePathBytes];
  return profile && psx_bios_module_cache_path(cache_root, profile->name, crc32, path, sizeof path) &&
         bios_module_file_exists(path);
}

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
  const BiosProfileInfo* profile = find_profile(crc32, size);
  if (!profile) {
    bios_module_message(message, capacity, "no shipped profile matches this image (size/CRC)");
    return nullptr;
  }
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
  char reason[512] = {};
  if (const BiosBackend* fresh = psx_bios_module_load(path, reason, sizeof reason)) return fresh;
  bios_module_message(message, capacity, "freshly built module rejected: %s", reason);
  return nullptr;
}
