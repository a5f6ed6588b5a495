// [recompiler] up to its patches: the translation's inputs, outputs and
// instruction patches.
#include <fmt/format.h>
#include <toml.hpp>

#include <set>
#include <stdexcept>

#include "config/config_parse.h"
#include "config/game_toml_sections.h"

namespace {

// Reads the recompiler's input and output paths, its strictness and discovery mode, and the list
// of instruction patches. The table and its 'seeds' key are required; the other paths may be
// absent and then become empty or take a default. The default output stem comes from the
// executable's name, so the [game] reader must already have stored it. Patches are checked one by
// one and throw on the first conflict.
std::filesystem::path optional_path(const toml::value& table, const std::string& key,
                                    const std::filesystem::path& project_root) {
  const toml::value* value = config_toml_find(table, key);
  return value ? config_resolve_project_path(value->as_string().str, project_root)
               : std::filesystem::path();
}

std::string default_out_stem(const std::string& exe_value) {
  // Both separators count, whatever the host system, so "disc\MAIN.EXE" and "disc/MAIN.EXE" both
  // give "MAIN.EXE" before the suffix is handled.
  const size_t slash = exe_value.find_last_of("/\\");
  const std::string file_name = slash == std::string::npos ? exe_value : exe_value.substr(slash + 1);
  return config_strip_image_suffix(file_name);
}

// Each patch needs an id and an address of its own. The sets live for one call, so duplicates are
// found within this list and not against patches already in out.
void read_patches(const toml::value& list, const std::string& path, std::vector<RecompilerPatch>& out) {
  std::set<std::string> ids;
  std::set<uint32_t> physical_addresses;
  for (const toml::value& entry : list.as_array()) {
    RecompilerPatch patch;
    patch.id = toml::find<std::string>(entry, "id");
    patch.address = config_toml_hex(entry, "address", "recompiler.patch.address");
    patch.expected = config_toml_hex(entry, "expected", "recompiler.patch.expected");
    patch.replacement = config_toml_hex(entry, "replacement", "recompiler.patch.replacement");
    if (const toml::value* note = config_toml_find(entry, "note")) patch.note = note->as_string().str;

    if (patch.id.empty()) throw std::runtime_error("recompiler.patch.id must not be empty");
    if ((patch.address & 3u) != 0) {
      throw std::runtime_error(fmt::format(
          "{}: recompiler patch '{}' address 0x{:08X} is not instruction-aligned", path, patch.id,
          patch.address));
    }
    // insert reports false when the id is already there, so one call both tests and records it.
    if (!ids.insert(patch.id).second) {
      throw std::runtime_error(
          fmt::format("{}: duplicate [[recompiler.patch]] id '{}'", path, patch.id));
    }
    // Removing the top three bits leaves the physical address: 0x80010000 and 0xA0010000 both give
    // 0x00010000. Two patches there would compete for the same word.
    const uint32_t physical = patch.address & 0x1FFFFFFFu;
    if (!physical_addresses.insert(physical).second) {
      throw std::runtime_error(fmt::format(
          "{}: duplicate [[recompiler.patch]] physical address 0x{:08X} (KUSEG/KSEG aliases are one site)",
          path, physical));
    }
    out.push_back(std::move(patch));
  }
}

}  // namespace

void game_toml_read_recompiler(const GameTomlReading& reading, GameConfig& config) {
  const toml::value* found = config_toml_find(reading.root, "recompiler");
  if (!found) throw std::runtime_error(fmt::format("{}: missing [recompiler] block", reading.path));
  const toml::value& recompiler = *found;

  const toml::value* seeds = config_toml_find(recompiler, "seeds");
  if (!seeds) throw std::runtime_error(fmt::format("{}: [recompiler] missing 'seeds' field", reading.path));
  config.seeds_path = config_resolve_project_path(seeds->as_string().str, config.project_root);
  config.bios_thunks_path = optional_path(recompiler, "bios_thunks", config.project_root);
  config.bios_config_path = optional_path(recompiler, "bios_config", config.project_root);
  const toml::value* out_dir = config_toml_find(recompiler, "out_dir");
  // The default goes through the same path resolution as a written value, so it too is placed
  // relative to the project.
  config.out_dir_path = config_resolve_project_path(out_dir ? out_dir->as_string().str : "generated",
                                                    config.project_root);
  config.strict = config_toml_bool_or(recompiler, "strict", true);

  if (const toml::value* discovery = config_toml_find(recompiler, "discovery")) {
    config.discovery = discovery->as_string().str;
  }
  // This also checks the value left in place when the key is absent. The match is exact, so
  // capital letters are refused.
  if (config.discovery != "whole-image" && config.discovery != "reachable") {
    throw std::runtime_error(
        fmt::format("{}: [recompiler].discovery must be 'whole-image' or 'reachable'", reading.path));
  }

  const toml::value* out_stem = config_toml_find(recompiler, "out_stem");
  // A stem given in the file is used as written, with no directory or suffix removed.
  config.out_stem = out_stem ? out_stem->as_string().str : default_out_stem(reading.exe_value);

  if (const toml::value* patches = config_toml_find(recompiler, "patch")) {
    read_patches(*patches, reading.path, config.patches);
  }
}
