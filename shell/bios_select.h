// Which BIOS image start-up loads: the player's (typed, configured or
// remembered in "bios.cfg"), the build's own, or one chosen in a dialog; an
// image counts only when a registered backend was translated from it (or
// one can be built from it beside the program).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct BiosBackend;

// Where a typed or configured BIOS path really is: as given, in another
// case, above the program folder, or under a "varnlode-v4" folder above it.
std::filesystem::path shell_resolve_bios_path(const std::string& path, const char* argv0);
// The first registered backend made from this exact image (size and CRC-32);
// null when none or when the file cannot be read (crc and size then untouched).
const BiosBackend* shell_identify_bios(const std::filesystem::path& path, uint32_t& crc, uint32_t& size);
// Accepts the image and makes its backend active; reports why not otherwise.
// module_dir is where BIOS modules are built and cached (empty: nowhere).
bool shell_accept_bios(const std::filesystem::path& path, const std::string& module_dir);
// The images this build accepts, as shown to the player.
std::string shell_bios_accepted_list(const std::string& module_dir);

struct BiosChoiceRequest {
  const char* argv0 = "";
  std::optional<std::string> explicit_path;  // --bios, a bare argument or settings [bios] path
  bool openbios_allowed = true;              // the game's [runtime] openbios
  std::string title;                         // game name or product title
};

// The BIOS to load; empty when none resulted (after the reports).
std::filesystem::path shell_choose_bios(const BiosChoiceRequest& request);
// Accepts the image and loads it into a reset machine at guest time 0; false
// after reporting why not. Each load after the first is a rematch.
bool shell_load_bios(const std::filesystem::path& bios, const char* argv0);
