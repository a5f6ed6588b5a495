// The manager's construction, reset and catalog folders; small helpers.
#include "modpkg/modpkg_internal.h"

namespace VarnlodeV4 {

ModPackageManager::ModPackageManager(std::filesystem::path root_path) : root(std::move(root_path)) {}

// Drops the in-memory state along with the old root, so no entry read from there outlives the
// switch.
void ModPackageManager::reset(std::filesystem::path root_path) {
  root = std::move(root_path);
  catalog.clear();
  selection.clear();
  shared_sources.clear();
}

std::filesystem::path ModPackageManager::installed_dir() const { return root / "installed"; }
std::filesystem::path ModPackageManager::bundled_dir() const { return root / "bundled"; }

const ModFeatureSelection* mods_feature_choice(const std::vector<ModFeature>& features,
                                               const ModSelection& selection, const std::string& feature_id) {
  const ModFeature* feature = mods_find_feature(features, feature_id);
  // Null covers three cases: an unknown feature, a legacy one, and one without a recorded choice.
  // Otherwise the result points into selection and lives only as long as that entry.
  if (!feature || feature->legacy) return nullptr;
  const auto found = selection.features.find(feature_id);
  return found == selection.features.end() ? nullptr : &found->second;
}

}  // namespace VarnlodeV4
