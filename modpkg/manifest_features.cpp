// Features (or the synthesized legacy feature), options and disabled_by.
#include <toml.hpp>

#include "modpkg/manifest_internal.h"

namespace VarnlodeV4 {

namespace {

// Needs the package section to be read already, since the name, channel and format version are
// taken from it.
void read_features(ManifestContext& context) {
  ModPackage& package = context.package;
  context.feature_style = toml_has(context.root, "feature");
  if (!context.feature_style) {
    // A manifest without features gets one that carries the package's own identity, so that later
    // code finds a feature in either style. The legacy flag makes mods_feature_choice report no
    // choice for it.
    ModFeature legacy;
    legacy.id = "legacy";
    legacy.name = package.name;
    legacy.author = package.author;
    legacy.description = package.description;
    legacy.channel = package.channel;
    legacy.legacy = 1;
    package.features.push_back(std::move(legacy));
    return;
  }
  for (const ModToml& entry : toml_array(context.root, "feature")) {
    ModFeature feature;
    feature.id = toml_string(entry, "id");
    feature.name = toml_string(entry, "name");
    feature.author = toml_optional_string(entry, "author", "");
    feature.description = toml_optional_string(entry, "description", "");
    feature.group = toml_optional_string(entry, "group", "General");
    feature.default_enabled = toml_lenient_bool(entry, "default_enabled", false);
    feature.hidden = toml_lenient_bool(entry, "hidden", false);
    // The package's channel stands unless the entry names its own, which is accepted from format
    // version 6 on.
    feature.channel = package.channel;
    if (toml_has(entry, "channel")) {
      if (package.format_version < 6) manifest_fail("per-feature channel requires format_version 6");
      if (!mods_parse_channel(toml_string(entry, "channel"), &feature.channel))
        manifest_fail("channel must be stable, experimental or developer");
    }
    // Only features read so far are in the package, so of two equal ids the second one fails.
    if (!mods_is_valid_id(feature.id) || manifest_has_feature(package, feature.id))
      manifest_fail("invalid or duplicate feature id");
    if (feature.name.empty()) manifest_fail("feature name is empty");
    package.features.push_back(std::move(feature));
  }
  if (package.features.empty()) manifest_fail("package has no [[feature]] entries");
}

// Fills in the type, its limits and the default. The default is kept as text whatever the type,
// and a broken rule leaves by exception through manifest_fail.
void read_option_type(const ModToml& entry, const std::string& type, ModOption& option) {
  if (type == "choice") {
    option.type = kModOptionChoice;
    option.default_value = toml_string(entry, "default");
    for (const ModToml& choice : toml_array(entry, "choice"))
      option.choices.push_back({toml_string(choice, "value"), toml_string(choice, "label")});
    // An empty choice list fails here as well, since no value can match the default.
    bool declared = false;
    for (const ModOptionChoice& choice : option.choices) declared = declared || choice.value == option.default_value;
    if (!declared) manifest_fail("choice default is not declared");
  } else if (type == "integer") {
    option.type = kModOptionInteger;
    option.min = toml_integer(entry, "min");
    option.max = toml_integer(entry, "max");
    option.step = toml_lenient_integer(entry, "step", 1);
    const int64_t fallback = toml_integer(entry, "default");
    // The order matters: step >= 1 is tested before the division, and fallback >= min before the
    // difference. Subtracting as unsigned avoids signed overflow for far-apart values. With min
    // 10, max 50 and step 20, a default of 30 passes because 20 % 20 is 0, while 40 leaves 10 and
    // fails.
    const bool valid = option.max >= option.min && option.step >= 1 && fallback >= option.min &&
                       fallback <= option.max &&
                       (static_cast<uint64_t>(fallback) - static_cast<uint64_t>(option.min)) %
                               static_cast<uint64_t>(option.step) ==
                           0;
    if (!valid) manifest_fail("invalid integer bounds/default");
    option.default_value = std::to_string(fallback);
  } else if (type == "boolean") {
    option.type = kModOptionBoolean;
    option.default_value = toml_lenient_string(entry, "default", "false");
    if (option.default_value != "true" && option.default_value != "false")
      manifest_fail("boolean default must be true or false");
  } else {
    manifest_fail("unknown option type");
  }
}

void read_options(const ManifestContext& context) {
  ModPackage& package = context.package;
  if (toml_has(context.root, "option")) {
    for (const ModToml& entry : toml_array(context.root, "option")) {
      ModOption option;
      option.feature = manifest_read_owner(context, entry);
      option.id = toml_string(entry, "id");
      option.label = toml_string(entry, "label");
      option.description = toml_optional_string(entry, "description", "");
      option.disabled_by = toml_optional_string(entry, "disabled_by", "");
      option.group = toml_optional_string(entry, "group", "General");
      const std::string type = toml_string(entry, "type");
      if (!manifest_has_feature(package, option.feature)) manifest_fail("option references unknown feature");
      // Ids are looked up together with the owning feature, so two features may each have an
      // option of the same id.
      if (!mods_is_valid_id(option.id) || mods_find_option(package.options, option.feature, option.id))
        manifest_fail("invalid or duplicate option id");
      read_option_type(entry, type, option);
      package.options.push_back(std::move(option));
    }
  }
  // Runs after all options are read, so disabled_by may name one declared further down.
  for (const ModOption& option : package.options) {
    if (option.disabled_by.empty()) continue;
    if (option.disabled_by == option.id) manifest_fail("option disabled_by references itself");
    // The search stays within the option's own feature; a boolean of that id elsewhere does not
    // count.
    const ModOption* target = mods_find_option(package.options, option.feature, option.disabled_by);
    if (!target || target->type != kModOptionBoolean)
      manifest_fail("option disabled_by must name a boolean option in the same feature");
  }
}

}  // namespace

// Features must come first: options are checked against the package's feature list, and their
// owner is read with the context whose feature_style is set there.
void manifest_read_features_and_options(ManifestContext& context) {
  read_features(context);
  read_options(context);
}

}  // namespace VarnlodeV4
