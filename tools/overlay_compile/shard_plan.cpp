// Which shards a capture makes, and what a built shard must export.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "core/core.h"
#include "overlay/manifest.h"
#include "tools/bios_module_build/bios_module_build.h"
#include "tools/overlay_compile/overlay_compile.h"

namespace VarnlodeV4 {

// Covers both ends of a shard's build: planning turns capture entries into jobs with a segment, a
// load address, sorted entries and a file name, and the export check compares a compiled library
// with its manifest before it may be published. Each job only points at its capture entry's bytes,
// so the entries vector must outlive the jobs and stay unchanged.
std::vector<ShardJob> plan_shards(const std::vector<CaptureEntry>& entries) {
  std::vector<ShardJob> jobs;
  for (const CaptureEntry& entry : entries) {
    // Drops the segment bits so they can be replaced below: 0x80010000 becomes 0x00010000, which
    // gives load address 0xA0010000 for the KSEG1 job.
    const std::uint32_t phys = entry.load_addr & 0x1FFFFFFFu;
    const std::uint32_t bytes_crc = psx_crc32(entry.bytes.data(), entry.bytes.size());
    std::vector<std::uint32_t> kseg0 = entry.kseg0;
    kseg0.insert(kseg0.end(), entry.seeds.begin(), entry.seeds.end());
    const std::pair<std::uint32_t, const std::vector<std::uint32_t>*> segments[] = {
        {0x00000000u, &entry.kuseg}, {0x80000000u, &kseg0}, {0xA0000000u, &entry.kseg1}};
    for (const auto& [segment, list] : segments) {
      // The set sorts the entries and drops duplicates, such as a seed that is also a dispatch
      // entry, so the order of the capture cannot change the shard's name.
      const std::set<std::uint32_t> unique(list->begin(), list->end());
      if (unique.empty()) continue;
      ShardJob job;
      job.segment = segment;
      job.load_address = phys | segment;
      job.bytes = &entry.bytes;
      job.entries.assign(unique.begin(), unique.end());
      // The second name field tells shards of one region apart: the same
      // bytes with more functions found later make another shard.
      std::uint32_t identity = bytes_crc;
      for (std::uint32_t e : job.entries) {
        // Spelled out low byte first, so the name does not depend on the host's byte order.
        const std::uint8_t word[4] = {std::uint8_t(e), std::uint8_t(e >> 8), std::uint8_t(e >> 16), std::uint8_t(e >> 24)};
        identity = psx_crc32_update(identity, word, sizeof word);
      }
      job.file_stem = fmt::format("{:08X}_{:08X}", phys, identity);
      jobs.push_back(std::move(job));
    }
  }
  return jobs;
}

// KSEG0 shards sit directly in the base folder; the others get a subfolder.
std::filesystem::path shard_folder(const std::filesystem::path& base, std::uint32_t segment) {
  if (segment == 0x00000000u) return base / "seg-kuseg";
  if (segment == 0xA0000000u) return base / "seg-kseg1";
  return base;
}

bool check_shard_exports(const std::filesystem::path& library, std::span<const std::uint8_t> manifest,
                         std::string& error) {
  OverlayManifest parsed;
  if (!overlay_manifest_parse(manifest, parsed, error)) {
    error = "its manifest is refused: " + error;
    return false;
  }
  std::set<std::string> names;
  if (!read_defined_symbols(library, names, error)) return false;
  std::vector<std::string> required = {"overlay_abi", "overlay_init", "overlay_flush_cycles"};
  // The entry is formatted as eight upper-case hex digits, so 0x8001000C requires func_8001000C.
  for (const OverlayManifestFunction& f : parsed.functions) required.push_back(fmt::format("func_{:08X}", f.entry));
  for (const std::string& name : required) {
    if (!names.count(name)) {
      error = library.string() + " does not export " + name;
      return false;
    }
  }
  return true;
}

}  // namespace VarnlodeV4
