// Shard manifests (".ranges"): the guest functions a native shard holds and
// the exact guest code each was compiled from. The text comes from disk and
// is refused whole at the first fault.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr int32_t kOverlayMaxRanges = 16;

struct OverlayManifestFunction {
  uint32_t entry = 0;
  uint32_t expected_crc = 0;
  uint32_t created = 0;
  uint32_t range_start[kOverlayMaxRanges] = {};  // KSEG0 form whatever the segment
  uint32_t range_length[kOverlayMaxRanges] = {};
  int32_t range_count = 0;
};

struct OverlayManifest {
  std::vector<OverlayManifestFunction> functions;
  uint64_t pair_id = 0;
  bool has_pair = false;
  int32_t provenance = 0;  // 0 none, 1 hosted-v1, 2 orphan-v1, -1 other
  uint32_t segment = 0x80000000;
};

// 1 when the function may be registered as a native candidate.
int32_t overlay_function_valid(const OverlayManifestFunction& function);
// True with `out` filled when the text is a valid, non-empty manifest;
// otherwise why in `error`.
bool overlay_manifest_parse(std::span<const uint8_t> text, OverlayManifest& out, std::string& error);
bool overlay_read_manifest(const std::string& path, OverlayManifest& out, std::string& error);
