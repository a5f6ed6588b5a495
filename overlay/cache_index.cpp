/*
 * Finds compiled shards on disk, indexes the functions their manifests name and loads a shard once
 * the code in RAM matches it. overlay_cache_scan fills the entries from the gcc and tcc folders,
 * drops shards with another ABI and then rebuilds the function records, which are chained both by
 * hashed address and by shard. overlay_lazy_load walks an address chain, checks the records
 * against RAM and loads the best shard. The chains hold positions, not pointers, so entries must
 * not be reordered once functions are indexed. Apart from the canonical root, this state has no
 * lock of its own.
 */
#include "overlay/cache_index.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string_view>
#include <cstdio>
#include <mutex>
#include <vector>

#include "core/mem/mem.h"
#include "core/mem/memory_map.h"
#include "overlay/candidates.h"
#include "overlay/native_abi.h"
#include "overlay/overlay_log.h"
#include "overlay/shard_cache.h"
#include "overlay/shard_loader.h"
#include "overlay/switch_words.h"
#include "overlay/warm_load.h"
#include "platform/platform.h"
#include "platform/print.h"

OverlayCacheConfig overlay_cache_config;

namespace {

// Must stay a power of two, because home_slot masks with this number minus one.
constexpr uint32_t kHashSlots = 65536;

constexpr int32_t kCheckedRegionCap = 256;

// A shard's position here is its identity in the function records, in entry_head and in the
// warm-load calls.
std::vector<OverlayIndexEntry> entries;
uint32_t checked_regions[kCheckedRegionCap];
int32_t checked_region_count;
int32_t file_found;
std::vector<OverlayIndexedFunction> indexed;
std::vector<int32_t> entry_head;  // first indexed function of each index entry
// Holds positions in the function table, with -1 ending a chain. Before the first clear_heads the
// zeros would wrongly name record 0, which is why readers test heads_ready first.
int32_t slot_head[kHashSlots];
bool heads_ready;

// The multiplier is odd, so addresses differing in their low 16 bits get different slots, while
// those equal there collide: 0x10000 and 0x20000 both land in slot 0. Address 4 gives 124612,
// masked to 59076. Whoever walks a chain must therefore compare the full address.
uint32_t home_slot(uint32_t pc) { return (pc * 31153u) & (kHashSlots - 1); }

void clear_heads() {
  std::fill(std::begin(slot_head), std::end(slot_head), -1);
  heads_ready = true;
}

bool ends_with(const std::string& text, const char* suffix) {
  const size_t n = std::char_traits<char>::length(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// readdir promises no order; sorting makes the index order, and which files a full index leaves
// out, repeatable. A folder that cannot be opened gives an empty list.
std::vector<std::string> sorted_names(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The higher backend rank wins, then the later write time, then the greater path. Paths are unique
// in the index, so two different entries never tie.
bool better(const OverlayIndexEntry& a, const OverlayIndexEntry& b) {
  if (a.backend_rank != b.backend_rank) return a.backend_rank > b.backend_rank;
  if (a.last_write != b.last_write) return a.last_write > b.last_write;
  return a.path > b.path;
}

// Each word covers 32 pages: page 40 is bit 8 of word 1.
bool page_code_dirty(uint32_t page) { return (psx_mem_code_dirty_word(page / 32) >> (page % 32)) & 1; }

// The start of the loaded code around pc: down over code-dirty pages, not
// below 64 KiB, nor below the overlay floor for code above it.
uint32_t region_of(uint32_t physical) {
  // For an address of 0x12345 below the overlay floor the walk starts at page 18. If pages 17 and
  // 16 are dirty it stops at the 64 KiB limit and returns 0x10000. The starting page itself need
  // not be dirty.
  uint32_t page = physical / 4096;
  const uint32_t floor_page = physical >= psx_overlay_region_floor ? psx_overlay_region_floor / 4096 : 16;
  const uint32_t lowest = physical < 0x10000 ? 0 : floor_page;
  while (page > lowest && page_code_dirty(page - 1)) --page;
  return page * 4096;
}

// Keeps each region once; when the list is full, new ones are silently left out.
void note_checked_region(uint32_t region) {
  for (int32_t i = 0; i < checked_region_count; ++i) {
    if (checked_regions[i] == region) return;
  }
  if (checked_region_count < kCheckedRegionCap) checked_regions[checked_region_count++] = region;
}

}  // namespace

int32_t overlay_checked_region_count() { return checked_region_count; }
void overlay_checked_regions_clear() { checked_region_count = 0; }
int32_t overlay_file_found() { return file_found; }

int32_t overlay_index_count() { return int32_t(entries.size()); }

// The pointer refers into the vector, so it must not be kept across a scan, which can add or move
// entries.
const OverlayIndexEntry* overlay_index_entry(int32_t index) {
  return index >= 0 && index < int32_t(entries.size()) ? &entries[size_t(index)] : nullptr;
}

int32_t overlay_index_find(const std::string& path) {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].path == path) return int32_t(i);
  }
  return -1;
}

