// The plan description whose SHA-256 is the plan name.
#include <cinttypes>
#include <cstdio>

#include "modpkg/modpkg_internal.h"
#include "modpkg/plan_internal.h"

namespace VarnlodeV4 {

// Writes a plan out as lines of text: source disc, packages with their features and options,
// writes, overlays, derived discs, plugin bindings and resources. Entries appear in the order the
// plan holds them, so order counts as much as content. The plan name is a hash of this text, so
// changing a label, a separator or the number format renames existing plans. Numbers from
// mods_hex_number are lower-case hex without prefix or padding.
std::string mods_hex_number(uint64_t value) {
  // The longest value takes 16 digits and a terminator.
  char text[24];
  std::snprintf(text, sizeof text, "%" PRIx64, value);
  return text;
}

std::string mods_target_name(uint32_t target) {
  if (target == kModTargetMainExe) return "main_exe";
  if (target == kModTargetDiscRaw) return "disc_raw";
  // Every target other than the two above is named disc_user.
  return "disc_user";
}

std::string mods_plan_description(const ModPlan& plan, const std::string& disc_sha256) {
  std::string text = "source_disc=" + disc_sha256 + "\n";
  const ModSelection kDefault;
  for (const ModPackage* package : plan.packages) {
    const auto found = plan.selection.find(package->id);
    // A package without a selection record is described with a default-constructed selection.
    const ModSelection& record = found == plan.selection.end() ? kDefault : found->second;
    text += package->id + "@" + package->version + "\n";
    for (const ModFeature& feature : package->features) {
      text += "feature:" + feature.id + "=" + (mods_feature_effectively_on(feature, record) ? "enabled" : "disabled") + "\n";
      for (const ModOption& option : package->options) {
        // Options sit in one list per package, so this filter groups them under their feature.
        // They are listed for disabled features too.
        if (option.feature != feature.id) continue;
        text += "feature:" + feature.id + ":" + option.id + "=" +
                mods_option_value(*package, record, feature.id, option.id) + "\n";
      }
    }
  }
  for (const ModWrite& write : plan.writes) {
    const std::string owners = ":" + write.package_id + ":" + write.feature_id + "\n";
    // A plain write of 03 04 over 01 02 at 0x930 reads "disc_user@930:0102>0304:package:feature".
    if (write.pieces.empty()) {
      text += mods_target_name(write.target) + "@" + mods_hex_number(write.address) + ":" + mods_hex_lower(write.expected) +
              ">" + mods_hex_lower(write.replacement) + owners;
      continue;
    }
    text += "sparse_" + mods_target_name(write.target) + "@" + mods_hex_number(write.address) +
            ":guard=" + mods_hex_lower(write.expected) + ":owned=";
    // Each piece ends in a comma, the last one included, as in "owned=4=ff,".
    for (const ModWritePiece& piece : write.pieces) text += mods_hex_number(piece.offset) + "=" + mods_hex_lower(piece.bytes) + ",";
    text += owners;
  }
  for (const ModPlanOverlay& overlay : plan.overlays)
    text += std::string(overlay.target == kModTargetDiscRaw ? "disc_raw_overlay" : "disc_user_overlay") + "@" +
            mods_hex_number(overlay.offset) + ":" + overlay.sha256 + ":" + overlay.expected_sha256 + ":" +
            overlay.package_id + ":" + overlay.feature_id + "\n";
  for (const ModDerivedDisc& derived : plan.derived_discs)
    text += "derived_disc:" + derived.kind + ":" + derived.patch_sha256 + ":" + std::to_string(derived.output_size) + ":" +
            derived.output_sha256 + ":" + derived.package_id + "\n";
  for (const ModPluginBinding& binding : plan.plugin_bindings)
    text += "plugin:" + binding.plugin_id + ":" + binding.package_id + ":" + binding.feature_id + "\n";
  for (const ModPlanResource& resource : plan.resources) {
    text += "resource:" + resource.package_id + ":" + resource.feature_id + ":" + resource.resource_id + "=";
    // A resource held in memory is described by format, size and hash, any other by its path.
    if (resource.data)
      text += resource.format + ":" + std::to_string(resource.data->size()) + ":" + resource.sha256;
    else
      text += resource.path.string();
    text += "\n";
  }
  return text;
}

}  // namespace VarnlodeV4
