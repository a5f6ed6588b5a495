/*
 * Loads the player's settings and, on a syntax error, moves the file aside, tells the player and
 * falls back to defaults.
 */
#include "shell/settings_file.h"

#include <system_error>

#include "shell/player_dialogs.h"

UserSettings shell_load_settings_file(const std::filesystem::path& path) {
  UserSettings settings = config_load_settings_toml(path);
  if (!settings.syntax_error) return settings;
  std::filesystem::path bad = path;
  bad += ".bad";
  std::error_code error;
  // The rename sets error anew, so a failed removal does not affect the message below.
  std::filesystem::remove(bad, error);
  std::filesystem::rename(path, bad, error);
  const std::string where = error ? "The broken file was left at:\n" + path.string()
                                  : "The broken file was preserved as:\n" + bad.string();
  shell_report_error("Settings file ignored",
                     "settings.toml has a TOML syntax error, so ALL settings in it were ignored this run (renderer, "
                     "BIOS/disc paths, everything).\n\n" +
                         where +
                         "\n\nFix the syntax error and restore the file, or set your options again from the launcher "
                         "(a fresh settings.toml will be written).");
  // Fresh defaults are returned, so keys read before the syntax error have no effect.
  return UserSettings{};
}
