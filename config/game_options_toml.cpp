// game_options.toml: the declarations of the persistent game options, and
// the options file's name.
#include <fmt/format.h>

#include <system_error>

#include "config/config_parse.h"
#include "config/game_defaults_keys.h"
#include "config/game_options.h"
#include "text/toml_parse.h"

std::vector<GameOptionSpec> config_load_game_options_toml(const std::filesystem::path& path) {
  std::vector<GameOptionSpec> specs;
  std::error_code ec;
  // The error_code form of exists does not throw, so a path that cannot be examined counts as
  // missing and gives an empty list.
  if (path.empty() || !std::filesystem::exists(path, ec)) return specs;
  const toml::value root = toml_parse_file(path);
  const toml::value* options = config_toml_find(root, "option");
  if (!options) return specs;
  for (const toml::value& table : options->as_array()) {
    GameOptionSpec spec;
    // Read first because the messages for the later keys quote it. A missing required key makes
    // toml::find throw.
    spec.name = toml::find<std::string>(table, "name");
    spec.addr = config_parse_hex_field(toml::find<std::string>(table, "addr"),
                                       fmt::format("game_options [[option]] '{}' addr", spec.name));
    // Checked at its full 64 bits before it is narrowed.
    const int64_t size = toml::find(table, "size").as_integer();
    if (size != 1 && size != 2)
      config_refuse(fmt::format("game_options [[option]] '{}' size must be 1 or 2: {}", spec.name, size));
    spec.size = static_cast<int32_t>(size);
    if (config_toml_find(table, "init_store_pc"))
      spec.init_store_pc = config_parse_hex_field(toml::find<std::string>(table, "init_store_pc"),
                                                  fmt::format("game_options '{}' init_store_pc", spec.name));
    // The max switches the range on. A min without a max is not read, and a max without a min
    // starts the range at 0, so a lone negative max is refused.
    if (const toml::value* max = config_toml_find(table, "max")) {
      spec.max = max->as_integer();
      const toml::value* min = config_toml_find(table, "min");
      spec.min = min ? min->as_integer() : 0;
      if (spec.max < spec.min)
        config_refuse(fmt::format("game_options '{}' max ({}) < min ({})", spec.name, spec.max, spec.min));
      spec.has_range = 1;
    }
    specs.push_back(std::move(spec));
  }
  return specs;
}

std::filesystem::path config_game_options_path(const std::filesystem::path& state_dir, std::string_view game_name) {
  // The name comes from game.toml; a separator in it must not lead the file
  // out of the state folder.
  std::string file_name = game_name.empty() ? "game" : std::string(game_name);
  // A name like "a/b" becomes "a_b.options". Since the suffix is always added, even ".." ends up
  // as the ordinary name "...options" and not as the parent folder.
  for (char& c : file_name) {
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  }
  return state_dir / (file_name + ".options");
}
