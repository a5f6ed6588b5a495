/*
 * Turns a compiled shard on disk into registered candidates, or releases it. The path is resolved,
 * the file is opened through a descriptor under the cache root, its exports are checked against
 * its manifest, and the exports are then walked and registered. A direct load does this in one
 * call; a publication splits it, opening the library first and registering or discarding it later.
 * The tables of finished paths, known pairs and owner slots change only after a shard has passed
 * the checks, so a refused path can be tried again.
 */
#include "overlay/shard_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "overlay/cache_index.h"
#include "overlay/candidates.h"
#include "overlay/host_services.h"
#include "overlay/manifest.h"
#include "overlay/native_abi.h"
#include "overlay/native_call.h"
#include "overlay/overlay_log.h"
#include "overlay/shard_cache.h"
#include "overlay/switch_words.h"
#include "platform/platform.h"

namespace {

constexpr size_t kPairBundleCap = 4096;

// A manifest's functions with its pair id: a second shard of the same pair
// reuses the candidates of the first.
struct PairBundle {
  uint64_t pair_id;
  std::vector<OverlayManifestFunction> functions;
  int32_t rank;
  int32_t kind;
};

// Paths that ended in registration or as a pair alias; a refused path is not entered.
std::vector<std::string> loaded_paths;
// Only appended to, because overlay_pair_find hands out positions in it.
std::vector<PairBundle> bundles;
uint64_t pair_aliases;
// Doubles as the index of the next free owner slot. It advances at the very end of a successful
// load, so a failed one leaves its slot to the next shard.
uint32_t owners_used;
uint64_t load_total_us, load_max_us, load_last_us;

// Compares whole components and ignores case: in "/c/GCC/x.so" the pieces are "", "c", "GCC" and
// "x.so", so "gcc" matches, while a directory "gcc-old" fails on its length.
bool path_has_component(const std::string& path, const char* name) {
  const size_t n = std::strlen(name);
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end - start == n && strncasecmp(path.c_str() + start, name, n) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The index entry's rank wins when there is one; the directory names decide only for a path the
// index doesn't list.
uint8_t backend_rank_of(const std::string& path, int32_t entry) {
  if (entry >= 0) return overlay_index_entry(entry)->backend_rank;
  return path_has_component(path, "gcc") ? 2 : path_has_component(path, "tcc") ? 1 : 0;
}

// The file name after the last '/'.
std::string base_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A purely textual test, so both paths must be resolved beforehand. Ending the prefix in one slash
// keeps "/cache2/x" from passing for root "/cache", and the root itself doesn't count as under it.
bool under_root(const std::string& path, const std::string& root) {
  std::string prefix = root;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  prefix += '/';
  return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

// Drops the lookup's error text; callers test for null and log a message of their own.
template <typename Fn>
Fn symbol(PlatformLibrary* library, const char* name) {
  std::string ignored;
  return reinterpret_cast<Fn>(platform_library_symbol(library, name, ignored));
}

// Entries must agree in full, but range starts are compared without their top three bits, so
// 0x80010000 and 0x00010000 are the same start. The order of the ranges matters.
bool same_function(const OverlayManifestFunction& a, const OverlayManifestFunction& b) {
  if (a.entry != b.entry || a.expected_crc != b.expected_crc || a.created != b.created ||
      a.range_count != b.range_count) {
    return false;
  }
  for (int32_t r = 0; r < a.range_count; ++r) {
    if ((a.range_start[r] & 0x1FFFFFFF) != (b.range_start[r] & 0x1FFFFFFF) || a.range_length[r] != b.range_length[r]) {
      return false;
    }
  }
  return true;
}

}  // namespace

int32_t overlay_pair_find(int32_t rank, int32_t kind, uint64_t pair_id, const OverlayManifestFunction* functions,
                          int32_t count) {
  if (kind == -1) return -1;
  for (size_t i = 0; i < bundles.size(); ++i) {
    const PairBundle& b = bundles[i];
    // The cheap fields go first; equal sizes also keep the comparison below within the caller's
    // `count` functions.
    if (b.pair_id != pair_id || b.rank != rank || b.kind != kind || b.functions.size() != size_t(count)) continue;
    bool equal = true;
    for (size_t f = 0; f < b.functions.size() && equal; ++f) equal = same_function(b.functions[f], functions[f]);
    if (equal) return int32_t(i);
  }
  return -1;
}

// Copies the functions and doesn't look for an equal bundle, which is left to the caller. Once the
// table is full the pair is silently not stored, and a later shard equal to it is then registered
// in its own right.
void overlay_pair_remember(int32_t rank, int32_t kind, uint64_t pair_id, const OverlayManifestFunction* functions,
                           int32_t count) {
  if (bundles.size() < kPairBundleCap) bundles.push_back({pair_id, {functions, functions + count}, rank, kind});
}

namespace {

// A shard whose manifest names a pair already registered.
bool repeats_pair(int32_t rank, const OverlayManifest& m) {
  return m.has_pair && overlay_pair_find(rank, m.provenance, m.pair_id, m.functions.data(),
                                         int32_t(m.functions.size())) >= 0;
}

struct ExportWalk {
  const OverlayManifest* manifest;
  uint32_t owner;
  uint8_t rank;
  // Sum of what overlay_register_candidates returned, not a count of exports.
  int32_t registered;
  // Exports with a well-formed function name for which the manifest has no usable entry.
  uint32_t unregistered;
};

// Called for the library's exports; `user` is the ExportWalk. Only "func_" plus eight hex digits
// is taken, 13 characters in all: "func_80010000" gives entry 0x80010000 and is registered under
// 0x00010000. Other names are passed over without being counted.
void register_export(void* user, const char* name, void* address) {
  ExportWalk& walk = *static_cast<ExportWalk*>(user);
  if (std::strncmp(name, "func_", 5) != 0 || std::strlen(name) != 13) return;
  uint32_t entry = 0;
  if (!overlay_parse_hex8(name + 5, &entry) || entry == 0) return;
  for (const OverlayManifestFunction& f : walk.manifest->functions) {
    if (f.entry != entry || f.range_count < 1) continue;
    walk.registered += overlay_register_candidates(entry & 0x1FFFFFFF, reinterpret_cast<OverlayFunctionFn>(address),
                                                   f, walk.owner, walk.rank);
    return;
  }
  ++walk.unregistered;
}

// The checks in their fixed order, then registration; the library is released on every refusal.
int32_t load_checked(const std::string& path, PlatformLibrary* library) {
  // Gives 0 as the result and leaves loaded_paths alone, so the same path may come back later.
  auto refuse = [&library] {
    platform_library_close(library);
    return 0;
  };
  if (int32_t(loaded_paths.size()) == kOverlayLoadedCap) {
    overlay_log("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise MAX_LOADED_DLLS.",
                kOverlayLoadedCap, path.c_str());
    return refuse();
  }
  const int32_t entry = overlay_index_find(path);
  // The rank is part of a pair's identity, so it has to be known before the duplicate test.
  const uint8_t rank = backend_rank_of(path, entry);
  const std::string manifest_path = overlay_shard_sidecar(path, ".ranges");
  OverlayManifest manifest;
  std::string error;
  if (!overlay_read_manifest(manifest_path, manifest, error) || manifest.functions.empty()) {
    overlay_log("no/empty manifest %s — DLL left to interpreter", manifest_path.c_str());
    return refuse();
  }
  if (!overlay_manifest_segment_matches(manifest_path, manifest.segment, overlay_dir_segment(path), error)) {
    overlay_log("%s", error.c_str());
    return refuse();
  }
  // A duplicate adds no candidates, so it skips the room test below and can still be validated
  // when the table is full.
  const bool duplicate = repeats_pair(rank, manifest);
  if (!duplicate && entry >= 0) {
    const OverlayIndexEntry& e = *overlay_index_entry(entry);
    const int32_t listed = int32_t(manifest.functions.size());
    // Room is tested before the library is opened, to spare the work for a shard that can't fit.
    // With the table full, the indexed count replaces the manifest's if positive: 12 indexed and
    // 10 listed asks for 12.
    int32_t needed = listed;
    if (overlay_candidate_count >= kOverlayCandidateCap) {
      if (e.suppressed) return refuse();  // refused and told once already
      needed = std::max(1, e.indexed_count > 0 ? e.indexed_count : listed);
    }
    if (overlay_candidate_shortfall(entry, needed)) return refuse();
  }
  if (library == nullptr) {
    std::string final_path;
    library = overlay_open_checked(path, final_path, error);
    if (library == nullptr) {
      overlay_log("dlopen(%s) failed: %s", path.c_str(), error.c_str());
      // Nothing was opened, so there is nothing to release.
      return 0;
    }
  }
  const auto abi = symbol<OverlayAbiFn>(library, kOverlayExportAbi);
  // A missing export reads as 0 and goes through the same comparison as a wrong value.
  const uint32_t abi_value = abi ? abi() : 0;
  if (abi_value != kOverlayAbi) {
    overlay_log("ABI/flavor mismatch in %s: dll=0x%X runtime=0x%X — rejecting without pathname deletion",
                path.c_str(), abi_value, kOverlayAbi);
    return refuse();
  }
  const auto pair_id = symbol<OverlayPairIdFn>(library, kOverlayExportPairId);
  // Both sides must carry a pair id or neither may, and two ids must be equal. This catches a
  // library and a manifest that come from different builds.
  if ((pair_id != nullptr) != manifest.has_pair || (pair_id && pair_id() != manifest.pair_id)) {
    overlay_log("DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)",
                path.c_str());
    return refuse();
  }
  const auto init = symbol<OverlayInitFn>(library, kOverlayExportInit);
  if (init == nullptr) {
    overlay_log("no overlay_init in %s", path.c_str());
    return refuse();
  }
  // Checked for the whole manifest before init runs, so a shard lacking one function is refused
  // without having registered the others.
  for (const OverlayManifestFunction& f : manifest.functions) {
    char name[16];
    std::snprintf(name, sizeof name, kOverlayExportFunctionFormat, f.entry);
    if (symbol<OverlayFunctionFn>(library, name) == nullptr) {
      overlay_log("manifest/export mismatch in %s: missing %s -- rejecting whole DLL", path.c_str(), name);
      return refuse();
    }
  }
  const auto flush = symbol<OverlayFlushCyclesFn>(library, kOverlayExportFlushCycles);
  if (flush == nullptr) {
    overlay_log("no ABI-v11 cycle flush export in %s", path.c_str());
    return refuse();
  }
  // Acted on only now, after the library's own exports have been checked. Its init is not run and
  // it takes no owner slot, since the candidates of the first shard serve for it.
  if (repeats_pair(rank, manifest)) {
    ++pair_aliases;
    overlay_log("validated duplicate overlay pair in %s -- reusing canonical candidate bundle", path.c_str());
    platform_library_close(library);
    loaded_paths.push_back(path);  // never tried again
    overlay_load_generation_bump();
    return -1;
  }
  if (owners_used == uint32_t(kOverlayMaxModules)) {
    overlay_log("overlay DLL owner table full for %s", path.c_str());
    return refuse();
  }
  const int32_t count = int32_t(manifest.functions.size());
  // All or nothing, counting one candidate per manifest function: with 5 places left and 8
  // functions none is registered, and `dropped` grows by 8.
  if (kOverlayCandidateCap - overlay_candidate_count < count) {
    overlay_candidate_counters.dropped += uint64_t(count);
    overlay_log(
        "*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest candidates); native coverage is "
        "falling back to the interpreter",
        kOverlayCandidateCap, path.c_str(), count);
    return refuse();
  }
  // Init hands over the host services, and the flush hook is set, before the walk makes any of the
  // shard's code reachable as a candidate.
  init(overlay_host_services_init());
  const uint32_t owner = owners_used;
  overlay_flush_hooks[owner] = flush;
  ExportWalk walk{&manifest, owner, rank, 0, 0};
  // The counter is shared by all loads, so the difference gives this shard's share.
  const uint64_t dropped_before = overlay_candidate_counters.dropped;
  if (!platform_library_exports(library, register_export, &walk)) {
    overlay_flush_hooks[owner] = nullptr;
    overlay_log("no export dir in %s", path.c_str());
    return refuse();
  }
  const uint64_t dropped = overlay_candidate_counters.dropped - dropped_before;
  if (dropped != 0) {
    overlay_log(
        "*** CANDIDATE TABLE FULL (%d): loaded %s -> %d registered, %llu dropped; native coverage is falling back to "
        "the interpreter. Raise CAND_CAP.",
        kOverlayCandidateCap, path.c_str(), walk.registered, static_cast<unsigned long long>(dropped));
  } else {
    overlay_log("loaded %s -> %d candidates (%u no-manifest)", path.c_str(), walk.registered, walk.unregistered);
  }
  // No candidate points into the library, so it can be released and its slot cleared for reuse.
  if (walk.registered == 0) {
    overlay_flush_hooks[owner] = nullptr;
    return refuse();
  }
  // Only a completely registered pair may stand in for later duplicates; remembering a partial one
  // would make them reuse a bundle with functions missing.
  if (manifest.has_pair && walk.registered == count) {
    overlay_pair_remember(rank, manifest.provenance, manifest.pair_id, manifest.functions.data(), count);
  }
  // Registered code stays loaded for the rest of the run.
  overlay_load_generation_bump();
  loaded_paths.push_back(path);
  ++owners_used;
  return walk.registered;
}

}  // namespace

PlatformLibrary* overlay_open_checked(const std::string& path, std::string& final_path, std::string& error) {
  std::string root;
  if (!overlay_cache_canonical_root(root)) {
    error = "cache root does not resolve";
    return nullptr;
  }
  const int fd = platform_open_read_nofollow(path.c_str());
  if (fd < 0) {
    error = "cannot open the file without following links";
    return nullptr;
  }
  PlatformLibrary* library = nullptr;
  // Tests the path of the open descriptor rather than the one passed in, so what is judged is what
  // gets loaded.
  if (!platform_descriptor_path(fd, final_path) || !under_root(final_path, root)) {
    error = "the file opened lies outside the cache root";
  } else {
    library = platform_library_open_descriptor(fd, error);
  }
  platform_descriptor_close(fd);
  return library;
}

// Refusals and aliases are timed too. Times are whole microseconds, rounded down: 1999 ns counts
// as 1.
int32_t overlay_load_shard(const std::string& path, PlatformLibrary* library) {
  const uint64_t start = platform_monotonic_ns();
  const int32_t result = load_checked(path, library);
  load_last_us = (platform_monotonic_ns() - start) / 1000;
  load_total_us += load_last_us;
  if (load_last_us > load_max_us) load_max_us = load_last_us;
  return result;
}

// Compares the text exactly, so callers must use one spelling of a path; the publication code
// passes the canonical one.
int32_t overlay_shard_loaded(const std::string& path) {
  for (const std::string& p : loaded_paths) {
    if (p == path) return 1;
  }
  return 0;
}

void overlay_load_stats(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us) {
  if (total_us) *total_us = load_total_us;
  if (max_us) *max_us = load_max_us;
  if (last_us) *last_us = load_last_us;
}

// Shards holding an owner slot. One shard and two later aliases of it give 1 here and 2 from
// overlay_pair_aliases.
uint64_t overlay_loads() { return owners_used; }
uint64_t overlay_pair_aliases() { return pair_aliases; }

int32_t overlay_publication_check_path(const char* path, std::string& canonical) {
  if (path == nullptr || *path == '\0' || !overlay_switches.active) return 0;
  std::string root;
  if (!overlay_cache_canonical_root(root) || !platform_final_path(path, canonical)) return 0;
  uint32_t region = 0;
  uint32_t second = 0;
  // The parsed numbers are not used; the parse only proves that the name has the form of a
  // shard's.
  return under_root(canonical, root) && overlay_parse_shard_name(base_name(canonical), &region, &second);
}

// Touches none of the loader's tables, leaving those to overlay_publication_register. The
// publication keeps the path that was really opened.
OverlayPublication* overlay_publication_load(const char* path) {
  std::string canonical;
  if (!overlay_publication_check_path(path, canonical)) return nullptr;
  std::string final_path;
  std::string error;
  PlatformLibrary* library = overlay_open_checked(canonical, final_path, error);
  if (library == nullptr) return nullptr;
  return new OverlayPublication{library, final_path};
}

int32_t overlay_publication_register(OverlayPublication* publication) {
  if (publication == nullptr) return 0;
  int32_t result = 0;
  std::string canonical;
  // The path is checked again because the switches, the file or the loaded list may have changed
  // since the library was opened.
  if (!overlay_switches.load_freeze && overlay_publication_check_path(publication->path.c_str(), canonical) &&
      !overlay_shard_loaded(canonical)) {
    // overlay_load_shard takes over the library whatever the outcome, so only the other branch
    // closes it. An alias's -1 becomes 0 here.
    result = std::max(0, overlay_load_shard(canonical, publication->library));
  } else {
    platform_library_close(publication->library);
  }
  delete publication;
  return result;
}

void overlay_publication_discard(OverlayPublication* publication) {
  if (publication == nullptr) return;
  platform_library_close(publication->library);
  delete publication;
}
