/*
 * Builds and parses the names that locate a compiled shard: the base folder, the file name, the
 * sidecar beside it and the segment folder above it. The functions work on text alone and open no
 * file.
 */
#include "overlay/shard_cache.h"

#include <strings.h>

#include <cstdio>
#include <filesystem>

#include "platform/platform.h"

std::string overlay_cache_base_dir(const std::string& root, const std::string& game, const std::string& backend,
                                   uint32_t config_hash) {
  char name[64];
  std::snprintf(name, sizeof name, "cg%d_%08x_gc%08x_f%u", kOverlayCodegenVersion, kOverlayCodegenHash, config_hash,
                kOverlayFlavour);
  return root + "/" + game + "/" + backend + "/" + overlay_arch_tag() + "/" + name;
}

// Stops at the first character that is not a digit, the terminating null included, so a short
// string is not read past its end. "0000001F" gives 31.
int32_t overlay_parse_hex8(const char* text, uint32_t* value) {
  uint32_t v = 0;
  for (int i = 0; i < 8; ++i) {
    char c = text[i];
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return 0;
    v = v << 4 | uint32_t(digit);
  }
  *value = v;
  return 1;
}

int32_t overlay_parse_shard_name(const std::string& name, uint32_t* region, uint32_t* second) {
  uint32_t r, n, m;
  const char* s = name.c_str();
  bool two = name.size() == 20 && name.compare(17, 3, ".so") == 0;
  // The lengths are 8 + 1 + 8 + 3 = 20 and, with a third group, 29. The size is tested first,
  // which keeps the fixed indexes inside the name. The third group is checked but not returned.
  bool three = name.size() == 29 && name.compare(26, 3, ".so") == 0 && s[17] == '_' && overlay_parse_hex8(s + 18, &m);
  if (!(two || three) || s[8] != '_' || !overlay_parse_hex8(s, &r) || !overlay_parse_hex8(s + 9, &n)) return 0;
  *region = r;
  *second = n;
  return 1;
}

std::string overlay_shard_sidecar(const std::string& shard_path, const char* suffix) {
  // A path without the ending is kept whole and the suffix is added to it.
  std::string base = shard_path.ends_with(".so") ? shard_path.substr(0, shard_path.size() - 3) : shard_path;
  return base + suffix;
}

uint32_t overlay_dir_segment(const std::string& shard_path) {
  // Only the folder directly above the file counts.
  const std::string folder = std::filesystem::path(shard_path).parent_path().filename().string();
  if (strcasecmp(folder.c_str(), "seg-kuseg") == 0) return 0;
  if (strcasecmp(folder.c_str(), "seg-kseg1") == 0) return 0xA0000000;
  return 0x80000000;
}

bool overlay_manifest_segment_matches(const std::string& manifest_path, uint32_t manifest_segment, uint32_t dir_segment,
                                      std::string& message) {
  if (manifest_segment == dir_segment) return true;
  char text[256];
  // A long path can cut the text short at 255 characters.
  std::snprintf(text, sizeof text,
                "manifest %s names segment 0x%08X, not its directory's 0x%08X -- DLL left to interpreter",
                manifest_path.c_str(), manifest_segment, dir_segment);
  message = text;
  return false;
}
