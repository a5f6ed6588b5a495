// Names in the shard cache: the base folder of a backend, the shard file
// names, their sidecars and the segment a folder holds.
#pragma once

#include <cstdint>
#include <string>

// The generator's output conventions; the compile driver builds the same
// values into the folders it writes.
constexpr int32_t kOverlayCodegenVersion = 18;
constexpr uint32_t kOverlayCodegenHash = 0x7E1A0C18;
constexpr uint32_t kOverlayFlavour = 2;

// "<root>/<game>/<backend>/linux-x64/cg18_HHHHHHHH_gcCCCCCCCC_f2".
std::string overlay_cache_base_dir(const std::string& root, const std::string& game, const std::string& backend,
                                   uint32_t config_hash);
// 1 with the value of exactly eight hexadecimal digits of either case.
int32_t overlay_parse_hex8(const char* text, uint32_t* value);
// 1 for "RRRRRRRR_NNNNNNNN.so" or "RRRRRRRR_NNNNNNNN_MMMMMMMM.so" (a file
// name, no folder), with R and N.
int32_t overlay_parse_shard_name(const std::string& name, uint32_t* region, uint32_t* second);
// The shard path with its final ".so" replaced by `suffix` (".ranges", ".resident").
std::string overlay_shard_sidecar(const std::string& shard_path, const char* suffix);
// The segment the shard's folder holds: "seg-kuseg" 0, "seg-kseg1"
// 0xA0000000, any other 0x80000000.
uint32_t overlay_dir_segment(const std::string& shard_path);
// True when the manifest's segment is the folder's; otherwise the loader's
// refusal in `message`.
bool overlay_manifest_segment_matches(const std::string& manifest_path, uint32_t manifest_segment, uint32_t dir_segment,
                                      std::string& message);
