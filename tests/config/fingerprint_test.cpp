// The configuration site fingerprint: its value for an empty configuration
// and what it must and must not notice.
#include <gtest/gtest.h>

#include <vector>

#include "config/config.h"

namespace {

using Words = std::vector<uint32_t>;
using ListField = Words GameConfig::*;

// Sets a single list in an otherwise default configuration, so a difference from the default
// fingerprint can come from that list alone. The list is replaced, not extended, which matters for
// screen_w_imms, as it has default values.
uint32_t fingerprint_with(ListField field, const Words& values) {
  GameConfig config;
  config.*field = values;
  return config_site_fingerprint(config);
}

// Lists that share one rule: sorted, stripped of repeats and hashed with their addresses as
// written. load_charge_batch_funcs is left out because its repeats count.
constexpr ListField kPlainLists[] = {
    &GameConfig::sprite_tag_funcs,  &GameConfig::mod_function_entry_funcs, &GameConfig::mod_instruction_sites,
    &GameConfig::bias_sites,        &GameConfig::bias_lower_sites,         &GameConfig::range_sites,
    &GameConfig::a1_sites,          &GameConfig::screen_x_sites,           &GameConfig::slti_sites,
    &GameConfig::slti_lower_sites,  &GameConfig::bltz_sites,               &GameConfig::negsub_sites,
    &GameConfig::vxrange_sites,     &GameConfig::depth_sites,              &GameConfig::plane_nx_sites,
    &GameConfig::xclip_load_sites,  &GameConfig::nclip_keep_sites,         &GameConfig::nclip_exact_sites,
    &GameConfig::branch_keep_sites, &GameConfig::screen_w_imms,            &GameConfig::screen_h_imms,
    &GameConfig::backdrop_x_sites,  &GameConfig::backdrop_unsquash_funcs,  &GameConfig::bgez_sites,
    &GameConfig::clip_edge_x_load_sites, &GameConfig::local_viewport_width_sites,
};

TEST(ConfigSiteFingerprint, EmptyConfigurationValue) {
  // Pins the exact value. The other tests compare fingerprints with one another, so a change that
  // shifts all of them alike would show up only here.
  EXPECT_EQ(config_site_fingerprint(GameConfig{}), 0xC15C8ED0u);
}

TEST(ConfigSiteFingerprint, PlainListsIgnoreOrderAndRepeatsButNotAliases) {
  const uint32_t empty = config_site_fingerprint(GameConfig{});
  for (ListField field : kPlainLists) {
    const uint32_t sorted = fingerprint_with(field, {0x80010000, 0x80010004, 0x80010008});
    EXPECT_NE(sorted, empty);
    // The same three addresses in another order, with 0x80010000 given twice.
    EXPECT_EQ(fingerprint_with(field, {0x80010008, 0x80010000, 0x80010004, 0x80010000}), sorted);
    // 0x00010000 and 0x80010000 reach the same physical memory, yet these lists tell them apart.
    EXPECT_NE(fingerprint_with(field, {0x00010000, 0x80010004, 0x80010008}), sorted);
  }
}

TEST(ConfigSiteFingerprint, LoadChargeBatchKeepsRepeats) {
  // Order is ignored here as well, since {2, 1} and {1, 2} agree, but a second 2 changes the
  // result.
  const uint32_t once = fingerprint_with(&GameConfig::load_charge_batch_funcs, {2, 1});
  EXPECT_EQ(fingerprint_with(&GameConfig::load_charge_batch_funcs, {1, 2}), once);
  EXPECT_NE(fingerprint_with(&GameConfig::load_charge_batch_funcs, {1, 2, 2}), once);
  GameConfig batch;
  // The flag counts by itself, even with no functions listed.
  batch.load_charge_batch = true;
  EXPECT_NE(config_site_fingerprint(batch), config_site_fingerprint(GameConfig{}));
}

TEST(ConfigSiteFingerprint, MaskedRejectAndPatchesHashPhysicalAddresses) {
  // Both configurations name the same physical places: 0x80010000 and 0x00010000 share one
  // address, as do 0x80020000 and 0xA0020000. The patches also differ in order, name and note, so
  // the equality shows that none of these enters the hash. Changing one replacement word then has
  // to show.
  GameConfig kseg0;
  kseg0.masked_reject_sites = {{0x80010000, 0x14400003, 0xFF}};
  kseg0.patches = {{"a", 0x80020000, 1, 2, ""}, {"b", 0x80020004, 3, 4, "note"}};
  GameConfig kuseg;
  kuseg.masked_reject_sites = {{0x00010000, 0x14400003, 0xFF}};
  kuseg.patches = {{"other", 0x00020004, 3, 4, ""}, {"b", 0xA0020000, 1, 2, ""}};
  EXPECT_EQ(config_site_fingerprint(kseg0), config_site_fingerprint(kuseg));
  kuseg.patches[0].replacement = 5;
  EXPECT_NE(config_site_fingerprint(kseg0), config_site_fingerprint(kuseg));
}

TEST(ConfigSiteFingerprint, CheckedEntriesHashAddressesAsWrittenInAnyOrder) {
  // Two entries per list with distinct addresses, so that swapping them below changes the order
  // and nothing else.
  GameConfig a;
  a.signed_x_bounds = {{0x80010000, 0x3C01FFFF}, {0x80010004, 0x24020010}};
  a.cull_keep_sites = {{0x80020000, 0x2C410010, 1}, {0x80020004, 0x0041182B, 0}};
  a.cull_scale_sites = {{0x80030000, 0x0041182A, 0, 4}, {0x80030004, 0x0041182A, 1, 8}};
  a.cull_angle_sites = {{0x80040000, 0x24020010}, {0x80040004, 0x24020011}};
  a.aspect_cone.sites = {{0x80050000, 0x28410200, 512, 4, 5, 6, 7, true}, {0x80050004, 0x0041182A, 9, 4, 5, 6, 7, false}};
  GameConfig b = a;
  std::swap(b.signed_x_bounds[0], b.signed_x_bounds[1]);
  std::swap(b.cull_keep_sites[0], b.cull_keep_sites[1]);
  std::swap(b.cull_scale_sites[0], b.cull_scale_sites[1]);
  std::swap(b.cull_angle_sites[0], b.cull_angle_sites[1]);
  std::swap(b.aspect_cone.sites[0], b.aspect_cone.sites[1]);
  const uint32_t base = config_site_fingerprint(a);
  EXPECT_EQ(config_site_fingerprint(b), base);

  // Applies one mutation to a fresh copy of a and reports whether the fingerprint moved away from
  // base. Starting from a copy keeps the checks independent, so a failure points at a single
  // field.
  const auto changes = [&](auto mutate) {
    GameConfig c = a;
    mutate(c);
    return config_site_fingerprint(c) != base;
  };
  // Unlike masked rejects and patches, these entries keep the segment bits: turning 0x80010000
  // into 0x00010000 leaves the physical address alone but must still change the hash.
  EXPECT_TRUE(changes([](GameConfig& c) { c.signed_x_bounds[0].address = 0x00010000; }));
  EXPECT_TRUE(changes([](GameConfig& c) { c.cull_keep_sites[0].address = 0x00020000; }));
  EXPECT_TRUE(changes([](GameConfig& c) { c.cull_scale_sites[0].address = 0x00030000; }));
  EXPECT_TRUE(changes([](GameConfig& c) { c.cull_angle_sites[0].address = 0x00040000; }));
  EXPECT_TRUE(changes([](GameConfig& c) { c.aspect_cone.sites[0].address = 0x00050000; }));
  EXPECT_TRUE(changes([](GameConfig& c) { c.aspect_cone.sites[0].queue_guard = false; }));
  EXPECT_TRUE(changes([](GameConfig& c) { c.aspect_cone.queue_type_masks[2] = 8; }));
  // Of bg2d, init_func is part of the fingerprint, while layer_base, checked further down, is not.
  EXPECT_TRUE(changes([](GameConfig& c) { c.bg2d.init_func = 1; }));
  EXPECT_TRUE(changes([](GameConfig& c) { c.guard_pixels = 1; }));
  EXPECT_TRUE(changes([](GameConfig& c) { c.auto_screen_x = true; }));
  // Values outside the site set are not part of it.
  EXPECT_FALSE(changes([](GameConfig& c) { c.hot_funcs = {1}; }));
  EXPECT_FALSE(changes([](GameConfig& c) { c.data_shard_funcs = {1}; }));
  EXPECT_FALSE(changes([](GameConfig& c) { c.event_horizon_sites = {1}; }));
  EXPECT_FALSE(changes([](GameConfig& c) { c.dome_call_sites = {1}; }));
  EXPECT_FALSE(changes([](GameConfig& c) { c.gameplay_state_values = {1}; }));
  EXPECT_FALSE(changes([](GameConfig& c) { c.bg2d.layer_base = 1; }));
  EXPECT_FALSE(changes([](GameConfig& c) { c.draw_distance_clamps = {{0x80010000, 0x24A50001, 5, 1}}; }));
}

TEST(ConfigSiteFingerprint, ClipEdgeWidthCountsOnlyWithItsSites) {
  GameConfig without_sites;
  // With no clip-edge load sites the width has nothing to act on, so setting it must not change
  // the fingerprint.
  without_sites.clip_edge_width = 100;
  EXPECT_EQ(config_site_fingerprint(without_sites), config_site_fingerprint(GameConfig{}));

  GameConfig fallback;
  // Leaves the width unset, so the first screen_w_imms value, 0x140 or 320, is hashed in its
  // place. Writing 0x140 out therefore gives the same fingerprint, and 0x141 a different one.
  fallback.clip_edge_x_load_sites = {0x80010000};
  GameConfig explicit_width = fallback;
  explicit_width.clip_edge_width = 0x140;  // the first screen_w_imms value
  EXPECT_EQ(config_site_fingerprint(explicit_width), config_site_fingerprint(fallback));
  explicit_width.clip_edge_width = 0x141;
  EXPECT_NE(config_site_fingerprint(explicit_width), config_site_fingerprint(fallback));

  // Without screen widths the fallback is 320.
  fallback.screen_w_imms.clear();
  // Copied after the clear, so both configurations have an empty screen_w_imms and differ in the
  // width alone.
  GameConfig width_320 = fallback;
  width_320.clip_edge_width = 320;
  EXPECT_EQ(config_site_fingerprint(width_320), config_site_fingerprint(fallback));
}

// The list is taken by reference and comes back changed: {5, 1, 5, 3} turns into {1, 3, 5}. A
// caller that still needs the original order or the repeats must pass a copy. The starting hash
// plays no part in this check.
TEST(ConfigFingerprintMixList, SortsAndDropsRepeatsInPlace) {
  Words list{5, 1, 5, 3};
  uint32_t hash = 0x8FA669A6u;
  config_fingerprint_mix_list(hash, "x", list);
  EXPECT_EQ(list, (Words{1, 3, 5}));
}

}  // namespace
