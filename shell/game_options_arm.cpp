/*
 * Turns the option specs read from the folder of the game description into parallel arrays and
 * hands them, with the path of the state file, to the option store. Index i means the same field
 * in each array. An exception on the way ends as a message on standard error, and the caller
 * carries on.
 */
#include "shell/game_options_arm.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <vector>

#include "config/game_options.h"
#include "platform/print.h"

void shell_arm_game_options(const std::filesystem::path& game_toml, const std::string& game_id,
                            const std::filesystem::path& state_dir) {
  try {
    const std::vector<GameOptionSpec> specs =
        config_load_game_options_toml(game_toml.parent_path() / "game_options.toml");
    if (specs.empty()) return;
    std::vector<uint32_t> addrs;
    std::vector<int32_t> widths, mins, maxs;
    std::vector<const char*> names;
    for (const GameOptionSpec& spec : specs) {
      addrs.push_back(spec.addr);
      widths.push_back(spec.size);
      // These pointers borrow the strings inside specs, which must stay unchanged while they are
      // in use.
      names.push_back(spec.name.c_str());
      // Without a range, the limits span all of int32_t and so exclude no value.
      mins.push_back(spec.has_range ? static_cast<int32_t>(spec.min) : std::numeric_limits<int32_t>::min());
      maxs.push_back(spec.has_range ? static_cast<int32_t>(spec.max) : std::numeric_limits<int32_t>::max());
    }
    const std::filesystem::path file = config_game_options_path(state_dir, game_id);
    config_game_options_load(file.c_str(), addrs.data(), widths.data(), names.data(), mins.data(), maxs.data(),
                             static_cast<int32_t>(specs.size()));
    platform_print_stdout("varnlode: game options persistence armed (%d field(s)) -> %s\n",
                          static_cast<int>(specs.size()), file.c_str());
  } catch (const std::exception& error) {
    platform_print_stderr("varnlode: game_options.toml ignored: %s\n", error.what());
  }
}
