// [game] (legacy name [program]): what the game is, its executable image and discs.
#include <fmt/format.h>
#include <toml.hpp>

#include <stdexcept>

#include "config/config_parse.h"
#include "config/game_toml_exe.h"
#include "config/game_toml_sections.h"

namespace {

// Fills the identity, executable and disc fields of the configuration from the game table.
// Addresses written in the table win, and the executable's own header supplies those left out. A
// load address or text size found in neither place is an error, while the entry point and stack
// base can do without. Disc paths, serials and checksums are optional. The project root must be
// set beforehand, because relative paths are resolved with it.
std::string string_or_empty(const toml::value& table, const std::string& key) {
  const toml::value* value = config_toml_find(table, key);
  return value ? value->as_string().str : std::string();
}

}  // namespace

void game_toml_read_game(const toml::value& game, GameTomlReading& reading, GameConfig& config) {
  config.name = toml::find<std::string>(game, "name");
  config.id = string_or_empty(game, "id");
  config.region = string_or_empty(game, "region");
  if (const toml::value* players = config_toml_find(game, "players")) {
    config.players = static_cast<int32_t>(players->as_integer());
  }

  const toml::value* exe = config_toml_find(game, "exe");
  // When both keys are present, 'exe' wins and 'rom' is not looked at.
  if (!exe) exe = config_toml_find(game, "rom");
  if (!exe) {
    throw std::runtime_error(fmt::format("{}: [game] missing 'exe' or 'rom' field", reading.path));
  }
  // The text is kept as written because the [recompiler] reader derives its default output stem
  // from it.
  reading.exe_value = exe->as_string().str;
  config.exe_path = config_resolve_project_path(reading.exe_value, config.project_root);

  // The header only fills gaps; with all four keys given the file is not opened.
  const toml::value* load_address = config_toml_find(game, "load_address");
  const toml::value* entry_pc = config_toml_find(game, "entry_pc");
  const toml::value* text_size = config_toml_find(game, "text_size");
  const toml::value* stack_base = config_toml_find(game, "stack_base");
  ExeHeaderWords header;
  bool have_header = false;
  if (!load_address || !entry_pc || !text_size || !stack_base) {
    // A false result is not an error yet; each field below decides whether it can manage without
    // the header.
    have_header = game_toml_read_exe_header(config.exe_path, header);
  }

  if (load_address) {
    config.load_address = config_parse_hex_field(load_address->as_string().str, "game.load_address");
  } else if (have_header) {
    config.load_address = header.load_address;
  } else {
    throw std::runtime_error(
        "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");
  }

  if (entry_pc) {
    config.entry_pc = config_parse_hex_field(entry_pc->as_string().str, "game.entry_pc");
  } else {
    // The last resort is the load address, so that field has to be settled first.
    config.entry_pc = have_header ? header.entry_pc : config.load_address;
  }

  if (text_size) {
    config.text_size = config_parse_hex_field(text_size->as_string().str, "game.text_size");
  } else if (have_header) {
    // A header size is rounded up to a whole 4 KiB: 0x1234 becomes 0x2000, and 0x2000 stays. A
    // size written in the table is taken unrounded.
    config.text_size = (header.text_size + 0xFFFu) & ~0xFFFu;
  } else {
    throw std::runtime_error(
        "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header");
  }

  if (stack_base) {
    // A zero in the header counts as no stack base, and the field then keeps the value it had.
    config.stack_base = config_parse_hex_field(stack_base->as_string().str, "game.stack_base");
  } else if (have_header && header.stack_base != 0) {
    config.stack_base = header.stack_base;
  }

  // A 'discs' key hides 'disc' even when its array is empty.
  if (const toml::value* discs = config_toml_find(game, "discs")) {
    for (const toml::value& disc : discs->as_array()) {
      config.disc_paths.push_back(config_resolve_project_path(disc.as_string().str, config.project_root));
    }
  } else if (const toml::value* disc = config_toml_find(game, "disc")) {
    config.disc_paths.push_back(config_resolve_project_path(disc->as_string().str, config.project_root));
  }
  if (const toml::value* serials = config_toml_find(game, "disc_serials")) {
    for (const toml::value& serial : serials->as_array()) {
      config.disc_serials.push_back(serial.as_string().str);
    }
  }
  if (const toml::value* crc = config_toml_find(game, "disc_crc")) {
    config.disc_crc = config_parse_hex_field(crc->as_string().str, "game.disc_crc");
    // The flag tells a checksum of zero from one that was not given.
    config.has_disc_crc = true;
  }
  config.disc_sha1 = config_ascii_lower(string_or_empty(game, "disc_sha1"));
}
