// What a disc image is: whether it mounts, the serial its boot file names,
// its region, and the fingerprint of its track layout that netplay compares.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

class DiscImage;

struct DiscIdentity {
  uint8_t image_opened = 0;
  uint8_t iso_header_found = 0;
  std::string volume_label;
  std::string boot_serial;  // "ABCD-12345", or empty
  std::string region;       // "NTSC-U", "PAL", "NTSC-J" or empty
  uint8_t serial_expected = 0;
  uint8_t serial_matches = 0;
  uint8_t crc_valid = 0;
  uint32_t disc_crc32 = 0;
  uint8_t crc_check_requested = 0;
  uint8_t crc_matches = 0;
  uint8_t mounted_via_cue = 0;
  uint8_t cue_fell_back = 0;
  uint8_t switched_to_cue = 0;
  uint8_t toc_mounted = 0;
  int32_t track_count = 0;
  uint32_t leadout_lba = 0;
  std::string toc_fingerprint;  // 64 lower-case hex digits
  uint8_t netplay_ok = 1;
  std::string netplay_refusal;
  std::string error;
};

struct NetplayDiscRequirement {
  uint8_t require_cue = 0;
  int32_t required_tracks = 0;  // 0 or less: any
  uint8_t check_leadout = 0;
  uint32_t required_leadout_lba = 0;
  std::string required_disc_fp;  // empty: any
};

DiscIdentity disc_inspect(const std::filesystem::path& image_path, const std::string& expected_serial,
                          uint32_t expected_crc, bool check_crc, bool compute_crc,
                          const std::optional<NetplayDiscRequirement>& requirement);
void disc_check_netplay_requirement(DiscIdentity* identity, const NetplayDiscRequirement& requirement);
std::string disc_parse_boot_serial(const uint8_t* bytes, size_t length);
std::string disc_region_from_serial(const std::string& serial);
// The canonical "varnlode-toc-v1" text of an open image's track layout.
std::string disc_toc_text(const DiscImage& image);
