// Consistency of everything a plan gathered: one owner per plugin, writes
// whose guards and changes agree, overlays that agree with both.
#include <algorithm>

#include "modpkg/plan_internal.h"

namespace VarnlodeV4 {

// Reduces the plan's plugin bindings, writes and overlays to sets without contradictions, where
// the earlier entry wins. Each check moves the entries that pass into an accepted list, which then
// replaces the plan's list, so the order survives. A refused entry goes through record_conflict,
// which names both owners and the byte or plugin in dispute; exact repeats vanish silently.
// Overlays are compared with plan.writes, so mods_check_writes has to run before
// mods_check_overlays.
std::string mods_byte_identifier(uint32_t target, uint64_t address) {
  return mods_target_name(target) + ":0x" + mods_hex_number(address) + "-0x" + mods_hex_number(address + 1);
}

namespace {

// The conflict text brings its own spaces, giving for example "b/x collides at
// disc_user:0x930-0x931 with a/y". The same message goes to plan.issues, with its parts split out,
// and to plan.messages.
void record_conflict(ModPlan& plan, const std::string& refused_package, const std::string& refused_feature,
                     const std::string& conflict, const std::string& identifier, const std::string& kept_package,
                     const std::string& kept_feature) {
  const std::string message = refused_package + "/" + refused_feature + conflict + identifier + " with " + kept_package +
                              "/" + kept_feature;
  plan.issues.push_back({message, identifier, refused_package, refused_feature, kept_package, kept_feature});
  plan.messages.push_back(message);
}

// One stretch of new bytes of a write.
struct ChangedRange {
  uint64_t begin;
  // Points into the write it came from, so that write must neither move nor change while the range
  // is in use.
  const ModBytes* bytes;
  uint64_t end() const { return begin + bytes->size(); }
};

// A plain write counts as one range over its whole replacement, including bytes that equal the
// guard. A sparse write claims only its pieces.
std::vector<ChangedRange> changed_ranges(const ModWrite& write) {
  std::vector<ChangedRange> ranges;
  if (write.pieces.empty()) {
    ranges.push_back({write.address, &write.replacement});
  } else {
    for (const ModWritePiece& piece : write.pieces) ranges.push_back({write.address + piece.offset, &piece.bytes});
  }
  return ranges;
}

// A write needs a guard, and then either a replacement of the guard's length or pieces without a
// replacement. The comparisons below index the guard by changed address and rely on this.
bool well_formed(const ModWrite& write) {
  if (write.expected.empty()) return false;
  if (write.pieces.empty()) return write.replacement.size() == write.expected.size();
  if (!write.replacement.empty()) return false;
  uint64_t previous_end = 0;
  for (const ModWritePiece& piece : write.pieces) {
    // Pieces must be non-empty, ascending and free of overlap. After a piece at offset 2 with 2
    // bytes, offset 4 is accepted and offset 3 is refused.
    if (piece.bytes.empty() || piece.offset < previous_end) return false;
    previous_end = piece.offset + piece.bytes.size();
    if (previous_end > write.expected.size()) return false;
  }
  return true;
}

// Target and owner are not compared. The caller has already matched the target, and equal writes
// of two features collapse into the first one.
bool same_write(const ModWrite& a, const ModWrite& b) {
  if (a.address != b.address || a.expected != b.expected || a.replacement != b.replacement) return false;
  if (a.pieces.size() != b.pieces.size()) return false;
  for (size_t i = 0; i < a.pieces.size(); ++i)
    if (a.pieces[i].offset != b.pieces[i].offset || a.pieces[i].bytes != b.pieces[i].bytes) return false;
  return true;
}

// Whether W can stand beside the accepted write A; records the conflict when not.
bool write_agrees(ModPlan& plan, const ModWrite& w, const ModWrite& a) {
  // Only the overlap of both guards is compared: 0x100-0x108 and 0x104-0x10c share 0x104 to 0x107.
  // Disjoint guards give begin >= end and skip the loop.
  const uint64_t guard_begin = std::max(w.address, a.address);
  const uint64_t guard_end = std::min(w.address + w.expected.size(), a.address + a.expected.size());
  for (uint64_t x = guard_begin; x < guard_end; ++x) {
    if (w.expected[x - w.address] != a.expected[x - a.address]) {
      record_conflict(plan, w.package_id, w.feature_id, " has an incompatible guard at ", mods_byte_identifier(w.target, x),
                      a.package_id, a.feature_id);
      return false;
    }
  }
  // Two writes may change the same byte as long as both give it the same new value.
  for (const ChangedRange& ar : changed_ranges(a)) {
    for (const ChangedRange& wr : changed_ranges(w)) {
      const uint64_t begin = std::max(ar.begin, wr.begin);
      const uint64_t end = std::min(ar.end(), wr.end());
      for (uint64_t x = begin; x < end; ++x) {
        const bool expected_differs = w.expected[x - w.address] != a.expected[x - a.address];
        if (expected_differs || (*wr.bytes)[x - wr.begin] != (*ar.bytes)[x - ar.begin]) {
          record_conflict(plan, w.package_id, w.feature_id, " collides at ", mods_byte_identifier(w.target, x),
                          a.package_id, a.feature_id);
          return false;
        }
      }
    }
  }
  return true;
}

// Whether overlay O agrees with the accepted write W: no new byte differs from
// O's, and no guard byte that W leaves alone is changed by O.
bool overlay_agrees_with_write(ModPlan& plan, const ModPlanOverlay& o, const ModWrite& w) {
  const uint64_t o_end = o.offset + o.data.size();
  const std::vector<ChangedRange> ranges = changed_ranges(w);
  for (const ChangedRange& range : ranges) {
    const uint64_t begin = std::max(range.begin, o.offset);
    const uint64_t end = std::min(range.end(), o_end);
    for (uint64_t x = begin; x < end; ++x) {
      if ((*range.bytes)[x - range.begin] != o.data[x - o.offset]) {
        record_conflict(plan, o.package_id, o.feature_id, " collides at ", mods_byte_identifier(o.target, x),
                        w.package_id, w.feature_id);
        return false;
      }
    }
  }
  // Bytes that W changes were compared above; the rest of its guard must still hold the expected
  // values in O. If W guards 0x10-0x14 and changes only 0x11, O must carry the expected bytes at
  // 0x10, 0x12 and 0x13.
  const uint64_t begin = std::max(w.address, o.offset);
  const uint64_t end = std::min(w.address + w.expected.size(), o_end);
  for (uint64_t x = begin; x < end; ++x) {
    const bool changed = std::any_of(ranges.begin(), ranges.end(),
                                     [&](const ChangedRange& range) { return x >= range.begin && x < range.end(); });
    if (!changed && w.expected[x - w.address] != o.data[x - o.offset]) {
      record_conflict(plan, o.package_id, o.feature_id, " has an incompatible guard at ",
                      mods_byte_identifier(o.target, x), w.package_id, w.feature_id);
      return false;
    }
  }
  return true;
}

}  // namespace

// The first binding of a plugin id owns it. A repeat from the same package and feature is dropped
// quietly, and one from another owner is recorded as a conflict.
void mods_check_plugin_bindings(ModPlan& plan) {
  std::vector<ModPluginBinding> accepted;
  for (ModPluginBinding& binding : plan.plugin_bindings) {
    const auto owner = std::find_if(accepted.begin(), accepted.end(),
                                    [&](const ModPluginBinding& k) { return k.plugin_id == binding.plugin_id; });
    if (owner == accepted.end()) {
      // Moving out of the list being walked is fine because the accepted list replaces it at the
      // end.
      accepted.push_back(std::move(binding));
      continue;
    }
    if (owner->package_id == binding.package_id && owner->feature_id == binding.feature_id) continue;
    record_conflict(plan, binding.package_id, binding.feature_id, " collides at ", "plugin:" + binding.plugin_id,
                    owner->package_id, owner->feature_id);
  }
  plan.plugin_bindings = std::move(accepted);
}

void mods_check_writes(ModPlan& plan) {
  std::vector<ModWrite> accepted;
  for (ModWrite& write : plan.writes) {
    // Malformed writes leave before any comparison, since write_agrees indexes their guards and
    // bytes. They get a message but no issue.
    if (!well_formed(write)) {
      plan.messages.push_back(write.package_id + "/" + write.feature_id + ": resolver emitted invalid write");
      continue;
    }
    bool keep = true;
    for (const ModWrite& earlier : accepted) {
      if (earlier.target != write.target) continue;
      // same_write comes first so that a repeat ends here without a conflict being recorded.
      if (same_write(write, earlier) || !write_agrees(plan, write, earlier)) {
        keep = false;
        break;
      }
    }
    if (keep) accepted.push_back(std::move(write));
  }
  plan.writes = std::move(accepted);
}

void mods_check_overlays(ModPlan& plan) {
  std::vector<ModPlanOverlay> accepted;
  for (ModPlanOverlay& overlay : plan.overlays) {
    bool keep = true;
    // Writes take precedence: an overlay that contradicts one is dropped before it is compared
    // with other overlays.
    for (const ModWrite& write : plan.writes) {
      if (write.target == overlay.target && !overlay_agrees_with_write(plan, overlay, write)) {
        keep = false;
        break;
      }
    }
    for (size_t i = 0; keep && i < accepted.size(); ++i) {
      const ModPlanOverlay& earlier = accepted[i];
      if (earlier.target != overlay.target) continue;
      const uint64_t begin = std::max(earlier.offset, overlay.offset);
      const uint64_t end = std::min(earlier.offset + earlier.data.size(), overlay.offset + overlay.data.size());
      // Overlays that are disjoint or merely touch cannot disagree.
      if (begin >= end) continue;
      if (earlier.offset == overlay.offset && earlier.data == overlay.data &&
          earlier.expected_sha256 == overlay.expected_sha256) {
        keep = false;  // the same overlay twice
        break;
      }
      // Overlapping overlays whose shared bytes are equal are both kept.
      for (uint64_t x = begin; x < end; ++x) {
        if (earlier.data[x - earlier.offset] != overlay.data[x - overlay.offset]) {
          record_conflict(plan, overlay.package_id, overlay.feature_id, " collides at ",
                          mods_byte_identifier(overlay.target, x), earlier.package_id, earlier.feature_id);
          keep = false;
          // This leaves the byte loop only; the cleared keep then ends the loop over accepted
          // overlays.
          break;
        }
      }
    }
    if (keep) accepted.push_back(std::move(overlay));
  }
  plan.overlays = std::move(accepted);
}

}  // namespace VarnlodeV4
