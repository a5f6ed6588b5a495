// Which file to mount for the disc path a player chose: a cue sheet that
// references a chosen .bin, or a bare image when a chosen cue sheet is
// unusable; with a note for the player on what was decided.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

struct DiscMountChoice {
  std::filesystem::path requested_path;
  std::filesystem::path mount_path;
  std::filesystem::path data_file_path;  // holds the first data track
  uint8_t via_cue = 0;
  uint8_t switched_to_cue = 0;
  uint8_t cue_fell_back = 0;
  std::string note;
};

DiscMountChoice disc_resolve_mount_path(const std::filesystem::path& chosen);
