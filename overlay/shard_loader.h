// Loading one shard library: the checks of its exports against its manifest
// in the fixed order, each refusal leaving its message as the overlay's last
// message, then the registration of its functions as candidates. Libraries
// are loaded only through a descriptor opened without following links and
// checked to lie under the cache root, so the file checked is the file loaded.
#pragma once

#include <cstdint>
#include <string>

struct OverlayManifestFunction;
struct PlatformLibrary;

constexpr int32_t kOverlayLoadedCap = 4096;

// Candidates registered; 0 when none (the library is released); -1 when the
// shard repeats a pair already registered. A caller that passes a library
// hands it over.
int32_t overlay_load_shard(const std::string& path, PlatformLibrary* library);
// 1 when overlay_load_shard finished this path before.
int32_t overlay_shard_loaded(const std::string& path);
// Opens the file under the canonical cache root and loads it through its
// descriptor; null with the reason in `error`. `final_path` gets the checked path.
PlatformLibrary* overlay_open_checked(const std::string& path, std::string& final_path, std::string& error);

// Pairs: shards whose manifests carry the same pair id, backend rank and
// provenance kind and the same functions. The bundle index of an equal pair
// registered before, or -1 (always for kind -1); remembering stores a new
// one (at most 4096).
int32_t overlay_pair_find(int32_t rank, int32_t kind, uint64_t pair_id, const OverlayManifestFunction* functions,
                          int32_t count);
void overlay_pair_remember(int32_t rank, int32_t kind, uint64_t pair_id, const OverlayManifestFunction* functions,
                           int32_t count);

void overlay_load_stats(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us);
uint64_t overlay_loads();
uint64_t overlay_pair_aliases();

// A library the compiler published, loaded on its loader thread and handed
// to the emulation thread.
struct OverlayPublication {
  PlatformLibrary* library;
  std::string path;
};
// 1 with the canonical path when the published file is a shard under the cache root.
int32_t overlay_publication_check_path(const char* path, std::string& canonical);
OverlayPublication* overlay_publication_load(const char* path);
// Candidates registered, 0 when refused; always consumes the publication.
int32_t overlay_publication_register(OverlayPublication* publication);
void overlay_publication_discard(OverlayPublication* publication);