// Answers 1 when the shard must be left out because its candidates do not all fit, and 0 when they
// do or the arguments name nothing. With 12 needed and 5 slots remaining the whole shard is
// suppressed; it is never registered in part.
int32_t overlay_candidate_shortfall(int32_t entry, int32_t needed) {
  if (needed <= 0 || entry < 0 || entry >= int32_t(entries.size())) return 0;
  OverlayIndexEntry& e = entries[size_t(entry)];
  // Suppression is permanent here, and this early answer keeps a shard from being counted and
  // logged twice.
  if (e.suppressed) return 1;
  const int32_t remain = kOverlayCandidateCap - overlay_candidate_count;
  if (remain >= needed) return 0;
  // Once the table is full no warm-loaded shard can register: drop them all, once.
  static bool all_cancelled = false;
  // While slots remain a smaller shard may still fit, so only this one gives up its warm load.
  // After the one sweep over all entries, later shortfalls again touch only their own entry.
  if (overlay_candidate_count < kOverlayCandidateCap || all_cancelled) {
    overlay_warm_cancel(entry);
    overlay_warm_release(entry);
  } else {
    for (int32_t i = 0; i < int32_t(entries.size()); ++i) {
      overlay_warm_cancel(i);
      overlay_warm_release(i);
    }
    all_cancelled = true;
  }
  e.suppressed = 1;
  overlay_candidate_counters.dropped += uint64_t(needed);
  overlay_log(
      "*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, %d slots remain); native coverage "
      "is falling back to the interpreter",
      kOverlayCandidateCap, e.path.c_str(), needed, remain);
  return 1;
}

// Resolves the root on first use and keeps the result. The copy to out is made under the guard,
// and only on success.
bool overlay_cache_canonical_root(std::string& out) {
  // The compiler's loader thread and the emulation thread both check publications.
  static std::mutex guard;
  std::lock_guard lock(guard);
  OverlayCacheConfig& c = overlay_cache_config;
  if (c.canonical_root.empty() && !platform_final_path(c.root.c_str(), c.canonical_root)) {
    overlay_log("publication rejected: cache root %s does not canonicalize", c.root.c_str());
    return false;
  }
  out = c.canonical_root;
  return true;
}

void overlay_cache_index_dir(const std::string& folder, uint8_t backend_rank) {
  for (const std::string& name : sorted_names(folder)) {
    uint32_t region = 0;
    uint32_t second = 0;
    if (!overlay_parse_shard_name(name, &region, &second)) continue;
    const std::string path = folder + "/" + name;
    // Known files are passed over, so a rescan keeps their load_failed and suppressed marks.
    // Standing before the capacity test, this also stops a full index from complaining about files
    // it already holds.
    if (std::any_of(entries.begin(), entries.end(), [&](const OverlayIndexEntry& e) { return e.path == path; })) {
      continue;
    }
    if (int32_t(entries.size()) == kOverlayIndexCap) {
      overlay_log(
          "*** CACHE INDEX FULL (%d): further DLLs in %s are being IGNORED — their regions will run interpreted. "
          "Raise CACHE_IDX_CAP.",
          kOverlayIndexCap, folder.c_str());
      return;
    }
    struct stat st {};
    stat(path.c_str(), &st);
    OverlayIndexEntry e{};
    e.region_start = region;
    e.second_id = second;
    e.segment = overlay_dir_segment(path);
    // Seconds and nanoseconds merge into one comparable number: 2 s and 5 ns give 2000000005.
    e.last_write = uint64_t(st.st_mtim.tv_sec) * 1000000000ull + uint64_t(st.st_mtim.tv_nsec);
    e.backend_rank = backend_rank;
    e.path = path;
    entries.push_back(std::move(e));
  }
}

// The text must lie within the first 255 bytes of the side file. A shard without that file is
// simply not resident.
int32_t overlay_read_resident_marker(const std::string& shard_path) {
  std::FILE* f = std::fopen(overlay_shard_sidecar(shard_path, ".resident").c_str(), "rb");
  if (f == nullptr) return 0;
  char head[256];
  const size_t n = std::fread(head, 1, 255, f);
  std::fclose(f);
  // The buffer is not terminated, so the search is limited to the bytes read.
  return std::string_view(head, n).find("varnlode bios resident shard v1") != std::string_view::npos;
}

