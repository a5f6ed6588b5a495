// Private to donor verification: reading the data track of a donor disc
// through any reader with DiscImage's sector and track operations.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "modpkg/modpkg.h"

namespace VarnlodeV4 {

// Carries the reason for a rejection up to mod_verify_donor_media, which turns it into its error
// text.
struct DonorError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Writes 2048 bytes to destination. A raw sector has 12 sync bytes and a 4-byte header whose last
// byte is the mode; user data follows at 16 in mode 1, and at 24 in mode 2 after an 8-byte
// subheader.
template <typename Disc>
void mods_read_donor_sector(Disc& disc, uint32_t lba, uint8_t* destination) {
  uint8_t raw[2352] = {};
  if (disc.read_raw_sector(lba, raw)) {
    const uint8_t mode = raw[15];
    if (mode == 1) std::memcpy(destination, raw + 16, 2048);
    else if (mode == 2) std::memcpy(destination, raw + 24, 2048);  // Form 1 user data
    else throw DonorError("donor volume contains a non-data sector");
    return;
  }
  // Without a raw sector the reader's own 2048-byte read is used, and no mode is checked.
  if (!disc.read_sector(lba, destination)) throw DonorError("cannot read donor volume sector");
}

// The user data of the first data track, checked against the ISO 9660
// volume and the declared size.
template <typename Disc>
ModBytes mods_read_donor_volume(Disc& disc, uint64_t declared_size) {
  uint8_t descriptor[2048];
  mods_read_donor_sector(disc, 16, descriptor);
  // Sector 16 must hold a primary volume descriptor. Its block size is stored in both byte orders,
  // so 2048 (0x0800) appears as 00 08 08 00.
  const bool iso = descriptor[0] == 1 && std::memcmp(descriptor + 1, "CD001", 5) == 0 && descriptor[6] == 1 &&
                   descriptor[128] == 0x00 && descriptor[129] == 0x08 && descriptor[130] == 0x08 && descriptor[131] == 0x00;
  if (!iso) throw DonorError("donor disc is not a 2048-byte ISO9660 volume");
  // The data track ends where the pregap of track 2 starts, or at the lead-out on a disc with one
  // track.
  const uint64_t sectors = disc.track_count() >= 2 ? disc.track_pregap_start(2) : disc.leadout_lba();
  const uint32_t volume_le = static_cast<uint32_t>(descriptor[80]) | static_cast<uint32_t>(descriptor[81]) << 8 |
                             static_cast<uint32_t>(descriptor[82]) << 16 | static_cast<uint32_t>(descriptor[83]) << 24;
  const uint32_t volume_be = static_cast<uint32_t>(descriptor[84]) << 24 | static_cast<uint32_t>(descriptor[85]) << 16 |
                             static_cast<uint32_t>(descriptor[86]) << 8 | static_cast<uint32_t>(descriptor[87]);
  // Both copies of the volume size must agree and cover the track. At least 17 sectors are needed
  // because sector 16 was read, so the smallest declared size is 17 * 2048 = 34816.
  const bool fits = !disc.track_is_audio(1) && disc.track_start(1) == 0 && volume_le == volume_be &&
                    volume_le >= sectors && sectors >= 17 && sectors * 2048 == declared_size;
  if (!fits) throw DonorError("donor data-track size does not match");
  // Allocated only after the size matched, so the last sector copied ends exactly at the end of
  // the buffer.
  ModBytes bytes(declared_size);
  for (uint64_t lba = 0; lba < sectors; ++lba)
    mods_read_donor_sector(disc, static_cast<uint32_t>(lba), bytes.data() + lba * 2048);
  return bytes;
}

}  // namespace VarnlodeV4
