// The manifest reader's frame: parse, read the sections in order, and turn
// the first violation into "<manifest path>: <message>".
#include "modpkg/manifest_internal.h"
#include "text/toml_parse.h"

namespace VarnlodeV4 {

// Drives the reading of a manifest and holds lookups that the section readers share. read_manifest
// resets the package, parses the file, and runs the readers in a fixed order, since later ones
// look up features, options and package values stored by earlier ones. A reader that finds a
// violation throws, which skips the remaining ones and ends in the single catch.
std::string toml_unknown_key(const ModToml& table, std::initializer_list<const char*> allowed) {
  for (const auto& [key, value] : table.as_table()) {
    bool known = false;
    for (const char* name : allowed) known = known || key == name;
    if (!known) return key;
  }
  return {};
}

bool manifest_has_feature(const ModPackage& package, const std::string& id) {
  return mods_find_feature(package.features, id) != nullptr;
}

// Null means either no such option in that feature or one of another type; callers report both
// alike.
const ModOption* manifest_integer_option(const ModPackage& package, const std::string& feature,
                                         const std::string& id) {
  const ModOption* option = mods_find_option(package.options, feature, id);
  return option && option->type == kModOptionInteger ? option : nullptr;
}

std::string manifest_read_owner(const ManifestContext& context, const ModToml& table) {
  return context.feature_style ? toml_string(table, "feature") : std::string("legacy");
}

bool ModPackageManager::read_manifest(const std::filesystem::path& manifest, ModPackage& package,
                                      std::string* error) {
  package = ModPackage();
  try {
    const ModToml root = toml_parse_file<toml::discard_comments, std::map, std::vector>(manifest);
    ManifestContext context{root, package};
    manifest_read_package(context, manifest);
    manifest_read_features_and_options(context);
    manifest_read_resources(context);
    manifest_read_constraints(context);
    manifest_read_requirements(context);
    manifest_read_patches(context);
    manifest_read_overlays(context);
    manifest_read_plugins(context);
    manifest_read_derived_discs(context);
    return true;
  } catch (const std::exception& failure) {
    // On failure package keeps what was read before the violation, so its contents count only when
    // true is returned.
    if (error) *error = manifest.string() + ": " + failure.what();
    return false;
  }
}

}  // namespace VarnlodeV4
