// The configuration site fingerprint: FNV-1a over the configured code sites,
// independent of the order and repetition of plain list entries.
#include <algorithm>
#include <string_view>
#include <tuple>
#include <vector>

#include "config/config.h"

namespace {

// The start value enters every fingerprint: each FNV-1a step is reversible modulo 2^32, so another
// start gives another result for the same configuration.
constexpr uint32_t kFingerprintStart = 0x8FA669A6u;
constexpr uint32_t kFnvPrime = 16777619u;

void mix_byte(uint32_t& hash, uint8_t byte) { hash = (hash ^ byte) * kFnvPrime; }

void mix_word(uint32_t& hash, uint32_t word) {
  // The low byte goes first whatever the host's byte order: 0x80012345 is mixed as 45, 23, 01, 80.
  for (int shift = 0; shift < 32; shift += 8) mix_byte(hash, static_cast<uint8_t>(word >> shift));
}

// The terminating zero keeps "ab"+"c" apart from "a"+"bc".
void mix_name(uint32_t& hash, std::string_view name) {
  for (char c : name) mix_byte(hash, static_cast<uint8_t>(c));
  mix_byte(hash, 0);
}

// The list is taken by value because config_fingerprint_mix_list sorts and shortens it in place;
// the configuration keeps its own order.
void mix_plain_list(uint32_t& hash, std::string_view name, std::vector<uint32_t> list) {
  config_fingerprint_mix_list(hash, name, list);
}

// An empty list leaves no trace here, whereas mix_plain_list would still mix the name and a zero
// count. Swapping one for the other changes the fingerprint of every configuration that leaves the
// list empty.
void mix_list_if_any(uint32_t& hash, std::string_view name, const std::vector<uint32_t>& list) {
  if (!list.empty()) mix_plain_list(hash, name, list);
}

// Records are sorted by key_of, then mixed field by field with fields_of.
template <typename Record, typename Key, typename Fields>
void mix_records(uint32_t& hash, std::string_view name, std::vector<Record> records, Key key_of,
                 Fields fields_of) {
  // Records with equal keys keep their configured order, which then counts in the hash. Unlike
  // plain lists, repeated records are not dropped.
  std::stable_sort(records.begin(), records.end(),
                   [&](const Record& a, const Record& b) { return key_of(a) < key_of(b); });
  mix_name(hash, name);
  // The count marks where the records end, so their words cannot be taken for the start of what
  // follows.
  mix_word(hash, static_cast<uint32_t>(records.size()));
  for (const Record& record : records) {
    for (uint32_t word : fields_of(record)) mix_word(hash, word);
  }
}

uint32_t clip_edge_width_word(const GameConfig& config) {
  // An explicit width wins, and zero means unset. Otherwise the first screen width as configured
  // is used, not the smallest: {0x180, 0x140} gives 384, and an empty list gives 320.
  if (config.clip_edge_width != 0) return config.clip_edge_width;
  return config.screen_w_imms.empty() ? 320u : config.screen_w_imms.front();
}

void mix_aspect_cone(uint32_t& hash, const AspectConeConfig& cone) {
  mix_records(
      hash, "aspect_cone", cone.sites,
      [](const AspectConeSiteConfig& s) { return std::make_tuple(s.address, s.expected); },
      [](const AspectConeSiteConfig& s) {
        // Signed fields are mixed as their value modulo 2^32, so a threshold of -1 becomes
        // 0xFFFFFFFF.
        return std::vector<uint32_t>{s.address,
                                     s.expected,
                                     static_cast<uint32_t>(s.cosine_threshold),
                                     static_cast<uint32_t>(s.object_reg),
                                     static_cast<uint32_t>(s.x_reg),
                                     static_cast<uint32_t>(s.z_reg),
                                     static_cast<uint32_t>(s.y_reg),
                                     s.queue_guard ? 1u : 0u};
      });
  // These words carry no names and are told apart by position alone, so their order is part of the
  // result. They are mixed even when there are no sites.
  for (uint32_t word : {cone.forward_addr, cone.object_type_offset, cone.object_reg, cone.x_reg, cone.z_reg,
                        cone.y_reg, cone.hysteresis_pixels, cone.queue_reserve}) {
    mix_word(hash, word);
  }
  // Whole arrays follow one another: three count addresses, then three capacities, then three type
  // masks.
  for (const auto* triple : {&cone.queue_count_addrs, &cone.queue_capacities, &cone.queue_type_masks}) {
    for (uint32_t word : *triple) mix_word(hash, word);
  }
}

}  // namespace

void config_fingerprint_mix_list(uint32_t& hash, std::string_view name, std::vector<uint32_t>& list) {
  // Sorting has to come first because std::unique drops only neighbouring repeats: {0x30, 0x10,
  // 0x30} becomes {0x10, 0x30} and is mixed with a count of 2.
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  mix_name(hash, name);
  mix_word(hash, static_cast<uint32_t>(list.size()));
  for (uint32_t value : list) mix_word(hash, value);
}