// Opens the shards directly inside this folder and drops from the index those whose ABI export is
// absent or differs. A marker file lets later starts skip this costly opening; its name carries
// the ABI number, so a changed ABI checks again. It must run before functions are indexed, since
// dropping an entry moves another.
void overlay_abi_preflight(const std::string& folder) {
  char marker[64];
  std::snprintf(marker, sizeof marker, "/.abi_%08x.ok", kOverlayAbi);
  const std::string marker_path = folder + marker;
  struct stat st {};
  if (stat(marker_path.c_str(), &st) == 0 || stat(folder.c_str(), &st) != 0) return;
  int32_t rejected = 0;
  int32_t kept = 0;
  for (size_t i = 0; i < entries.size();) {
    const std::string& path = entries[i].path;
    // The second half excludes deeper paths: shards in the seg- subfolders wait for the call made
    // for their own folder.
    if (path.compare(0, folder.size() + 1, folder + "/") != 0 || path.find('/', folder.size() + 1) != std::string::npos) {
      ++i;
      continue;
    }
    std::string final_path;
    std::string error;
    PlatformLibrary* library = overlay_open_checked(path, final_path, error);
    std::string ignored;
    const auto abi = library ? reinterpret_cast<OverlayAbiFn>(platform_library_symbol(library, kOverlayExportAbi, ignored))
                             : nullptr;
    // The export is called while the library is still open; after the close its address would be
    // invalid.
    const bool current = abi != nullptr && abi() == kOverlayAbi;
    platform_library_close(library);
    if (current) {
      ++kept;
      ++i;
      continue;
    }
    ++rejected;
    // The last entry fills the gap and the index does not advance, so the moved entry is examined
    // next.
    entries[i] = std::move(entries.back());  // files are never deleted, only left out
    entries.pop_back();
  }
  if (rejected != 0) {
    overlay_log("abi preflight: rejected %d stale DLL(s), kept %d in %s", rejected, kept, folder.c_str());
    return;
  }
  // Only the file's existence matters, so it stays empty. It is not written when a shard was
  // rejected, and the next start checks again.
  if (std::FILE* f = std::fopen(marker_path.c_str(), "wb")) std::fclose(f);
}

void overlay_cache_dir(const char* backend, uint8_t backend_rank) {
  const OverlayCacheConfig& c = overlay_cache_config;
  const std::string base = overlay_cache_base_dir(c.root, c.game_id, backend, c.config_hash);
  for (const std::string& folder : {base, base + "/seg-kuseg", base + "/seg-kseg1"}) {
    // Indexing comes first because the preflight examines only entries already in the index.
    overlay_cache_index_dir(folder, backend_rank);
    overlay_abi_preflight(folder);
  }
}

void overlay_cache_preload_resident() {
  int32_t shards = 0;
  int32_t candidates = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const OverlayIndexEntry& e = entries[i];
    // Equal counts mean that every function in the manifest was indexed. These fields are set by
    // overlay_cache_scan, which must have run before.
    if (!e.resident || e.manifest_count < 1 || e.manifest_count != e.indexed_count || e.suppressed ||
        overlay_shard_loaded(e.path)) {
      continue;
    }
    // A failure is not marked in load_failed here, which leaves the shard open to
    // overlay_lazy_load.
    const int32_t registered = overlay_load_shard(e.path, nullptr);
    if (registered > 0) {
      ++shards;
      candidates += registered;
    }
  }
  if (shards > 0) {
    overlay_log("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", shards, candidates);
  }
}

// Only reports, and loads nothing. It looks beside the folder this build reads for other cg
// folders that hold at least one shard-like file.
void overlay_cache_hash_mismatch_check(const char* backend) {
  const OverlayCacheConfig& c = overlay_cache_config;
  const std::string base = overlay_cache_base_dir(c.root, c.game_id, backend, c.config_hash);
  const size_t slash = base.rfind('/');
  const std::string arch_dir = base.substr(0, slash);
  const std::string own = base.substr(slash + 1);
  for (const std::string& name : sorted_names(arch_dir)) {
    if (name.rfind("cg", 0) != 0 || name == own) continue;
    const std::vector<std::string> inside = sorted_names(arch_dir + "/" + name);
    const bool holds_shard = std::any_of(inside.begin(), inside.end(), [](const std::string& n) {
      return n.find('_') != std::string::npos && ends_with(n, ".so");
    });
    if (!holds_shard) continue;
    overlay_log(
        "*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under %s/%s. The autocompile is "
        "writing to a DIFFERENT codegen/config hash than this runtime reads -> ALL overlays run INTERPRETED (slow). "
        "Fix overlay_autocompile_cmd's --recompiler/--runtime-include to match THIS build's framework.",
        backend, own.c_str(), backend, name.c_str());
  }
}

