// [[overlay]], [[plugin]] and [[derived_disc]] entries.
#include <system_error>
#include <toml.hpp>

#include "modpkg/manifest_internal.h"

namespace VarnlodeV4 {

// Turns disc overlay, plugin and derived disc entries into records on the package. Each reader
// returns at once when its section is absent, then gates on the package style, and builds one
// local record per entry that is pushed only after its checks pass. The readers depend on earlier
// sections: feature ids, options, format_version and targets must already be in the package.
// Overlays and plugins need feature-style packages, while derived discs are refused there.
void manifest_read_overlays(ManifestContext& context) {
  ModPackage& package = context.package;
  if (!toml_has(context.root, "overlay")) return;
  if (!context.feature_style) manifest_fail("disc overlays require explicit [[feature]] ownership");
  int64_t counter = 0;
  for (const ModToml& entry : toml_array(context.root, "overlay")) {
    ModOverlay overlay;
    overlay.feature = toml_string(entry, "feature");
    if (!manifest_has_feature(package, overlay.feature)) manifest_fail("overlay references unknown feature");
    const std::string target = toml_string(entry, "target");
    if (target == "disc_raw") overlay.target = kModTargetDiscRaw;
    else if (target == "disc_user") overlay.target = kModTargetDiscUser;
    else manifest_fail("overlay target must be disc_raw or disc_user");
    overlay.offset = toml_integer(entry, "offset");
    if (overlay.offset < 0) manifest_fail("overlay offset is negative");
    const std::string file = toml_string(entry, "file");
    if (!mods_is_safe_relative_path(file)) manifest_fail("overlay file path is unsafe");
    // The path is joined only after the check above, because an absolute file would replace
    // package.directory in the join.
    overlay.path = package.directory / file;
    overlay.sha256 = toml_string(entry, "sha256");
    overlay.expected_sha256 = toml_optional_string(entry, "expected_sha256", "");
    if (!mods_is_lower_sha256(overlay.sha256) ||
        (!overlay.expected_sha256.empty() && !mods_is_lower_sha256(overlay.expected_sha256)))
      manifest_fail("overlay hashes must be lowercase SHA-256");
    ModBytes payload;
    std::string error;
    // The payload is read here to check and measure it; the overlay record gets the path, hash and
    // size, while the bytes are released at the end of the iteration.
    if (!mods_read_whole_file(overlay.path, &payload, &error)) manifest_fail(error);
    if (payload.empty()) manifest_fail("overlay payload is empty");
    if (mods_sha256_hex(payload) != overlay.sha256) manifest_fail("overlay payload checksum failed");
    overlay.payload_size = payload.size();
    uint64_t end = 0;
    // The offset is known to be non-negative, so the cast keeps its value. The sum itself is not
    // used further; the builtin is called for its overflow result.
    if (__builtin_add_overflow(static_cast<uint64_t>(overlay.offset), overlay.payload_size, &end))
      manifest_fail("overlay range overflows");
    // Entries without an order take their position in the file: three entries whose second sets
    // order 10 get 0, 10 and 2, since the counter advances for that one too.
    overlay.order = toml_lenient_integer(entry, "order", counter);
    mods_read_conditions(entry, package.options, overlay.feature, overlay.conditions, "overlay");
    if (toml_has(entry, "when_feature")) {
      if (package.format_version < 4) manifest_fail("overlay when_feature requires format_version 4");
      const ModToml& table = toml::find(entry, "when_feature");
      // as_table is called for the type error it throws on a non-table, before the key scan below.
      if (!table.is_table()) table.as_table();
      const std::string unknown = toml_unknown_key(table, {"package", "feature", "enabled"});
      if (!unknown.empty()) manifest_fail("overlay when_feature has unknown field: " + unknown);
      overlay.has_when_feature = 1;
      overlay.when_feature_package = toml_string(table, "package");
      overlay.when_feature_feature = toml_string(table, "feature");
      overlay.when_feature_enabled = toml::find<bool>(table, "enabled");
      if (!mods_is_valid_id(overlay.when_feature_package) || !mods_is_valid_id(overlay.when_feature_feature))
        manifest_fail("overlay when_feature references an invalid id");
    }
    package.overlays.push_back(std::move(overlay));
    ++counter;
  }
  if (!package.overlays.empty()) {
    // Runs once after the loop. An omitted disc_sha256 is held as an empty string and fails here,
    // so overlays tie each target to one exact disc image.
    for (const ModTarget& target : package.targets)
      if (!mods_is_lower_sha256(target.disc_sha256))
        manifest_fail("feature disc overlays require an exact disc_sha256 on every [[target]]");
  }
}

void manifest_read_plugins(ManifestContext& context) {
  ModPackage& package = context.package;
  if (!toml_has(context.root, "plugin")) return;
  if (!context.feature_style) manifest_fail("plugins require explicit [[feature]] ownership");
  if (package.format_version < 5) manifest_fail("plugins require format_version 5");
  int64_t counter = 0;
  for (const ModToml& entry : toml_array(context.root, "plugin")) {
    ModPlugin plugin;
    plugin.feature = toml_string(entry, "feature");
    if (!manifest_has_feature(package, plugin.feature)) manifest_fail("plugin references unknown feature");
    plugin.id = toml_string(entry, "id");
    if (!mods_is_valid_id(plugin.id)) manifest_fail("invalid plugin id");
    plugin.order = toml_lenient_integer(entry, "order", counter);
    // A missing or non-string netplay reads as empty and sets none of the three flags; otherwise
    // the chain sets exactly one or fails.
    const std::string netplay = toml_lenient_string(entry, "netplay", "");
    if (netplay == "local_view") plugin.local_view = 1;
    else if (netplay == "input") plugin.input = 1;
    else if (netplay == "host_output") plugin.host_output = 1;
    else if (!netplay.empty()) manifest_fail("plugin netplay must be \"local_view\", \"input\" or \"host_output\"");
    mods_read_conditions(entry, package.options, plugin.feature, plugin.conditions, "plugin");
    package.plugins.push_back(std::move(plugin));
    ++counter;
  }
}

void manifest_read_derived_discs(ManifestContext& context) {
  ModPackage& package = context.package;
  if (!toml_has(context.root, "derived_disc")) return;
  if (context.feature_style)
    manifest_fail("derived_disc is a legacy conversion artifact and may not be used by feature-style packages");
  for (const ModToml& entry : toml_array(context.root, "derived_disc")) {
    ModDiscDerivation derived;
    derived.kind = toml_lenient_string(entry, "kind", "vcdiff");
    const std::string patch = toml_string(entry, "patch");
    derived.patch_sha256 = toml_string(entry, "patch_sha256");
    derived.output_size = toml_integer(entry, "output_size");
    derived.output_sha256 = toml_string(entry, "output_sha256");
    if (derived.kind != "vcdiff") manifest_fail("derived_disc kind must be vcdiff");
    if (!mods_is_safe_relative_path(patch)) manifest_fail("derived_disc patch path is unsafe");
    if (!mods_is_lower_sha256(derived.patch_sha256) || !mods_is_lower_sha256(derived.output_sha256))
      manifest_fail("derived_disc hashes must be lowercase SHA-256");
    if (derived.output_size < 1) manifest_fail("derived_disc output_size must be positive");
    // Derived discs have no feature key, so their conditions are looked up among the options of
    // the "legacy" feature.
    mods_read_conditions(entry, package.options, "legacy", derived.conditions, "derived_disc");
    derived.path = package.directory / patch;
    std::error_code code;
    // The error_code overload makes a file system error count as "not a regular file", so the
    // failure carries the message below instead of a library exception.
    if (!std::filesystem::is_regular_file(derived.path, code))
      manifest_fail("derived_disc patch asset is missing: " + patch);
    package.derived_discs.push_back(std::move(derived));
  }
}

}  // namespace VarnlodeV4