// Each mix builds on the hash so far, so the order of these calls and the spelling of the names
// belong to the result. Moving a call or renaming a string gives unchanged configurations a new
// value, and with it another overlay cache folder.
uint32_t config_site_fingerprint(const GameConfig& c) {
  uint32_t hash = kFingerprintStart;
  mix_plain_list(hash, "sprite_tag_funcs", c.sprite_tag_funcs);
  mix_plain_list(hash, "mod_function_entry_funcs", c.mod_function_entry_funcs);
  if (!c.masked_reject_sites.empty()) {
    // The mask drops the top three address bits, in the sort key as well as in the mixed word, so
    // 0x80012340 and 0xA0012340 both count as 0x00012340.
    mix_records(
        hash, "cull_masked_reject", c.masked_reject_sites,
        [](const MaskedRejectConfig& r) { return r.address & 0x1FFFFFFFu; },
        [](const MaskedRejectConfig& r) {
          return std::vector<uint32_t>{r.address & 0x1FFFFFFFu, r.expected, r.reject_mask};
        });
  }
  mix_list_if_any(hash, "mod_instruction_sites", c.mod_instruction_sites);
  mix_plain_list(hash, "cull_bias", c.bias_sites);
  mix_list_if_any(hash, "cull_bias_lower", c.bias_lower_sites);
  mix_plain_list(hash, "cull_range", c.range_sites);
  mix_plain_list(hash, "cull_a1", c.a1_sites);
  mix_plain_list(hash, "cull_screen_x", c.screen_x_sites);
  mix_plain_list(hash, "cull_slti", c.slti_sites);
  mix_plain_list(hash, "cull_slti_lower", c.slti_lower_sites);
  mix_plain_list(hash, "cull_bltz", c.bltz_sites);
  mix_plain_list(hash, "cull_negsub", c.negsub_sites);
  mix_plain_list(hash, "cull_vxrange", c.vxrange_sites);
  mix_plain_list(hash, "cull_depth", c.depth_sites);
  mix_plain_list(hash, "cull_plane_nx", c.plane_nx_sites);
  mix_plain_list(hash, "cull_xclip_load", c.xclip_load_sites);
  mix_plain_list(hash, "cull_nclip_keep", c.nclip_keep_sites);
  mix_plain_list(hash, "cull_nclip_exact", c.nclip_exact_sites);
  mix_plain_list(hash, "cull_branch_keep", c.branch_keep_sites);
  mix_plain_list(hash, "cull_w_imms", c.screen_w_imms);
  mix_plain_list(hash, "cull_h_imms", c.screen_h_imms);
  mix_plain_list(hash, "backdrop_x", c.backdrop_x_sites);
  mix_plain_list(hash, "backdrop_unsquash", c.backdrop_unsquash_funcs);
  mix_list_if_any(hash, "cull_bgez", c.bgez_sites);
  if (!c.clip_edge_x_load_sites.empty()) {
    mix_plain_list(hash, "cull_clip_edge_x_load", c.clip_edge_x_load_sites);
    // The width counts only while there are load sites; without them, changing clip_edge_width
    // leaves the fingerprint as it was.
    mix_word(hash, clip_edge_width_word(c));
  }
  mix_list_if_any(hash, "local_viewport_width", c.local_viewport_width_sites);

  mix_name(hash, "flags");
  // Each switch takes a whole word in a fixed place, set or not, and of the bg2d record only
  // init_func takes part.
  for (uint32_t word : {c.auto_screen_x ? 1u : 0u, c.auto_backdrop ? 1u : 0u, c.bg2d.init_func, c.guard_pixels,
                        c.activation_guard_pixels}) {
    mix_word(hash, word);
  }

  mix_records(
      hash, "signed_x_bounds", c.signed_x_bounds,
      [](const SignedXBoundConfig& r) { return std::make_tuple(r.address, r.expected); },
      [](const SignedXBoundConfig& r) { return std::vector<uint32_t>{r.address, r.expected}; });
  // The key covers every mixed field, so the configured order of these records cannot affect the
  // hash.
  mix_records(
      hash, "cull_keep", c.cull_keep_sites,
      [](const CullKeepConfig& r) { return std::make_tuple(r.address, r.expected, r.result); },
      [](const CullKeepConfig& r) { return std::vector<uint32_t>{r.address, r.expected, r.result}; });
  if (!c.cull_scale_sites.empty()) {
    // The key is the address alone, so two entries at one address are mixed in their configured
    // order.
    mix_records(
        hash, "cull_scale", c.cull_scale_sites, [](const CullScaleConfig& r) { return r.address; },
        [](const CullScaleConfig& r) {
          return std::vector<uint32_t>{r.address, r.expected, r.operand, r.half_extent};
        });
  }
  mix_records(
      hash, "cull_angle", c.cull_angle_sites,
      [](const CullAngleConfig& r) { return std::make_tuple(r.address, r.expected); },
      [](const CullAngleConfig& r) { return std::vector<uint32_t>{r.address, r.expected}; });
  mix_aspect_cone(hash, c.aspect_cone);
  // Addresses are masked as for cull_masked_reject. The id and note stay out, so rewording a
  // patch's note keeps the fingerprint.
  mix_records(
      hash, "instruction_patches", c.patches,
      [](const RecompilerPatch& p) { return std::make_tuple(p.address & 0x1FFFFFFFu, p.expected, p.replacement); },
      [](const RecompilerPatch& p) {
        return std::vector<uint32_t>{p.address & 0x1FFFFFFFu, p.expected, p.replacement};
      });

  mix_name(hash, "load_charge_batch");
  mix_word(hash, c.load_charge_batch ? 1u : 0u);
  // This copy is sorted but keeps its repeats: {8, 4, 8} is mixed as count 3, then 4, 8, 8, where
  // a plain list would give count 2. The count is mixed even when the switch is off or the list is
  // empty.
  std::vector<uint32_t> batch = c.load_charge_batch_funcs;
  std::sort(batch.begin(), batch.end());
  mix_word(hash, static_cast<uint32_t>(batch.size()));
  for (uint32_t value : batch) mix_word(hash, value);
  return hash;
}
