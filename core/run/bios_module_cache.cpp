// Which images qualify for a module and where their module is cached.
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "core/core.h"
#include "core/run/bios_module.h"
#include "platform/platform.h"

namespace {

// Decides whether an image file can have a module and whether that module is already cached. The
// file is read whole and hashed, its CRC-32 and size are matched against the shipped profiles, and
// the profile's name and CRC lead to the library's path. Nothing is remembered between calls, so
// each query reads the image again.
constexpr uint32_t kMaxImageFileBytes = 8u << 20;

constexpr BiosShippedProfile kShippedProfiles[] = {
    {"SCPH1001", "SCPH-1001", 0x37157331},
    {"SCPH5500", "SCPH-5500", 0xFF3EEB8C},
    {"SCPH5501", "SCPH-5501", 0x8D8CB7E4},
    {"SCPH5552", "SCPH-5552", 0xD786F0B9},
};

}  // namespace

const BiosShippedProfile* psx_bios_shipped_profile(uint32_t crc32, uint32_t size) {
  if (size != kBiosImageBytes) return nullptr;
  for (const BiosShippedProfile& profile : kShippedProfiles) {
    if (profile.crc32 == crc32) return &profile;
  }
  return nullptr;
}

bool bios_module_file_exists(const char* path) {
  struct stat info;
  return path && stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

const char* psx_bios_model_name(uint32_t crc32, uint32_t size) {
  const BiosShippedProfile* profile = psx_bios_shipped_profile(crc32, size);
  return profile ? profile->display_name : nullptr;
}

int32_t psx_bios_file_crc(const char* path, uint32_t* crc32, uint32_t* size) {
  std::FILE* file = path ? std::fopen(path, "rb") : nullptr;
  if (!file) return 0;
  long length = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
  std::unique_ptr<uint8_t[]> bytes;
  // A failed ftell (-1), an empty file and an oversized one all stop here, before the length is
  // used for the allocation. The outputs are written only after a complete read.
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
  // For SCPH1001 the path ends in bm2_0bea7895_f2/SCPH1001_37157331.so. Changing the format,
  // codegen hash or flavor moves the directory, so modules built under other values are not found.
  int n = std::snprintf(out, capacity, "%s/cache/bios/%s/bm%u_%08x_f%u/%s_%08X.so", cache_root, overlay_arch_tag(),
                        kBiosModuleFormat, kBiosModuleCodegenHash, kBiosModuleFlavor, name, crc32);
  // snprintf returns the length it needed, so a result equal to capacity already means a cut path.
  return n > 0 && uint32_t(n) < capacity;
}

int32_t psx_bios_module_cached(const char* image_path, const char* cache_root) {
  uint32_t crc32 = 0;
  uint32_t size = 0;
  if (!psx_bios_file_crc(image_path, &crc32, &size)) return 0;
  const BiosShippedProfile* profile = psx_bios_shipped_profile(crc32, size);
  char path[kBiosCachePathBytes];
  // The profile test comes first because its name is read next.
  return profile && psx_bios_module_cache_path(cache_root, profile->name, crc32, path, sizeof path) &&
         bios_module_file_exists(path);
}
