// Fuzz entry over the settings.toml reader: bytes that are not UTF-8 are a
// syntax error; whatever it keeps of a readable file writes, reads back and
// writes the same text again.
#include <fstream>
#include <sstream>

#include "config/user_settings.h"
#include "tests/support/fuzz_entry.h"
#include "tests/support/fuzz_toml.h"

namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string fuzz_check(std::span<const uint8_t> input) {
  const std::filesystem::path path = fuzz_toml_write("settings.toml", input);
  const UserSettings first = config_load_settings_toml(path);
  if (!fuzz_owed_utf8_refusal(input, path).empty() && !first.syntax_error) return "bytes that are not UTF-8 accepted";
  if (first.syntax_error) return "";
  const std::filesystem::path once = "once.toml";
  const std::filesystem::path twice = "twice.toml";
  if (!config_write_settings_toml(once, first)) return "settings read but not written";
  const UserSettings second = config_load_settings_toml(once);
  if (second.syntax_error) return "written settings do not read back:\n" + read_text(once);
  if (!config_write_settings_toml(twice, second)) return "settings read back but not written";
  if (read_text(once) != read_text(twice))
    return "settings change between two round trips:\n" + read_text(once) + "---\n" + read_text(twice);
  return "";
}
