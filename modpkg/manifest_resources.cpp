// Resources, constraints, requirements and entry conditions.
#include <toml.hpp>

#include "modpkg/manifest_internal.h"

namespace VarnlodeV4 {

namespace {

// Reads resources, constraints and requirements, and the option conditions that other entry kinds
// use too. Each section reader returns when its key is absent, checks format_version, and then
// validates every entry before storing it. Features, options, format_version, id and prepare must
// already be loaded, because entries are checked against them. The rule for ordered integers is a
// separate function that takes its values through a callback, so the constraint reader can apply
// it to the option defaults.
bool is_resource_format(const std::string& format) {
  return format == "file" || format == "folder" || format == "directory" || format == "psx-disc" ||
         format == "n64-rom";
}

}  // namespace

void manifest_read_resources(ManifestContext& context) {
  ModPackage& package = context.package;
  if (!toml_has(context.root, "resource")) return;
  if (package.format_version < 5) manifest_fail("resources require format_version 5");
  for (const ModToml& entry : toml_array(context.root, "resource")) {
    ModResource resource;
    resource.feature = manifest_read_owner(context, entry);
    resource.id = toml_string(entry, "id");
    resource.label = toml_string(entry, "label");
    resource.description = toml_lenient_string(entry, "description", "");
    resource.file_patterns = toml_lenient_string(entry, "file_patterns", "");
    resource.file_description = toml_lenient_string(entry, "file_description", "");
    resource.format = toml_lenient_string(entry, "format", "file");
    resource.required = toml_lenient_bool(entry, "required", false);

    // Either key alone makes the resource verified, and so do the disc and ROM formats. From then
    // on size and sha256 are both mandatory: toml_integer and toml_string throw if one is missing,
    // so a lone sha256 fails.
    const bool verified = toml_has(entry, "size") || toml_has(entry, "sha256") || resource.format == "psx-disc" ||
                          resource.format == "n64-rom";
    if (verified) {
      if (package.format_version < 8) manifest_fail("verified media requires format_version 8");
      const int64_t size = toml_integer(entry, "size");
      const std::string sha256 = toml_string(entry, "sha256");
      const bool format_ok = resource.format == "psx-disc" || resource.format == "n64-rom" || resource.format == "file";
      // The upper limit is 512 MiB, inclusive. format_ok leaves out folders, since the one size
      // and hash identify a single file.
      if (size < 1 || size > 0x20000000 || !mods_is_lower_sha256(sha256) || !format_ok)
        manifest_fail("invalid verified media identity or format");
      resource.size = static_cast<uint64_t>(size);
      resource.sha256 = sha256;
    }

    resource.shared_source = toml_lenient_string(entry, "shared_source", "");
    resource.input_only = toml_lenient_bool(entry, "input_only", false);
    resource.hidden = toml_lenient_bool(entry, "hidden", false);
    resource.default_path = toml_lenient_string(entry, "default", "");

    if (!resource.default_path.empty()) {
      // A default names content inside the package, so it cannot be combined with a verified hash,
      // an input-only resource or a shared source. This must follow the block above, which fills
      // sha256.
      const bool ok = mods_is_safe_relative_path(resource.default_path) && resource.sha256.empty() &&
                      !resource.input_only && resource.shared_source.empty() &&
                      (resource.format == "file" || resource.format == "folder" || resource.format == "directory");
      if (!ok) manifest_fail("resource default must be a safe package-relative file or folder");
    }
    // Any of these three keys needs version 9; hidden set to false and an empty shared_source
    // count as not given.
    if ((resource.input_only || resource.hidden || !resource.shared_source.empty()) && package.format_version < 9)
      manifest_fail("source bindings require format_version 9");
    // The dependency runs one way: shared_source needs input_only, but input_only may stand
    // without it.
    if (!resource.shared_source.empty() &&
        (!resource.input_only || !resource.default_path.empty() || !mods_is_valid_id(resource.shared_source)))
      manifest_fail("shared_source requires an input resource and valid id");
    if (resource.input_only && package.prepare.empty()) manifest_fail("source inputs require a trusted preparer");
    if (!manifest_has_feature(package, resource.feature)) manifest_fail("resource references unknown feature");
    // The lookup covers resources stored so far and is scoped to the feature, so two features may
    // use the same resource id.
    if (!mods_is_valid_id(resource.id) || mods_find_resource(package.resources, resource.feature, resource.id))
      manifest_fail("invalid or duplicate resource id");
    if (resource.label.empty()) manifest_fail("resource label is empty");
    if (!is_resource_format(resource.format)) manifest_fail("unsupported resource format");
    package.resources.push_back(std::move(resource));
  }
}

// Returns an empty string for an unknown option. In the constraint check this does not come up,
// since the options are verified first.
std::string mods_option_default_lookup(const ModPackage& package, const std::string& feature,
                                       const std::string& option_id) {
  const ModOption* option = mods_find_option(package.options, feature, option_id);
  return option ? option->default_value : std::string();
}

// Checks a chain of options by comparing neighbours only, which is enough because the order is
// transitive. For nondecreasing values 10, 20, 15 the first pair holds, the second fails with 20
// and 15, and the message names those two options. Equal neighbours pass in both directions.
// message may be null and is written only when a value fails to parse or a pair is out of order,
// so a constraint of another kind returns false without one.
bool mods_ordered_integer_holds(const ModPackage& package, const ModConstraint& constraint,
                                const ModValueSource& values, std::string* message) {
  if (constraint.kind != kModConstraintOrderedInteger) return false;
  if (constraint.options.size() < 2) return true;
  // Falls back to the id so that a message can still be built when the option is unknown.
  const auto label_of = [&](const std::string& id) {
    const ModOption* option = mods_find_option(package.options, constraint.feature, id);
    return option ? option->label : id;
  };
  for (size_t i = 1; i < constraint.options.size(); ++i) {
    const std::string& previous = constraint.options[i - 1];
    const std::string& current = constraint.options[i];
    int64_t a = 0;
    int64_t b = 0;
    if (!mods_parse_integer(values(previous), &a) || !mods_parse_integer(values(current), &b)) {
      if (message) *message = "constraint references a non-integer value";
      return false;
    }
    const bool holds = constraint.direction == 0 ? a <= b : a >= b;
    if (!holds) {
      if (message)
        *message = label_of(previous) +
                   (constraint.direction == 0 ? " must be less than or equal to " : " must be greater than or equal to ") +
                   label_of(current);
      return false;
    }
  }
  return true;
}

void manifest_read_constraints(ManifestContext& context) {
  ModPackage& package = context.package;
  if (!toml_has(context.root, "constraint")) return;
  if (package.format_version < 3) manifest_fail("constraints require format_version 3");
  for (const ModToml& entry : toml_array(context.root, "constraint")) {
    ModConstraint constraint;
    constraint.feature = toml_string(entry, "feature");
    const std::string kind = toml_string(entry, "kind");
    if (!manifest_has_feature(package, constraint.feature)) manifest_fail("constraint references unknown feature");
    if (kind == "requires_feature") {
      constraint.kind = kModConstraintRequiresFeature;
      if (package.format_version < 4) manifest_fail("requires_feature constraints require format_version 4");
      constraint.requires_feature = toml_string(entry, "requires_feature");
      if (!manifest_has_feature(package, constraint.requires_feature))
        manifest_fail("requires_feature references unknown feature");
      constraint.requires_option = toml_lenient_string(entry, "requires_option", "");
      constraint.requires_value = toml_lenient_string(entry, "requires_value", "");
      // Comparing the two emptiness results catches exactly one of the pair being given; both or
      // neither is valid.
      if (constraint.requires_option.empty() != constraint.requires_value.empty())
        manifest_fail("requires_feature option constraint requires both requires_option and requires_value");
      if (!constraint.requires_option.empty()) {
        const ModOption* option =
            mods_find_option(package.options, constraint.requires_feature, constraint.requires_option);
        if (!option) manifest_fail("requires_feature references unknown option");
        if (!option->accepts(constraint.requires_value))
          manifest_fail("requires_feature references invalid option value");
      }
    } else if (kind == "ordered_integer") {
      constraint.kind = kModConstraintOrderedInteger;
      const std::string direction = toml_string(entry, "direction");
      constraint.options = toml::find<std::vector<std::string>>(entry, "options");
      if (direction == "nondecreasing") constraint.direction = 0;
      else if (direction == "nonincreasing") constraint.direction = 1;
      else manifest_fail("ordered_integer direction must be nondecreasing or nonincreasing");
      // Needed here because the ordering check itself accepts a shorter list.
      if (constraint.options.size() < 2) manifest_fail("ordered_integer requires at least two options");
      for (size_t i = 0; i < constraint.options.size(); ++i) {
        if (!manifest_integer_option(package, constraint.feature, constraint.options[i]))
          manifest_fail("ordered_integer must reference same-feature integer options");
        for (size_t j = 0; j < i; ++j)
          if (constraint.options[j] == constraint.options[i]) manifest_fail("ordered_integer contains a duplicate option");
      }
      std::string message;
      // The defaults stand in as current values, so a package whose own defaults break its
      // constraint does not load. With nondecreasing options defaulting to 5 and 3, the load
      // fails.
      const auto defaults = [&](const std::string& id) {
        return mods_option_default_lookup(package, constraint.feature, id);
      };
      if (!mods_ordered_integer_holds(package, constraint, defaults, &message))
        manifest_fail("constraint defaults are invalid: " + message);
    } else {
      manifest_fail("unknown constraint kind");
    }
    package.constraints.push_back(std::move(constraint));
  }
}

void manifest_read_requirements(ManifestContext& context) {
  ModPackage& package = context.package;
  if (!toml_has(context.root, "requirement")) return;
  if (!context.feature_style) manifest_fail("requirements require explicit [[feature]] ownership");
  if (package.format_version < 7) manifest_fail("requirements require format_version 7");
  for (const ModToml& entry : toml_array(context.root, "requirement")) {
    // The list has to include when, when_option and when_value, which are read later by
    // mods_read_conditions; a key missing from it would be refused here.
    const std::string unknown = toml_unknown_key(
        entry, {"feature", "package", "version", "requires_feature", "when", "when_option", "when_value"});
    if (!unknown.empty()) manifest_fail("requirement has unknown field: " + unknown);
    ModRequirement requirement;
    requirement.feature = toml_string(entry, "feature");
    if (!manifest_has_feature(package, requirement.feature)) manifest_fail("requirement references unknown feature");
    requirement.package = toml_string(entry, "package");
    requirement.requires_feature = toml_string(entry, "requires_feature");
    requirement.version = toml_lenient_string(entry, "version", "*");
    if (!mods_is_valid_id(requirement.package) || !mods_is_valid_id(requirement.requires_feature))
      manifest_fail("requirement references an invalid id");
    if (requirement.package == package.id)
      manifest_fail("requirement names its own package; use a requires_feature [[constraint]] instead");
    // An omitted version became "*" above, so only one written as an empty string fails here.
    if (requirement.version.empty()) manifest_fail("requirement version is empty");
    mods_read_conditions(entry, package.options, requirement.feature, requirement.conditions, "requirement");
    package.requirements.push_back(std::move(requirement));
  }
}

// Merges both spellings of a condition, the when_option and when_value pair and the when table,
// into one map from option id to value, then checks the result. Reads are strict: a value of
// another type throws, so a number has to be written as a quoted string.
void mods_read_conditions(const ModToml& table, const std::vector<ModOption>& options, const std::string& feature,
                          ModConditions& conditions, const std::string& entry_name) {
  const std::string when_option = toml_optional_string(table, "when_option", "");
  const std::string when_value = toml_optional_string(table, "when_value", "");
  if (when_option.empty() != when_value.empty())
    manifest_fail(entry_name + " condition requires both when_option and when_value");
  if (!when_option.empty()) conditions[when_option] = when_value;
  if (toml_has(table, "when")) {
    const auto when = toml::find<std::map<std::string, std::string>>(table, "when");
    for (const auto& [key, value] : when) {
      // Repeating a condition with the same value is accepted. when_option "speed" with when_value
      // "2" clashes with speed = "3" in the when table, but not with speed = "2".
      const auto existing = conditions.find(key);
      if (existing != conditions.end() && existing->second != value)
        manifest_fail(entry_name + " has conflicting conditions for " + key);
      conditions[key] = value;
    }
  }
  // Runs on the merged map, so conditions from both spellings are checked. Options are looked up
  // in the owning feature only, so an entry cannot depend on another feature's option.
  for (const auto& [key, value] : conditions) {
    const ModOption* option = mods_find_option(options, feature, key);
    if (!option) manifest_fail(entry_name + " references unknown option");
    if (!option->accepts(value)) manifest_fail(entry_name + " condition has invalid option value");
  }
}

}  // namespace VarnlodeV4
