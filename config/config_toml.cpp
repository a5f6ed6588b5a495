/*
 * Gives the TOML readers their table access: a lookup that turns an absent key into null,
 * hexadecimal strings converted through config_parse_hex_field, and booleans with a fallback. A
 * present value of the wrong type raises toml11's error instead of yielding the fallback.
 */
#include <fmt/format.h>
#include <toml.hpp>

#include <stdexcept>

#include "config/config_parse.h"
#include "config/game_toml_sections.h"

const toml::value* config_toml_find(const toml::value& table, const std::string& key) {
  const auto& entries = table.as_table();
  const auto it = entries.find(key);
  // The pointer refers into table, so it must not outlive it.
  return it == entries.end() ? nullptr : &it->second;
}

uint32_t config_toml_hex(const toml::value& table, const std::string& key, std::string_view field) {
  return config_parse_hex_field(toml::find<std::string>(table, key), field);
}

void config_toml_append_hex_list(const toml::value& array, std::string_view field,
                                 std::vector<uint32_t>& out) {
  for (const toml::value& element : array.as_array()) {
    // Values are appended as they are parsed, so those before a refused element stay in out.
    out.push_back(config_parse_hex_field(element.as_string().str, field));
  }
}

bool config_toml_bool_or(const toml::value& table, const std::string& key, bool fallback) {
  const toml::value* value = config_toml_find(table, key);
  return value ? value->as_boolean() : fallback;
}

void config_fail_in_file(const std::string& path, std::string_view what) {
  throw std::runtime_error(fmt::format("{}: {}", path, what));
}
