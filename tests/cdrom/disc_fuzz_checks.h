// What every opened disc image promises, whatever its bytes: a track table,
// extents that tile the disc from LBA 0 to the lead-out, and reads that stay
// inside their buffers. Shared by the disc fuzz entries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "cdrom/disc/disc_image.h"
#include "cdrom/disc/iso9660.h"
#include "tests/support/fuzz_scratch.h"

// The input as a new file: a file truncated and written again is flushed
// to disc when it closes, which costs far more than the check itself.
inline std::filesystem::path disc_fuzz_input_file(const FuzzScratch& scratch, const char* name,
                                                  std::span<const uint8_t> input) {
  std::error_code ignored;
  std::filesystem::remove(scratch.folder() / name, ignored);
  return scratch.write(name, input);
}

inline std::string disc_fuzz_check_open_image(DiscImage& image, bool plain_files) {
  if (!image.is_open()) return "";
  if (image.track_count() < 1) return "an open image without tracks";
  const uint32_t leadout = image.leadout_lba();
  if (plain_files) {
    uint32_t next = 0;
    while (next < leadout) {
      const auto e = image.find_extent(next);
      if (!e || e->sector_count == 0) return "LBA " + std::to_string(next) + " below the lead-out has no extent";
      next = e->first_lba + e->sector_count;
    }
    if (image.find_extent(leadout)) return "an extent covers the lead-out";
  }
  uint8_t raw[2352], user[2048];
  SubchannelQ q;
  uint8_t computed = 0;
  for (uint32_t lba : {0u, 1u, 16u, leadout / 2, leadout ? leadout - 1 : 0u, leadout, leadout + 1}) {
    image.read_raw_sector(lba, raw);
    image.read_sector(lba, user);
    if (!image.read_subq(lba, &q, &computed) || computed != 1) return "no subchannel Q from an open image";
  }
  IsoDirEntry entry;
  image.find_file("SYSTEM.CNF", &entry);
  image.read_file("SYSTEM.CNF", user, sizeof user);
  for (const IsoDirEntry& e : disc_iso_list_directory(image, ""))
    if (e.directory) disc_iso_list_directory(image, e.name);
  return "";
}
