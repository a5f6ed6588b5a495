/*
 * Looks up optional sections and boolean settings, leaving the type checks to toml11's accessors,
 * so that absence passes quietly and a wrong type throws.
 */
#include "config/game_defaults_keys.h"

#include <toml.hpp>

#include "config/game_toml_sections.h"

const toml::value* config_find_section(const toml::value& root, const char* name) {
  const toml::table& table = root.as_table();
  const auto it = table.find(name);
  if (it == table.end()) return nullptr;
  // Called only for its type check; the returned table is dropped.
  it->second.as_table();
  return &it->second;
}

void config_read_bool_key(const toml::value& section, const char* key, bool& field, bool* present) {
  if (const toml::value* value = config_toml_find(section, key)) {
    field = value->as_boolean();
    if (present) *present = true;
  }
}