void overlay_cache_scan() {
  // The ranks make a gcc shard beat a tcc one in better(), whatever their dates.
  overlay_cache_dir("gcc", 2);
  overlay_cache_dir("tcc", 1);
  for (OverlayIndexEntry& e : entries) e.resident = overlay_read_resident_marker(e.path);
  overlay_start_bits_clear();
  // Function records are rebuilt from nothing on each scan, because dropped shards may have
  // changed positions. The entries themselves stay.
  indexed.clear();
  entry_head.assign(entries.size(), -1);
  clear_heads();
  for (size_t e = 0; e < entries.size(); ++e) {
    OverlayIndexEntry& entry = entries[e];
    entry.manifest_count = 0;
    entry.indexed_count = 0;
    entry.manifest_matched = 0;
    if (!ends_with(entry.path, ".so")) continue;
    const std::string manifest_path = overlay_shard_sidecar(entry.path, ".ranges");
    OverlayManifest manifest;
    std::string error;
    if (!overlay_read_manifest(manifest_path, manifest, error)) continue;
    if (manifest.segment != entry.segment) {
      overlay_log("manifest %s names segment 0x%08X, its directory 0x%08X -- left to the interpreter",
                  manifest_path.c_str(), manifest.segment, entry.segment);
      continue;
    }
    entry.manifest_matched = 1;
    entry.manifest_count = int32_t(manifest.functions.size());
    for (const OverlayManifestFunction& f : manifest.functions) {
      // Such a function counts in manifest_count but not in indexed_count, so its shard can never
      // pass as whole.
      if (f.range_count < 1) continue;
      // A full table ends the scan at once. The shard being read keeps fewer indexed than listed
      // functions, so neither the preload nor whole_shard_matches accepts it.
      if (int32_t(indexed.size()) == kOverlayIndexedFunctionCap) return;
      // Drops the three segment bits: 0x80012340 becomes 0x00012340. Lookups compare the segment
      // separately.
      const uint32_t physical = f.entry & 0x1FFFFFFF;
      overlay_start_bit_set(physical);
      const uint32_t slot = home_slot(physical);
      // State 255 means not yet checked. The record goes to the front of both chains: if the
      // slot's head was 7 and this is record 12, it points to 7 and the head becomes 12.
      indexed.push_back({int32_t(e), f, 0, 255, slot_head[slot], entry_head[e]});
      slot_head[slot] = int32_t(indexed.size() - 1);
      entry_head[e] = slot_head[slot];
      ++entry.indexed_count;
      for (int32_t r = 0; r < f.range_count; ++r) {
        const uint32_t start = f.range_start[r] & 0x1FFFFFFF;
        // Empty ranges and those starting outside RAM are not watched.
        if (start < psx_memory_map.ram_size && f.range_length[r] != 0) {
          psx_mem_watch_native_pages(start, f.range_length[r]);
        }
      }
    }
  }
  if (entries.empty()) {
    overlay_cache_hash_mismatch_check("gcc");
    overlay_cache_hash_mismatch_check("tcc");
  }
  if (platform_env_switch_parse(EnvSwitchStyle::default_off, platform_env_text("PSX_OVERLAY_CACHE_INVENTORY"))) {
    platform_print_stderr("overlay cache scan: %d shared library file(s) indexed [arch=%s]\n", int32_t(entries.size()),
                          overlay_arch_tag());
    for (size_t i = 0; i < entries.size(); ++i) {
      const OverlayIndexEntry& e = entries[i];
      const size_t slash = e.path.rfind('/');
      platform_print_stderr("  [%d] %s (region=0x%08X, functions=%d%s)\n", int32_t(i),
                            slash == std::string::npos ? e.path.c_str() : e.path.c_str() + slash + 1, e.region_start,
                            e.indexed_count, e.resident ? ", BIOS-resident" : "");
    }
  }
}

