// overlay_compile: the compile driver of the overlay toolchain. It reads the
// capture file the runtime writes, has the recompiler's shard profile
// translate the captured functions, compiles each shard into the cache folder
// the runtime reads and announces every shard it published.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace VarnlodeV4 {

// The command line the runtime passes, options in the order it writes them.
struct CompileRequest {
  std::filesystem::path captures;          // --captures
  std::filesystem::path game_toml;         // --game-toml
  std::filesystem::path recompiler;        // --recompiler
  std::filesystem::path runtime_include;   // --runtime-include
  std::filesystem::path project_root;      // --project-root
  std::filesystem::path out_dir;           // --out-dir: the cache root
  bool cps = false;                        // --cps: shards are continuation-passing either way
  std::string compiler;                    // --compiler: gcc or tcc
  std::string gcc;                         // --gcc
  std::string tcc;                         // --tcc
};

// False with error set on an unknown option, a missing value or a missing
// required option.
bool parse_compile_request(int argc, char** argv, CompileRequest& request, std::string& error);

// One entry of the capture file (schema v3): a run of captured RAM pages.
struct CaptureEntry {
  std::uint32_t load_addr = 0;  // KSEG0 form
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> seeds;  // KSEG0 form
  std::vector<std::uint32_t> kuseg, kseg0, kseg1;  // dispatch entries by segment, each in its own form
};

// Reads the whole capture file; false with error set at the first entry that
// is not schema v3 or whose fields disagree (bytes not of the stated size,
// addresses outside the entry or not word-aligned).
bool parse_capture_file(std::span<const std::uint8_t> text, std::vector<CaptureEntry>& entries, std::string& error);

// One shard to build: the captured bytes as seen from one segment and the
// function entries there.
struct ShardJob {
  std::uint32_t segment = 0;  // 0, 0x80000000 or 0xA0000000
  std::uint32_t load_address = 0;  // in the segment's form
  const std::vector<std::uint8_t>* bytes = nullptr;
  std::vector<std::uint32_t> entries;
  std::string file_stem;  // "RRRRRRRR_NNNNNNNN": physical region, CRC-32 of the bytes and then the entries
};

// The shards of the capture: per entry, one per segment with entries (the
// seeds join KSEG0's).
std::vector<ShardJob> plan_shards(const std::vector<CaptureEntry>& entries);

// The folder of a segment's shards under the base folder.
std::filesystem::path shard_folder(const std::filesystem::path& base, std::uint32_t segment);

// Checks a built shard: a shared object of this machine defining overlay_abi,
// overlay_init, overlay_flush_cycles and func_%08X for every entry of its
// manifest. False with error set otherwise.
bool check_shard_exports(const std::filesystem::path& library, std::span<const std::uint8_t> manifest,
                         std::string& error);

}  // namespace VarnlodeV4
