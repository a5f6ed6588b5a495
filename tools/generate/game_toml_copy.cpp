/*
 * Parses the player's description again, overwrites its path entries with those already resolved
 * in the GameConfig, and writes the result to the target. The whole text is built in memory first,
 * so a parse or type error returns before the target is touched.
 */
#include "tools/generate/game_toml_copy.h"

#include <fmt/format.h>

#include <sstream>

#include "platform/platform.h"
#include "text/toml_parse.h"

namespace {

void set_string(toml::value& table, const char* key, const std::filesystem::path& path) {
  table.as_table()[key] = toml::value(path.string());
}

}  // namespace

bool generate_write_game_toml(const GameConfig& game, const std::filesystem::path& disc,
                              const std::filesystem::path& target, std::string& error) {
  std::string text;
  try {
    toml::value root = toml_parse_file(game.game_toml_path);
    toml::value& section = root.contains("game") ? root.as_table()["game"] : root.as_table()["program"];
    // The key the description already uses is kept, so exe and rom do not both appear.
    set_string(section, section.contains("exe") ? "exe" : "rom", game.exe_path);
    if (section.contains("discs")) {
      toml::array discs;
      for (const auto& path : game.disc_paths) discs.emplace_back(path.string());
      section.as_table()["discs"] = discs;
    } else if (section.contains("disc")) {
      // Discs named by the description take precedence; the caller's disc is used just when
      // neither key exists. With no disc from either side, no key is added.
      set_string(section, "disc", game.disc_paths.front());
    } else if (!disc.empty()) {
      set_string(section, "disc", std::filesystem::absolute(disc));
    }
    toml::value& recompiler = root.as_table()["recompiler"];
    set_string(recompiler, "seeds", game.seeds_path);
    set_string(recompiler, "out_dir", game.out_dir_path);
    recompiler.as_table()["out_stem"] = toml::value(game.out_stem);
    std::ostringstream out;
    out << "# Written by tools/generate.sh from " << game.game_toml_path.string() << "\n" << root;
    text = out.str();
  } catch (const std::exception& e) {
    error = fmt::format("{}: {}", game.game_toml_path.string(), e.what());
    return false;
  }
  if (!platform_replace_file(target, text.data(), text.size(), error)) {
    // The platform's reason in error is read into the new message before being overwritten by it.
    error = fmt::format("{}: cannot write: {}", target.string(), error);
    return false;
  }
  return true;
}
