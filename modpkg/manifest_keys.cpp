// The key readers that every section of the manifest shares.
#include <toml.hpp>

#include "modpkg/manifest_internal.h"

namespace VarnlodeV4 {

// Looks up one key in a TOML table with three degrees of strictness. The required readers throw
// when the key is missing, the optional one covers absence but still throws on a wrong type, and
// the lenient ones fall back in both cases. A value that is not a table counts as having no keys.
bool toml_has(const ModToml& table, const std::string& key) {
  return table.is_table() && table.as_table().count(key) != 0;
}

std::string toml_string(const ModToml& table, const std::string& key) {
  return toml::find<std::string>(table, key);
}
std::string toml_optional_string(const ModToml& table, const std::string& key, const std::string& fallback) {
  return toml_has(table, key) ? toml::find<std::string>(table, key) : fallback;
}
int64_t toml_integer(const ModToml& table, const std::string& key) {
  return toml::find<toml::integer>(table, key);
}
std::string toml_lenient_string(const ModToml& table, const std::string& key, const std::string& fallback) {
  if (!toml_has(table, key)) return fallback;
  const ModToml& value = table.as_table().at(key);
  return value.is_string() ? value.as_string().str : fallback;
}
bool toml_lenient_bool(const ModToml& table, const std::string& key, bool fallback) {
  if (!toml_has(table, key)) return fallback;
  const ModToml& value = table.as_table().at(key);
  return value.is_boolean() ? value.as_boolean() : fallback;
}
int64_t toml_lenient_integer(const ModToml& table, const std::string& key, int64_t fallback) {
  if (!toml_has(table, key)) return fallback;
  const ModToml& value = table.as_table().at(key);
  return value.is_integer() ? value.as_integer() : fallback;
}
// Returns a reference into the parsed document, so it must not outlive table; a missing key or a
// non-array value throws.
const std::vector<ModToml>& toml_array(const ModToml& table, const std::string& key) {
  return toml::find(table, key).as_array();
}

}  // namespace VarnlodeV4