// Tells whether RAM now holds the code this function was compiled from. The verdict is kept in
// state, 0 for a match and 1 for a mismatch, and is reused while the generation sum stays the
// same, which saves the CRC. An invalid function returns 0 without touching the record.
int32_t overlay_indexed_check(OverlayIndexedFunction& record) {
  const OverlayManifestFunction& f = record.function;
  if (!overlay_function_valid(f)) return 0;
  uint32_t starts[kOverlayMaxRanges];
  for (int32_t r = 0; r < f.range_count; ++r) starts[r] = f.range_start[r] & 0x1FFFFFFF;
  const uint32_t sum = overlay_ranges_generation_sum(starts, f.range_length, f.range_count);
  // The test for 255 is needed because a fresh record's sum of 0 could equal a real one.
  if (record.state != 255 && sum == record.generation_sum) return record.state == 0;
  record.generation_sum = sum;
  uint32_t crc = 0;
  // The order matters: crc means something only after a successful computation, and the ranges are
  // vetted only once it agrees.
  const bool match = overlay_ranges_crc(starts, f.range_length, f.range_count, &crc) && crc == f.expected_crc &&
                     overlay_vet_code_ranges(starts, f.range_length, f.range_count);
  record.state = match ? 0 : 1;
  return match;
}

// Tells only that some manifest names a function at this address and segment; RAM contents and
// load state are not looked at.
int32_t overlay_indexed_entry_exists(uint32_t segment, uint32_t physical) {
  if (!heads_ready) return 0;
  for (int32_t i = slot_head[home_slot(physical)]; i >= 0; i = indexed[size_t(i)].next_in_slot) {
    const OverlayManifestFunction& f = indexed[size_t(i)].function;
    if ((f.entry & 0x1FFFFFFF) == physical && (f.entry & 0xE0000000) == segment) return 1;
  }
  return 0;
}

namespace {

// 1 when every function the shard holds was indexed and matches RAM now.
bool whole_shard_matches(int32_t entry) {
  const OverlayIndexEntry& e = entries[size_t(entry)];
  // Without the first test a shard with no indexed functions would pass, since the loop below
  // would have nothing to refuse.
  if (e.indexed_count <= 0 || e.manifest_count != e.indexed_count) return false;
  for (int32_t i = entry_head[size_t(entry)]; i >= 0; i = indexed[size_t(i)].next_in_entry) {
    if (!overlay_indexed_check(indexed[size_t(i)])) return false;
  }
  return true;
}

}  // namespace

// Returns 1 once a shard holding a function at this address has been loaded, and 0 when none fits.
// The region is noted as checked even if nothing is found.
int32_t overlay_lazy_load(uint32_t segment, uint32_t physical) {
  if (overlay_switches.load_freeze || !heads_ready) return 0;
  const uint32_t region = region_of(physical);
  note_checked_region(region);
  // A failed load marks its shard, which the next pass then skips, so another gets its turn. One
  // pass per entry is therefore enough.
  for (size_t attempt = 0; attempt < entries.size(); ++attempt) {
    // The exact choice prefers the shard compiled from this very region; the
    // whole-shard choice, one all of whose code is in RAM now.
    int32_t exact = -1;
    int32_t whole = -1;
    for (int32_t i = slot_head[home_slot(physical)]; i >= 0; i = indexed[size_t(i)].next_in_slot) {
      OverlayIndexedFunction& record = indexed[size_t(i)];
      const OverlayIndexEntry& entry = entries[size_t(record.entry)];
      if ((record.function.entry & 0x1FFFFFFF) != physical || (record.function.entry & 0xE0000000) != segment) continue;
      if (entry.load_failed || entry.suppressed || overlay_shard_loaded(entry.path)) continue;
      if (!overlay_indexed_check(record)) continue;
      if (entry.region_start == region && (exact < 0 || better(entry, entries[size_t(exact)]))) exact = record.entry;
      if (whole_shard_matches(record.entry) && (whole < 0 || better(entry, entries[size_t(whole)]))) {
        whole = record.entry;
      }
    }
    int32_t best = whole;
    // The whole-shard choice stands unless it is absent or the exact one has a higher backend
    // rank: exact gcc (2) beats whole tcc (1), but at equal rank whole stays. Testing best first
    // also keeps a whole of -1 from being used as an index.
    if (best < 0 || (exact >= 0 && entries[size_t(exact)].backend_rank > entries[size_t(whole)].backend_rank)) {
      best = exact;
    }
    if (best < 0) return 0;
    OverlayIndexEntry& chosen = entries[size_t(best)];
    overlay_warm_cancel(best);
    // Set before the load, so it records that a matching file existed even if loading it fails.
    file_found = 1;
    const int32_t loaded = overlay_load_shard(chosen.path, nullptr);
    if (loaded < 1) chosen.load_failed = 1;
    overlay_warm_release(best);  // the load shares the mapping the warm load kept
    if (loaded >= 1) return 1;
  }
  return 0;
}
