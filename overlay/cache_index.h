// The shard cache's index: the shard files found in the cache folders, the
// manifest functions they hold, and the choice of a shard to load for a
// guest address.
#pragma once

#include <cstdint>
#include <string>

#include "overlay/manifest.h"

constexpr int32_t kOverlayIndexCap = 4096;
constexpr int32_t kOverlayIndexedFunctionCap = 0x10000;

struct OverlayIndexEntry {
  uint32_t region_start;
  uint32_t second_id;
  uint32_t segment;
  uint64_t last_write;
  int32_t manifest_count;
  int32_t indexed_count;
  uint8_t backend_rank;
  uint8_t manifest_matched;
  uint8_t load_failed;
  int32_t resident;
  int32_t suppressed;
  std::string path;
};

struct OverlayIndexedFunction {
  int32_t entry;  // index entry
  OverlayManifestFunction function;
  uint32_t generation_sum;
  uint8_t state;  // 0 valid, 1 stale, 255 not yet compared
  int32_t next_in_slot;
  int32_t next_in_entry;
};

// Where the cache lives and what the runtime reads of it.
struct OverlayCacheConfig {
  std::string root;
  std::string game_id;
  uint32_t config_hash = 0;
  std::string canonical_root;  // realpath of root, computed on first need
};
extern OverlayCacheConfig overlay_cache_config;

int32_t overlay_index_count();
const OverlayIndexEntry* overlay_index_entry(int32_t index);
// The index entry of a shard path, or -1.
int32_t overlay_index_find(const std::string& path);
// 1 when the shard must be refused for lack of candidate slots; the entry is
// then suppressed for the rest of the run.
int32_t overlay_candidate_shortfall(int32_t entry, int32_t needed);
// Indexes the base folder of the backend and its two segment folders.
void overlay_cache_dir(const char* backend, uint8_t backend_rank);
// Adds the shard files of one folder not yet indexed.
void overlay_cache_index_dir(const std::string& folder, uint8_t backend_rank);
// Leaves out the shards of the folder built for another ABI; a folder whose
// shards all pass gets a marker and is not checked again.
void overlay_abi_preflight(const std::string& folder);
// 1 when the shard's ".resident" sidecar marks it BIOS-resident.
int32_t overlay_read_resident_marker(const std::string& shard_path);
// Loads the BIOS-resident shards whose every function was indexed.
void overlay_cache_preload_resident();
// Rebuilds the function index from every index entry's manifest.
void overlay_cache_scan();
// Logs the mismatch when shards exist only under another codegen or configuration hash.
void overlay_cache_hash_mismatch_check(const char* backend);
int32_t overlay_indexed_check(OverlayIndexedFunction& record);
// 1 when an indexed function of the segment starts exactly at the physical pc.
int32_t overlay_indexed_entry_exists(uint32_t segment, uint32_t physical);
// 1 when a shard was loaded for the address and registered a candidate.
int32_t overlay_lazy_load(uint32_t segment, uint32_t physical);
// The regions lazy loads looked in (at most 256 distinct), and whether one chose a shard.
int32_t overlay_checked_region_count();
void overlay_checked_regions_clear();
int32_t overlay_file_found();
// The canonical cache root, computed once; false when the root does not resolve.
bool overlay_cache_canonical_root(std::string& out);
