// Read side of the selection: selected versions, feature states, option
// values, resource paths and conditions.
#include <system_error>

#include "modpkg/modpkg_internal.h"

namespace fs = std::filesystem;

namespace VarnlodeV4 {

namespace {

// Answers questions about a selection without changing it: which version is picked, whether a
// feature is on, and which option value or resource path applies. The free functions work on one
// package and one record, and share a pattern in which a stored choice wins over the package's
// default. The manager methods find the package and its record, then delegate to them. Because the
// record is passed in, the same functions serve the stored selection as well as the effective one
// built by validate_selection.
const ModSelection& record_or_default(const ModSelectionMap& selection, const std::string& id) {
  // Static because the function returns a reference to it, which must stay valid after the call.
  static const ModSelection kDefault;
  const auto found = selection.find(id);
  return found == selection.end() ? kDefault : found->second;
}

bool is_folder_format(const std::string& format) { return format == "folder" || format == "directory"; }

}  // namespace

// A legacy feature follows the record's own enabled flag. Any other uses the stored state if it
// was chosen explicitly, else its default: with default_enabled 1 and a record holding just option
// values, the feature is on.
bool mods_feature_effectively_on(const ModFeature& feature, const ModSelection& selection) {
  if (feature.legacy) return selection.enabled != 0;
  const auto found = selection.features.find(feature.id);
  if (found != selection.features.end() && found->second.explicit_choice) return found->second.enabled != 0;
  return feature.default_enabled != 0;
}

// Looks for a stored value in the place that fits the feature's kind, then falls back to the
// option's default. An unknown option gives an empty string. Stored values are returned as they
// are; check_packages is where they are tested against the option.
std::string mods_option_value(const ModPackage& package, const ModSelection& selection,
                              const std::string& feature_id, const std::string& option_id) {
  const ModFeature* feature = mods_find_feature(package.features, feature_id);
  if (feature && feature->legacy) {
    const auto value = selection.values.find(option_id);
    if (value != selection.values.end()) return value->second;
  } else if (feature) {
    const auto choice = selection.features.find(feature_id);
    if (choice != selection.features.end()) {
      const auto value = choice->second.values.find(option_id);
      if (value != choice->second.values.end()) return value->second;
    }
  }
  const ModOption* option = mods_find_option(package.options, feature_id, option_id);
  return option ? option->default_value : std::string();
}

// Returns the user's path if one is stored, else the package's default file or folder, else an
// empty path. Legacy features have no resource paths here.
fs::path mods_resource_path(const ModPackage& package, const ModSelection& selection, const std::string& feature_id,
                            const std::string& resource_id) {
  const ModFeature* feature = mods_find_feature(package.features, feature_id);
  if (!feature || feature->legacy) return {};
  const auto choice = selection.features.find(feature_id);
  if (choice != selection.features.end()) {
    const auto chosen = choice->second.resources.find(resource_id);
    // The chosen path is returned without looking at the disk, so it may have vanished since it
    // was selected. The checks below apply to the default path alone.
    if (chosen != choice->second.resources.end() && !chosen->second.empty()) return fs::path(chosen->second);
  }
  const ModResource* resource = mods_find_resource(package.resources, feature_id, resource_id);
  if (!resource || resource->default_path.empty() || package.directory.empty()) return {};
  const fs::path joined = package.directory / resource->default_path;
  std::error_code code;
  const bool right_type =
      is_folder_format(resource->format) ? fs::is_directory(joined, code) : fs::is_regular_file(joined, code);
  if (code || !right_type) return {};
  // Canonical paths need an existing target, hence the type check before. Both sides are resolved
  // because the package folder may itself be reached through a link, and comparing a resolved path
  // with an unresolved one would give a wrong answer.
  const fs::path canonical_file = fs::canonical(joined, code);
  if (code) return {};
  const fs::path canonical_dir = fs::canonical(package.directory, code);
  if (code) return {};
  // The default must stay inside the package folder, links resolved.
  const fs::path relative = canonical_file.lexically_relative(canonical_dir);
  if (relative.empty() || relative.is_absolute() || relative.has_root_name() || relative.has_root_directory())
    return {};
  // With folder /mods/a, a default of "../b/x" resolves to /mods/b/x, whose relative path starts
  // with ".." and is refused.
  if (*relative.begin() == "..") return {};
  return joined;
}

// All conditions must equal the current value exactly, with defaults standing in for options never
// set. An empty list matches.
bool mods_conditions_match(const ModPackage& package, const ModSelection& selection, const std::string& feature_id,
                           const ModConditions& conditions) {
  for (const auto& [option_id, required] : conditions)
    if (mods_option_value(package, selection, feature_id, option_id) != required) return false;
  return true;
}

// Uses the stored selection, so a version or feature state that exists only in an effective
// selection is not seen here. The result may be null, and callers test for it.
const ModPackage* ModPackageManager::selected_package(const std::string& package_id) const {
  return mods_catalog_pick_version(catalog, package_id, record_or_default(selection, package_id));
}

const ModFeature* ModPackageManager::selected_feature(const std::string& package_id,
                                                      const std::string& feature_id) const {
  const ModPackage* package = selected_package(package_id);
  return package ? mods_find_feature(package->features, feature_id) : nullptr;
}

bool ModPackageManager::feature_enabled(const std::string& package_id, const std::string& feature_id) const {
  const ModFeature* feature = selected_feature(package_id, feature_id);
  return feature && mods_feature_effectively_on(*feature, record_or_default(selection, package_id));
}

std::string ModPackageManager::option_value(const std::string& package_id, const std::string& feature_id,
                                            const std::string& option_id) const {
  const ModPackage* package = selected_package(package_id);
  if (!package) return {};
  return mods_option_value(*package, record_or_default(selection, package_id), feature_id, option_id);
}

// Like option_value, but reads the record from the plan, so changes made for requirements are
// included. A plan refused by resolve has no selection filled in, and the option's default is
// returned.
std::string ModPackageManager::effective_option_value(const ModPlan& plan, const std::string& package_id,
                                                      const std::string& feature_id,
                                                      const std::string& option_id) const {
  const ModPackage* package = selected_package(package_id);
  if (!package) return {};
  return mods_option_value(*package, record_or_default(plan.selection, package_id), feature_id, option_id);
}

fs::path ModPackageManager::resource_path(const std::string& package_id, const std::string& feature_id,
                                          const std::string& resource_id) const {
  const ModPackage* package = selected_package(package_id);
  if (!package) return {};
  const ModResource* resource = mods_find_resource(package->resources, feature_id, resource_id);
  // A shared resource is looked up by its source name across packages: first the path bound by
  // select_feature_resource, then the first package that can supply one.
  if (resource && !resource->shared_source.empty()) {
    const auto bound = shared_sources.find(resource->shared_source);
    if (bound != shared_sources.end()) return bound->second;
    for (const auto& [id, versions] : catalog) {
      const auto record = selection.find(id);
      // Packages without a selection record do not take part in the search, even if they ship a
      // default path for this source.
      if (record == selection.end()) continue;
      const ModPackage* other = mods_catalog_pick_version(catalog, id, record->second);
      if (!other) continue;
      for (const ModResource& candidate : other->resources) {
        if (candidate.shared_source != resource->shared_source) continue;
        // Read from the other package's own record and folder, so the path may be a user's choice
        // there or that package's default.
        fs::path path = mods_resource_path(*other, record->second, candidate.feature, candidate.id);
        if (!path.empty()) return path;
      }
    }
    return {};
  }
  return mods_resource_path(*package, record_or_default(selection, package_id), feature_id, resource_id);
}

std::vector<std::string> ModPackageManager::inactive_selections() const {
  std::vector<std::string> ids;
  for (const auto& [id, record] : selection) {
    const auto found = catalog.find(id);
    // Lists records whose package has no version in the catalog. A record asking for a missing
    // version of a package that is otherwise installed is not listed.
    if (found == catalog.end() || found->second.empty()) ids.push_back(id);
  }
  return ids;
}

}  // namespace VarnlodeV4
