// Editing the stored selection under each package's constraints, and
// removing installed versions.
#include <system_error>

#include "modpkg/modpkg_internal.h"

namespace fs = std::filesystem;

namespace VarnlodeV4 {

namespace {

// Changes the stored selection one request at a time and deletes installed package versions. Each
// method looks up the package, feature or option first and returns false with a reason through
// refuse when the request does not fit. Feature and option edits of non-legacy packages are made
// on a copy of the record, which store_if_constraints_hold moves into place once the package's
// constraints accept it. Removal instead looks at the effective selection, so that features held
// on by another package's requirement count as in use.
bool refuse(std::string* error, const std::string& reason) {
  if (error) *error = reason;
  return false;
}

// Legacy means exactly one feature, carrying the legacy flag. Such packages are switched as a
// whole, and the feature-level editors refuse them.
bool is_legacy(const ModPackage& package) { return package.features.size() == 1 && package.features[0].legacy; }

bool any_feature_on(const ModPackage& package, const ModSelection& record) {
  for (const ModFeature& feature : package.features)
    if (mods_feature_effectively_on(feature, record)) return true;
  return false;
}

// Whether path lies strictly inside folder, compared lexically.
bool lies_inside(const fs::path& path, const fs::path& folder) {
  // For folder /mods, the path /mods/a/1 gives "a/1" and passes, /mods itself gives "." and /other
  // gives "../other", so both fail. An empty result means no relative path exists, as between an
  // absolute and a relative path.
  const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

}  // namespace

bool ModPackageManager::set_package_enabled(const std::string& package_id, bool on, std::string* error) {
  // Tells a package that is missing altogether from one whose selected version cannot be found,
  // which the next check reports.
  if (catalog.find(package_id) == catalog.end()) return refuse(error, "package is not installed");
  const ModPackage* package = selected_package(package_id);
  if (!package) return refuse(error, "package/version is not installed");
  if (!is_legacy(*package)) return refuse(error, "feature-style packages must be enabled per feature");
  // Creates the record if there is none; option values already stored are kept when the package is
  // switched off and on.
  selection[package_id].enabled = on;
  return true;
}

// Changes just the version field. Features, options and resources stay in the record and are
// applied to the new version; resolve tests constraints and option values again, so a combination
// that no longer fits shows up there.
bool ModPackageManager::select_version(const std::string& package_id, const std::string& version,
                                       std::string* error) {
  const auto found = catalog.find(package_id);
  if (found == catalog.end() || found->second.find(version) == found->second.end())
    return refuse(error, "package version is not installed");
  selection[package_id].version = version;
  return true;
}

bool ModPackageManager::set_package_option(const std::string& package_id, const std::string& option_id,
                                           const std::string& value, std::string* error) {
  const ModPackage* package = selected_package(package_id);
  if (!package) return refuse(error, "package/version is not installed");
  if (!is_legacy(*package)) return refuse(error, "feature-style package options must name a feature");
  // Options of a legacy package are listed under the feature id "legacy", while their values are
  // stored directly on the record, where mods_option_value looks for them.
  const ModOption* option = mods_find_option(package->options, "legacy", option_id);
  if (!option) return refuse(error, "unknown package option");
  if (!option->accepts(value)) return refuse(error, "invalid option value");
  selection[package_id].values[option_id] = value;
  return true;
}

namespace {

// On success candidate is moved from and must not be used again by the caller; on failure stored
// is left as it was. When the check names no failing feature, the message names the one being
// edited.
bool store_if_constraints_hold(ModSelection& stored, ModSelection& candidate, const ModPackage& package,
                               const std::string& package_id, const std::string& feature_id, std::string* error) {
  std::string failing_feature;
  std::string message;
  if (!mods_check_constraints(package, candidate, &failing_feature, &message))
    return refuse(error, package_id + "/" + (failing_feature.empty() ? feature_id : failing_feature) + ": " + message);
  stored = std::move(candidate);
  return true;
}

}  // namespace

// Switching on first brings in the features this one needs, while switching off afterwards drops
// those that no longer hold. Either way the constraints are tested on the finished candidate, so a
// refused edit does not change the stored choices.
bool ModPackageManager::set_feature_enabled(const std::string& package_id, const std::string& feature_id, bool on,
                                            std::string* error) {
  const ModPackage* package = selected_package(package_id);
  const ModFeature* feature = package ? mods_find_feature(package->features, feature_id) : nullptr;
  if (!feature || feature->legacy) return refuse(error, "unknown package feature");
  ModSelection& stored = selection[package_id];
  ModSelection candidate = stored;
  if (on) {
    std::set<std::string> visited;
    if (!mods_enable_required_features(*package, candidate, feature_id, visited, error)) return false;
  }
  ModFeatureSelection& choice = candidate.features[feature_id];
  choice.enabled = on;
  // Marks the state as chosen. Without it, switching off a feature that is on by default would
  // have no effect, since its default would still apply.
  choice.explicit_choice = 1;
  // Has to follow the assignment to enabled, so that the helper sees the feature as already off.
  if (!on) mods_disable_unsatisfied_features(*package, candidate);
  return store_if_constraints_hold(stored, candidate, *package, package_id, feature_id, error);
}

bool ModPackageManager::set_feature_option(const std::string& package_id, const std::string& feature_id,
                                           const std::string& option_id, const std::string& value,
                                           std::string* error) {
  const ModPackage* package = selected_package(package_id);
  const ModFeature* feature = package ? mods_find_feature(package->features, feature_id) : nullptr;
  const ModOption* option = package ? mods_find_option(package->options, feature_id, option_id) : nullptr;
  if (!feature || !option || feature->legacy) return refuse(error, "unknown feature option");
  if (!option->accepts(value)) return refuse(error, "invalid feature option value");
  ModSelection& stored = selection[package_id];
  ModSelection candidate = stored;
  // Stores the value without touching enabled or explicit_choice, so setting an option does not
  // switch its feature on.
  candidate.features[feature_id].values[option_id] = value;
  // May switch features off in the candidate, so it runs before the constraints are tested.
  mods_disable_unsatisfied_features(*package, candidate);
  return store_if_constraints_hold(stored, candidate, *package, package_id, feature_id, error);
}

bool ModPackageManager::select_feature_resource(const std::string& package_id, const std::string& feature_id,
                                                const std::string& resource_id, const fs::path& path,
                                                std::string* error) {
  const ModPackage* package = selected_package(package_id);
  const ModFeature* feature = package ? mods_find_feature(package->features, feature_id) : nullptr;
  const ModResource* resource = package ? mods_find_resource(package->resources, feature_id, resource_id) : nullptr;
  if (!feature || !resource || feature->legacy) return refuse(error, "unknown feature resource");
  if (path.empty()) return refuse(error, "resource path is empty");
  std::error_code code;
  // This form of status reports errors through code instead of throwing. A missing path is neither
  // a directory nor a regular file, so the checks below refuse it.
  const fs::file_status status = fs::status(path, code);
  if (resource->format == "folder" || resource->format == "directory") {
    if (!fs::is_directory(status)) return refuse(error, "selected resource path is not a directory");
  } else if (!fs::is_regular_file(status)) {
    return refuse(error, "selected resource path is not a file");
  }
  // A shared source is stored once for the manager, not in the package's record, so resources
  // naming the same source all get this path through resource_path. Other paths belong to one
  // feature of one package.
  if (resource->shared_source.empty())
    selection[package_id].features[feature_id].resources[resource_id] = path.string();
  else
    shared_sources[resource->shared_source] = path;
  return true;
}

// Refuses while the version is in use or needed, then deletes the folder and last of all updates
// the catalog. The selection record is left in place; if the last version goes,
// inactive_selections lists the package.
bool ModPackageManager::remove_version(const std::string& package_id, const std::string& version,
                                       std::string* error) {
  std::vector<ModImplicitFeature> implicit;
  const ModSelectionMap effective = validate_selection(&implicit, nullptr, nullptr);
  const ModSelection kDefault;
  const auto record_of = [&](const std::string& id) -> const ModSelection& {
    const auto found = effective.find(id);
    return found == effective.end() ? kDefault : found->second;
  };
  const ModPackage* selected = mods_catalog_pick_version(catalog, package_id, record_of(package_id));
  // An installed version other than the selected one is not in use itself and passes this test
  // even while the package is active.
  if (selected && selected->version == version && any_feature_on(*selected, record_of(package_id))) {
    // Looks for a requirement first, so that the message can name the feature that needs this
    // package instead of merely calling it active.
    for (const ModImplicitFeature& entry : implicit)
      if (entry.required_package == package_id)
        return refuse(error, "cannot remove a version required by " + entry.requiring_package + "/" +
                                 entry.requiring_feature);
    return refuse(error, "cannot remove an active package version");
  }
  for (const auto& [id, versions] : catalog) {
    if (id == package_id) continue;
    const ModPackage* other = mods_catalog_pick_version(catalog, id, record_of(id));
    if (!other || !any_feature_on(*other, record_of(id))) continue;
    // Looks at the version being removed alone: if an active package's dependency accepts 1.2,
    // then 1.2 stays, even when 1.3 is installed and would do as well.
    for (const ModDependency& dependency : other->dependencies)
      if (dependency.id == package_id && mods_version_satisfies(version, dependency.version))
        return refuse(error, "cannot remove a version required by " + id);
  }
  const auto found = catalog.find(package_id);
  if (found == catalog.end()) return refuse(error, "package version is not installed");
  const auto entry = found->second.find(version);
  if (entry == found->second.end()) return refuse(error, "package version is not installed");
  if (entry->second.origin == 0) return refuse(error, "cannot remove a bundled package; it ships with the game");
  // Only a folder of the installed catalog may be deleted.
  if (!lies_inside(entry->second.directory, installed_dir()))
    return refuse(error, "cannot remove package version: package folder lies outside " + installed_dir().string());
  std::error_code code;
  fs::remove_all(entry->second.directory, code);
  // A failed deletion keeps the catalog entry, though some files may already be gone. A folder
  // that no longer exists is not an error, so its entry can still be removed.
  if (code) return refuse(error, "cannot remove package version: " + code.message());
  found->second.erase(entry);
  // Drops the package id along with its last version, so no empty version list stays behind.
  if (found->second.empty()) catalog.erase(found);
  return true;
}

}  // namespace VarnlodeV4
