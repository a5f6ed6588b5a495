// Media preparation: trusted preparers turn the player's donor media into the
// files a package needs, committed only when every preparer succeeded.
#include <stdexcept>

#include "diag/launch_timings.h"
#include "modpkg/modpkg_internal.h"

namespace fs = std::filesystem;

namespace VarnlodeV4 {

namespace {

// Thrown only within prepare_media. Its handler catches std::exception, so library exceptions such
// as std::bad_alloc end up as the same error text and false result.
struct PreparationError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A package with no targets matches no game; it needs an explicit "*" entry to match all of them.
bool targets_game(const ModPackage& package, const std::string& game_id) {
  for (const ModTarget& target : package.targets)
    if (target.game_id == "*" || target.game_id == game_id) return true;
  return false;
}

}  // namespace

// Results are collected in a copy of the selection, which replaces the member only after the whole
// catalog has been walked. A throw at any package therefore leaves selection as it was.
bool ModPackageManager::prepare_media(const std::string& game_id, const fs::path& disc_image, const fs::path& imports,
                                      std::string* error, bool use_alternate) {
  LaunchTimingScope timing(LaunchStage::prepare_resources);
  try {
    // The validated map only decides which features are on. Outputs go into a copy of the raw
    // selection, so changes made by validation are not stored as the player's choices.
    const ModSelectionMap effective = validate_selection();
    ModSelectionMap working = selection;
    // Stands in for packages without a record. It is declared outside the loop because record
    // binds to it by reference.
    const ModSelection kDefault;
    for (const auto& [id, versions] : catalog) {
      const ModPackage* package = selected_package(id);
      if (!package || package->prepare.empty() || !targets_game(*package, game_id)) continue;
      const auto found = effective.find(id);
      const ModSelection& record = found == effective.end() ? kDefault : found->second;
      for (const ModFeature& feature : package->features) {
        if (!mods_feature_effectively_on(feature, record)) continue;
        // Looked up only once a feature is on, so a package with everything off needs no installed
        // preparer.
        const ModMediaPreparer* preparer = mods_find_media_preparer(package->prepare);
        if (!preparer) throw PreparationError(package->name + ": media preparer is not installed");
        ModMediaRequest request{*package, feature.id, disc_image, imports, root.parent_path(), {}};
        for (const ModResource& resource : package->resources) {
          if (resource.feature != feature.id || !resource.input_only) continue;
          fs::path path = resource_path(id, feature.id, resource.id);
          // An optional input without a path still gets a map entry, holding an empty path.
          if (path.empty() && resource.required) throw PreparationError(package->name + ": select " + resource.label);
          request.inputs[resource.id] = std::move(path);
        }
        const ModMediaCallable& callable = use_alternate ? preparer->alternate : preparer->primary;
        ModMediaOutputs outputs;
        std::string reason;
        LaunchTimingScope provider_timing(LaunchStage::media_provider);
        provider_timing.set_labels(id.c_str(), feature.id.c_str());
        // Calling an empty std::function would throw bad_function_call, so it is tested first;
        // reason then stays empty.
        const bool prepared = callable && callable(request, outputs, reason);
        provider_timing.set_ok(prepared);
        shell_launch_timing_end(provider_timing);
        if (!prepared) throw PreparationError(package->name + ": " + reason);
        for (const auto& [resource_id, path] : outputs) {
          const ModResource* resource = mods_find_resource(package->resources, feature.id, resource_id);
          if (!resource || resource->input_only || resource->sha256.empty())
            throw PreparationError("preparer returned an undeclared or unverified output");
          // Paths are narrow UTF-8 texts on this platform: no conversion can fail.
          working[id].features[feature.id].resources[resource_id] = path.string();
        }
        // The loop above checks only what was returned. This one finds required outputs that were
        // left out.
        for (const ModResource& resource : package->resources)
          if (resource.feature == feature.id && !resource.input_only && resource.required && !outputs.count(resource.id))
            throw PreparationError(package->name + ": preparer omitted " + resource.label);
      }
    }
    // The commit point: nothing after it may throw, or a failure would be reported with the
    // selection already changed.
    selection = std::move(working);
    timing.set_ok(true);
    return true;
  } catch (const std::exception& failure) {
    if (error) *error = failure.what();
    return false;
  }
}

}  // namespace VarnlodeV4
