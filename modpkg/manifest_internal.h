// Private to the manifest reader: the TOML document type, the rule-violation
// error and the key readers that every section shares.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "modpkg/modpkg_internal.h"
#include "text/text.h"

namespace VarnlodeV4 {

// Tables keep their keys in byte order, so "the first unknown key" of a
// table is the first one in that order.
using ModToml = toml::basic_value<toml::discard_comments, std::map, std::vector>;

struct ManifestError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void manifest_fail(const std::string& message) { throw ManifestError(message); }

bool toml_has(const ModToml& table, const std::string& key);

// Required keys and present optional keys of the wrong type raise the TOML
// library's own errors; lenient keys fall back to their default instead.
std::string toml_string(const ModToml& table, const std::string& key);
std::string toml_optional_string(const ModToml& table, const std::string& key, const std::string& fallback);
int64_t toml_integer(const ModToml& table, const std::string& key);
std::string toml_lenient_string(const ModToml& table, const std::string& key, const std::string& fallback);
bool toml_lenient_bool(const ModToml& table, const std::string& key, bool fallback);
int64_t toml_lenient_integer(const ModToml& table, const std::string& key, int64_t fallback);
const std::vector<ModToml>& toml_array(const ModToml& table, const std::string& key);
// The first key of the table outside the allowed set, or empty.
std::string toml_unknown_key(const ModToml& table, std::initializer_list<const char*> allowed);

struct ManifestContext {
  const ModToml& root;
  ModPackage& package;
  bool feature_style = false;
};

// The owning feature of an option, resource or patch table.
std::string manifest_read_owner(const ManifestContext& context, const ModToml& table);
bool manifest_has_feature(const ModPackage& package, const std::string& id);
const ModOption* manifest_integer_option(const ModPackage& package, const std::string& feature,
                                         const std::string& id);

void mods_read_conditions(const ModToml& table, const std::vector<ModOption>& options, const std::string& feature,
                          ModConditions& conditions, const std::string& entry_name);

void manifest_read_package(ManifestContext& context, const std::filesystem::path& manifest);
void manifest_read_features_and_options(ManifestContext& context);
void manifest_read_resources(ManifestContext& context);
void manifest_read_constraints(ManifestContext& context);
void manifest_read_requirements(ManifestContext& context);
void manifest_read_patches(ManifestContext& context);
void manifest_read_overlays(ManifestContext& context);
void manifest_read_plugins(ManifestContext& context);
void manifest_read_derived_discs(ManifestContext& context);

}  // namespace VarnlodeV4
