// Resolution of the catalog and the selection into a ModPlan for one game,
// executable and disc.
#include <algorithm>

#include "modpkg/modpkg_internal.h"
#include "modpkg/plan_internal.h"

namespace VarnlodeV4 {

namespace {

// Builds a ModPlan in stages that share one Resolution: the effective selection, the active
// packages, and the plan being filled. Packages are first chosen and checked, then their writes,
// overlays, plugins, resources and derived discs are gathered, and the whole is checked again.
// Problems are collected as plan messages rather than stopping a stage at once. The result is all
// or nothing: if messages exist at either of the two checkpoints in resolve, the plan's changes
// are emptied and the messages are returned.
struct Resolution {
  const ModPackageManager& manager;
  ModSelectionMap effective;
  ModActivePackages active;
  ModPlan plan;
  // record_of returns a reference, so the fallback record has to live as long as the Resolution.
  const ModSelection kDefault{};

  const ModSelection& record_of(const std::string& id) const {
    const auto found = effective.find(id);
    return found == effective.end() ? kDefault : found->second;
  }

  bool feature_on(const ModPackage& package, const std::string& feature_id) const {
    const ModFeature* feature = mods_find_feature(package.features, feature_id);
    return feature && mods_feature_effectively_on(*feature, record_of(package.id));
  }
};

// One target must match on all three parts; parts of different targets are not combined. A target
// with game "*", an empty executable hash and a disc hash fits any game on that disc. A package
// with no targets matches nothing.
bool targets_match(const ModPackage& package, const std::string& game_id, const std::string& exe_sha256,
                   const std::string& disc_sha256) {
  for (const ModTarget& target : package.targets) {
    const bool game = target.game_id == "*" || target.game_id == game_id;
    const bool exe = target.exe_sha256.empty() || target.exe_sha256 == exe_sha256;
    const bool disc = target.disc_sha256.empty() || target.disc_sha256 == disc_sha256;
    if (game && exe && disc) return true;
  }
  return false;
}

// Fills r.active with packages that have a usable version, at least one feature on, and a matching
// target. It reads r.effective, so features switched on by requirements count too.
void choose_active_packages(Resolution& r, const std::string& game_id, const std::string& exe_sha256,
                            const std::string& disc_sha256) {
  for (const auto& [id, versions] : r.manager.catalog) {
    const ModPackage* package = mods_catalog_pick_version(r.manager.catalog, id, r.record_of(id));
    if (!package) {
      // A package without a selection record is passed over quietly; one with a record asked for
      // something that cannot be supplied, and its message ends up emptying the plan.
      if (r.effective.count(id)) r.plan.messages.push_back("selected package/version is not installed: " + id);
      continue;
    }
    const bool any_on = std::any_of(package->features.begin(), package->features.end(),
                                    [&](const ModFeature& f) { return mods_feature_effectively_on(f, r.record_of(id)); });
    if (!any_on) continue;
    // An enabled package made for another game is an error, not a skip: its message stops the
    // whole plan.
    if (targets_match(*package, game_id, exe_sha256, disc_sha256))
      r.active[id] = package;
    else
      r.plan.messages.push_back("package does not target this game/image: " + id);
  }
}

// Runs after r.active is complete, because a dependency or conflict may name a package that comes
// later in the map.
void check_packages(Resolution& r) {
  for (const auto& [id, package] : r.active) {
    const ModSelection& record = r.record_of(id);
    for (const ModDependency& dependency : package->dependencies) {
      const auto other = r.active.find(dependency.id);
      if (other == r.active.end())
        r.plan.messages.push_back(id + " requires enabled package " + dependency.id);
      else if (!mods_version_satisfies(other->second->version, dependency.version))
        r.plan.messages.push_back(id + " requires " + dependency.id + " " + dependency.version);
    }
    for (const std::string& conflict : package->conflicts)
      if (r.active.count(conflict)) r.plan.messages.push_back(id + " conflicts with " + conflict);
    std::string feature;
    std::string message;
    // Checked again here although the feature editors check too, because select_version can switch
    // to another version without testing the stored record against its constraints.
    if (!mods_check_constraints(*package, record, &feature, &message))
      r.plan.messages.push_back(id + "/" + feature + ": " + message);
    if (r.effective.count(id)) {
      for (const ModOption& option : package->options) {
        const ModFeature* owner = mods_find_feature(package->features, option.feature);
        if (!owner || !mods_feature_effectively_on(*owner, record)) continue;
        const std::map<std::string, std::string>* values = nullptr;
        // Legacy packages keep option values directly on the record, others under the owning
        // feature.
        if (owner->legacy) {
          values = &record.values;
        } else {
          const auto choice = record.features.find(option.feature);
          if (choice != record.features.end()) values = &choice->second.values;
        }
        if (!values) continue;
        const auto stored = values->find(option.id);
        // Just stored values are tested; an option without one uses its default. A stored value
        // can be stale when it was accepted under a different version of the package.
        if (stored != values->end() && !option.accepts(stored->second))
          r.plan.messages.push_back(id + "/" + option.feature + ": invalid value for " + option.id);
      }
    }
    if (package->resolver.rfind("builtin:", 0) == 0) {
      // Drops the 8 characters of "builtin:", so "builtin:abc" is looked up as "abc".
      const std::string resolver = package->resolver.substr(8);
      if (!mods_find_builtin_resolver(resolver))
        r.plan.messages.push_back(id + ": built-in resolver is unavailable: " + resolver);
    }
  }
}

// Picks the overlays whose feature is on and whose conditions hold, sorts them, then loads each
// payload into the plan. A payload that cannot be read or no longer matches adds a message and is
// left out.
void gather_overlays(Resolution& r, const ModPackage& package, const ModSelection& record) {
  std::vector<const ModOverlay*> selected;
  for (const ModOverlay& overlay : package.overlays) {
    if (!r.feature_on(package, overlay.feature)) continue;
    if (!mods_conditions_match(package, record, overlay.feature, overlay.conditions)) continue;
    if (overlay.has_when_feature) {
      const auto other = r.active.find(overlay.when_feature_package);
      // An inactive package counts as having the feature off. So an overlay with
      // when_feature_enabled 0 is kept when the other package is absent, and one with 1 is
      // dropped.
      const bool on = other != r.active.end() && r.feature_on(*other->second, overlay.when_feature_feature);
      if (on != (overlay.when_feature_enabled != 0)) continue;
    }
    selected.push_back(&overlay);
  }
  // The stable sort keeps the package's own listing order for equal values: orders 2, 1, 1 become
  // second, third, first.
  std::stable_sort(selected.begin(), selected.end(),
                   [](const ModOverlay* a, const ModOverlay* b) { return a->order < b->order; });
  for (const ModOverlay* overlay : selected) {
    const std::string owner = package.id + "/" + overlay->feature + ": ";
    ModBytes data;
    std::string error;
    if (!mods_read_whole_file(overlay->path, &data, &error)) {
      r.plan.messages.push_back(owner + error);
      continue;
    }
    std::string digest = mods_sha256_hex(data);
    // The file is read anew at each resolve, so its size and hash are compared with the values
    // recorded for the overlay before the bytes enter the plan.
    if (data.size() != overlay->payload_size || digest != overlay->sha256) {
      r.plan.messages.push_back(owner + "overlay payload changed after installation");
      continue;
    }
    r.plan.overlays.push_back({overlay->target, static_cast<uint64_t>(overlay->offset), std::move(data),
                               std::move(digest), overlay->expected_sha256, package.id, overlay->feature});
  }
}

// Same selection and ordering as gather_overlays, but the plan receives bindings by plugin id. An
// id that is not registered adds a message, which later empties the plan.
void gather_plugins(Resolution& r, const ModPackage& package, const ModSelection& record) {
  std::vector<const ModPlugin*> selected;
  for (const ModPlugin& plugin : package.plugins)
    if (r.feature_on(package, plugin.feature) && mods_conditions_match(package, record, plugin.feature, plugin.conditions))
      selected.push_back(&plugin);
  std::stable_sort(selected.begin(), selected.end(),
                   [](const ModPlugin* a, const ModPlugin* b) { return a->order < b->order; });
  for (const ModPlugin* plugin : selected) {
    if (mods_plugin_registered(plugin->id))
      r.plan.plugin_bindings.push_back(
          {plugin->id, package.id, plugin->feature, plugin->local_view, plugin->input, plugin->host_output});
    else
      r.plan.messages.push_back(package.id + "/" + plugin->feature + ": trusted plugin is unavailable: " + plugin->id);
  }
}

void gather_resources(Resolution& r, const ModPackage& package, const ModSelection& record, bool omit_prepared) {
  // Skips the resources of a package with prepare entries altogether, so a missing or mismatched
  // one adds no message when the caller asked to omit them.
  if (omit_prepared && !package.prepare.empty()) return;
  for (const ModResource& resource : package.resources) {
    if (resource.input_only || !r.feature_on(package, resource.feature)) continue;
    const std::string owner = package.id + "/" + resource.feature + ": ";
    const std::filesystem::path path = mods_resource_path(package, record, resource.feature, resource.id);
    if (path.empty()) {
      // An optional resource without a path is left out silently, while a required one blocks the
      // plan.
      if (resource.required) r.plan.messages.push_back(owner + "required resource not selected: " + resource.id);
      continue;
    }
    // The data field starts as null and stays so for a resource that lists no sha256; otherwise
    // mod_verify_donor_media receives its address along with the expected size and hash.
    ModPlanResource entry{package.id, resource.feature, resource.id, path, resource.format, resource.sha256, nullptr};
    if (!resource.sha256.empty()) {
      std::string error;
      if (!mod_verify_donor_media(path, resource.format, resource.size, resource.sha256, &entry.data, &error)) {
        r.plan.messages.push_back(owner + resource.id + ": " + error);
        continue;
      }
    }
    r.plan.resources.push_back(std::move(entry));
  }
}

// Visits plan.packages in their stored order, which is therefore the order in which writes,
// overlays, plugins and resources are added.
void gather_contributions(Resolution& r, bool omit_prepared) {
  const ModResolveContext context{r.active, r.effective};
  for (const ModPackage* package : r.plan.packages) {
    const ModSelection& record = r.record_of(package->id);
    if (package->resolver == "declarative") {
      const bool legacy = !package->features.empty() && package->features[0].legacy;
      if (legacy && record.enabled) {
        // Conditions of a derived disc are evaluated under the feature id "legacy", so their
        // option values come from record.values.
        for (const ModDiscDerivation& derived : package->derived_discs)
          if (mods_conditions_match(*package, record, "legacy", derived.conditions))
            r.plan.derived_discs.push_back({derived.kind, derived.path, derived.patch_sha256,
                                            static_cast<uint64_t>(derived.output_size), derived.output_sha256,
                                            package->id});
      }
      mods_encode_patches(*package, record, r.plan);
    } else if (const ModBuiltinResolver* resolver = mods_find_builtin_resolver(package->resolver.substr(8))) {
      // A resolver may fail without giving a reason. The generic message is added when no message
      // exists at all, so a failure cannot pass the check at the end of resolve.
      if (!(*resolver)(*package, record, context, r.plan.writes, r.plan.messages) && r.plan.messages.empty())
        r.plan.messages.push_back(package->id + ": built-in resolver failed");
    }
    gather_overlays(r, *package, record);
    gather_plugins(r, *package, record);
    gather_resources(r, *package, record, omit_prepared);
  }
  // Counts derivations, not packages: two that match in package a are refused as "a, a".
  if (r.plan.derived_discs.size() > 1) {
    std::string ids;
    for (const ModDerivedDisc& derived : r.plan.derived_discs) ids += (ids.empty() ? "" : ", ") + derived.package_id;
    r.plan.messages.push_back("more than one derived-disc provider is active: " + ids);
  }
}

// Clears what would change the game but keeps messages, issues and implicit features, so the
// caller can still show why the plan failed.
void empty_changes(ModPlan& plan) {
  plan.packages.clear();
  plan.writes.clear();
  plan.overlays.clear();
  plan.derived_discs.clear();
  plan.plugin_bindings.clear();
  plan.resources.clear();
}

}  // namespace

// Runs the stages in a fixed order, each relying on the one before. Active becomes 1 on the last
// step alone, after both message checks have passed.
ModPlan ModPackageManager::resolve(const std::string& game_id, const std::string& exe_sha256,
                                   const std::string& disc_sha256, bool omit_prepared_resources) const {
  Resolution r{*this, {}, {}, {}};
  r.effective = validate_selection(&r.plan.implicit_features, &r.plan.issues, &r.plan.messages);
  choose_active_packages(r, game_id, exe_sha256, disc_sha256);
  check_packages(r);
  // gather_contributions iterates plan.packages, so this walk has to come before it.
  mods_dependency_walk(r.active, r.plan);
  // Stopping here avoids reading and hashing payload files for a plan that is already refused.
  if (!r.plan.messages.empty()) {
    empty_changes(r.plan);
    // The plan is a member of r, so a plain return would copy it with its payload bytes; the move
    // avoids that.
    return std::move(r.plan);
  }
  gather_contributions(r, omit_prepared_resources);
  // These three checks run once all packages have contributed, so they see the complete plan.
  mods_check_plugin_bindings(r.plan);
  mods_check_writes(r.plan);
  mods_check_overlays(r.plan);
  if (!r.plan.messages.empty()) {
    empty_changes(r.plan);
    return std::move(r.plan);
  }
  // Keeps the selection with requirements applied; effective_option_value reads option values from
  // it later.
  r.plan.selection = r.effective;
  const std::string description = mods_plan_description(r.plan, disc_sha256);
  // The name is a hash of the description, so equal descriptions give equal plan names.
  r.plan.name = mods_sha256_hex(ModBytes(description.begin(), description.end()));
  r.plan.active = 1;
  return std::move(r.plan);
}

}  // namespace VarnlodeV4
