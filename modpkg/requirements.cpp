// Requirement resolution across packages: the effective selection.
#include <array>

#include "modpkg/modpkg_internal.h"

namespace VarnlodeV4 {

// Extends a copy of the stored selection until the cross-package requirements of switched-on
// features are met or reported. validate_selection walks the catalog in repeated passes, because
// switching on one feature can bring further requirements into play. What cannot be met goes out
// through mods_report_requirement as a message and an issue, each list being optional. The stored
// selection itself is not changed; callers use the returned map. feature_enabled_by_requirement
// reruns the same pass to tell whether a feature is on merely because another package needs it.
void mods_report_requirement(std::vector<std::string>* messages, std::vector<ModIssue>* issues,
                             const std::string& requiring_package, const ModRequirement& requirement,
                             const std::string& reason) {
  const std::string message = requiring_package + "/" + requirement.feature + " requires " + requirement.package + "/" +
                              requirement.requires_feature + ", but " + reason;
  if (messages) messages->push_back(message);
  if (issues)
    issues->push_back({message, "requirement:" + requirement.package + "/" + requirement.requires_feature,
                       requiring_package, requirement.feature, requirement.package, requirement.requires_feature});
}

ModSelectionMap ModPackageManager::validate_selection(std::vector<ModImplicitFeature>* implicit_features,
                                                      std::vector<ModIssue>* issues,
                                                      std::vector<std::string>* messages) const {
  // Work happens on this copy, so the user's own choices stay apart from what requirements add to
  // them.
  ModSelectionMap result = selection;
  // Holds the requirements already handled, keyed by requiring package and feature plus required
  // package and feature. It keeps a failure from being reported again on each pass, and it bounds
  // the loop, since a pass sets changed only after adding a new key.
  std::set<std::array<std::string, 4>> processed;
  const ModSelection kDefault;
  const auto record_of = [&](const std::string& id) -> const ModSelection& {
    const auto found = result.find(id);
    return found == result.end() ? kDefault : found->second;
  };
  bool changed = true;
  // Example: b is on and requires a/x, and a/x requires c/y. If a is visited before b, pass one
  // switches on a/x, pass two reaches c/y, and pass three finds nothing new and ends the loop.
  while (changed) {
    changed = false;
    for (const auto& [id, versions] : catalog) {
      const ModPackage* package = mods_catalog_pick_version(catalog, id, record_of(id));
      if (!package) continue;
      for (const ModRequirement& requirement : package->requirements) {
        // Looked up again for each requirement, because the assignment to result below may have
        // replaced this very package's record.
        const ModSelection& own = record_of(id);
        const ModFeature* owner = mods_find_feature(package->features, requirement.feature);
        if (!owner || !mods_feature_effectively_on(*owner, own)) continue;
        if (!mods_conditions_match(*package, own, requirement.feature, requirement.conditions)) continue;
        // The key is added after the owner and condition checks, so a requirement that does not
        // apply yet stays open for a later pass.
        if (!processed.insert({id, requirement.feature, requirement.package, requirement.requires_feature}).second)
          continue;
        const auto report = [&](const std::string& reason) {
          mods_report_requirement(messages, issues, id, requirement, reason);
        };
        const auto required_versions = catalog.find(requirement.package);
        if (required_versions == catalog.end() || required_versions->second.empty()) {
          report("package " + requirement.package + " is not in this build's mod catalog");
          continue;
        }
        const ModSelection& other_record = record_of(requirement.package);
        const ModPackage* other = mods_catalog_pick_version(catalog, requirement.package, other_record);
        if (!other) {
          report("the selected version of " + requirement.package + " is not installed");
          continue;
        }
        if (!mods_version_satisfies(other->version, requirement.version)) {
          report(requirement.package + " " + other->version + " does not satisfy " + requirement.version);
          continue;
        }
        const ModFeature* wanted = mods_find_feature(other->features, requirement.requires_feature);
        if (!wanted || wanted->legacy) {
          report(requirement.package + " " + other->version + " has no feature " + requirement.requires_feature);
          continue;
        }
        if (mods_feature_effectively_on(*wanted, other_record)) continue;
        // Changes go to a copy, so when mods_enable_required_features fails the record in result
        // stays as it was.
        ModSelection candidate = other_record;
        ModFeatureSelection& choice = candidate.features[wanted->id];
        choice.enabled = 1;
        // Without this flag mods_feature_effectively_on would ignore enabled and fall back to the
        // feature's default.
        choice.explicit_choice = 1;
        std::set<std::string> visited;
        std::string error;
        if (!mods_enable_required_features(*other, candidate, wanted->id, visited, &error)) {
          report(error);
          continue;
        }
        result[requirement.package] = std::move(candidate);
        changed = true;
        if (implicit_features)
          implicit_features->push_back({requirement.package, requirement.requires_feature, id, requirement.feature});
      }
    }
  }
  return result;
}

bool ModPackageManager::feature_enabled_by_requirement(const std::string& package_id,
                                                       const std::string& feature_id) const {
  // A feature that is on in the stored selection does not owe its state to a requirement, so the
  // pass is skipped.
  if (feature_enabled(package_id, feature_id)) return false;
  std::vector<ModImplicitFeature> implicit;
  validate_selection(&implicit, nullptr, nullptr);
  for (const ModImplicitFeature& entry : implicit)
    if (entry.required_package == package_id && entry.required_feature == feature_id) return true;
  return false;
}

}  // namespace VarnlodeV4
