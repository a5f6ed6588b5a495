// Constraints under a selection record: evaluation, propagation inside one
// package and the final test.
#include "modpkg/modpkg_internal.h"
#include "modpkg/selection_internal.h"

namespace VarnlodeV4 {

// Judges one constraint against the selection as it stands, changing nothing. A constraint whose
// owner is unknown or off holds, so only active features can fail. The reason goes to error when
// the caller passes one.
bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* error) {
  const ModFeature* owner = mods_find_feature(package.features, constraint.feature);
  if (!owner || !mods_feature_effectively_on(*owner, selection)) return true;
  if (constraint.kind == kModConstraintRequiresFeature) {
    const ModFeature* required = mods_find_feature(package.features, constraint.requires_feature);
    // Messages show the feature's name, or its id when it has no name or does not exist in the
    // package.
    const std::string feature_label =
        required && !required->name.empty() ? required->name : constraint.requires_feature;
    if (required && mods_feature_effectively_on(*required, selection)) {
      if (constraint.requires_option.empty()) return true;
      // With a required option, the feature being on is not enough: the option's value must equal
      // the required text exactly.
      if (mods_option_value(package, selection, constraint.requires_feature, constraint.requires_option) ==
          constraint.requires_value)
        return true;
      const ModOption* option =
          mods_find_option(package.options, constraint.requires_feature, constraint.requires_option);
      const std::string option_label = option && !option->label.empty() ? option->label : constraint.requires_option;
      if (error) *error = "requires " + feature_label + " " + option_label + " = " + constraint.requires_value;
      return false;
    }
    if (error) *error = "requires " + feature_label + " to be enabled";
    return false;
  }
  if (constraint.kind == kModConstraintOrderedInteger) {
    const auto values = [&](const std::string& id) {
      return mods_option_value(package, selection, constraint.feature, id);
    };
    return mods_ordered_integer_holds(package, constraint, values, error);
  }
  // An unknown kind fails for an active owner, so it cannot pass unnoticed.
  if (error) *error = "unsupported constraint kind";
  return false;
}

// Switches on whatever feature_id requires, directly or through other features, and sets the
// option values asked for. The feature itself is left to the caller. On failure the choices
// already written stay in selection.
bool mods_enable_required_features(const ModPackage& package, ModSelection& selection, const std::string& feature_id,
                                   std::set<std::string>& visited, std::string* error) {
  // The set holds the current chain only, as each id is erased on the way out. If A requires B and
  // C and both require D, D is handled twice, and the option value written last stays.
  if (!visited.insert(feature_id).second) return true;  // already on this chain: a cycle ends here
  for (const ModConstraint& constraint : package.constraints) {
    if (constraint.kind != kModConstraintRequiresFeature || constraint.feature != feature_id) continue;
    const ModFeature* target = mods_find_feature(package.features, constraint.requires_feature);
    if (!target || target->legacy) {
      if (error) *error = feature_id + ": has an invalid feature requirement";
      visited.erase(feature_id);
      return false;
    }
    ModFeatureSelection& choice = selection.features[target->id];
    choice.enabled = 1;
    choice.explicit_choice = 1;
    if (!constraint.requires_option.empty()) choice.values[constraint.requires_option] = constraint.requires_value;
    if (!mods_enable_required_features(package, selection, target->id, visited, error)) {
      visited.erase(feature_id);
      return false;
    }
  }
  visited.erase(feature_id);
  return true;
}

// Repeats until a pass changes nothing, because switching one feature off can break another
// already passed. Let A require B and B require C, with C off and the constraints in that order:
// pass one turns B off, pass two turns A off, pass three finds nothing. Features are only switched
// off here, which lets the loop end.
void mods_disable_unsatisfied_features(const ModPackage& package, ModSelection& selection) {
  bool changed = true;
  while (changed) {
    changed = false;
    for (const ModConstraint& constraint : package.constraints) {
      // Other kinds, such as ordered integers, switch nothing off; mods_check_constraints reports
      // them.
      if (constraint.kind != kModConstraintRequiresFeature) continue;
      const ModFeature* owner = mods_find_feature(package.features, constraint.feature);
      // A legacy owner is left on even if its requirement fails.
      if (!owner || owner->legacy || !mods_feature_effectively_on(*owner, selection)) continue;
      if (runtime_constraint_satisfied(package, selection, constraint)) continue;
      ModFeatureSelection& choice = selection.features[owner->id];
      choice.enabled = 0;
      choice.explicit_choice = 1;
      changed = true;
    }
  }
}

// Stops at the first failure in the package's order and reports its owner and reason; when all
// hold, both outputs are left untouched.
bool mods_check_constraints(const ModPackage& package, const ModSelection& selection, std::string* feature,
                            std::string* message) {
  for (const ModConstraint& constraint : package.constraints) {
    std::string reason;
    if (runtime_constraint_satisfied(package, selection, constraint, &reason)) continue;
    if (feature) *feature = constraint.feature;
    if (message) *message = reason;
    return false;
  }
  return true;
}

}  // namespace VarnlodeV4
