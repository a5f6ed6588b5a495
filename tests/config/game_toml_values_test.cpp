// What the game.toml reader stores for accepted files: defaults, fallbacks,
// normalisation and the values kept as written.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "tests/config/game_toml_fixture.h"

namespace {

using Words = std::vector<uint32_t>;

// Each test builds a game.toml text from the shared macros, loads it through the real reader and
// compares the resulting GameConfig field by field. The files live in a scratch folder owned by
// the fixture, so relative paths in the text are expected under that folder. Where addresses
// should come from an executable, the test writes the image first and loads afterwards, since the
// reader looks for it during the load. Later loads in one test rewrite game.toml but leave the
// other files in place.
class GameTomlValues : public ::testing::Test {
 protected:
  GameConfig load(const std::string& text) { return config_load_game_toml(write_file(dir_.path() / "game.toml", text)); }

  // A PS-X EXE image with the given header words and text_size bytes of text.
  void write_exe(const std::string& name, uint32_t pc, uint32_t load, uint32_t text_size, uint32_t sp) {
    // The text starts after a 2048-byte header, so a text_size of 0x1234 (4660) gives a file of
    // 6708 bytes. Everything not set below stays zero.
    std::string image(2048 + text_size, '\0');
    image.replace(0, 8, "PS-X EXE");
    // Stores a word low byte first, whatever the host's byte order: 0x80010100 becomes the bytes
    // 00 01 01 80.
    auto put = [&](size_t offset, uint32_t word) {
      for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<char>(word >> (8 * i));
    };
    put(0x10, pc);
    put(0x18, load);
    put(0x1C, text_size);
    put(0x30, sp);
    write_file(dir_.path() / name, image);
  }

  // The test framework builds a new fixture for each test, so no test sees a game.exe written by
  // another.
  ScratchDir dir_;
};

TEST_F(GameTomlValues, MinimalFileTakesEveryDefault) {
  // No game.exe is written here. The load still succeeds because BASE gives all four address keys,
  // so nothing has to come from an image header.
  const GameConfig c = load(BASE);
  EXPECT_EQ(c.game_toml_path, dir_.path() / "game.toml");
  EXPECT_EQ(c.project_root, dir_.path());
  EXPECT_EQ(c.players, 1);
  EXPECT_EQ(c.exe_path, dir_.path() / "game.exe");
  EXPECT_EQ(c.seeds_path, dir_.path() / "seeds.txt");
  EXPECT_EQ(c.out_dir_path, dir_.path() / "generated");
  EXPECT_TRUE(c.bios_thunks_path.empty());
  EXPECT_TRUE(c.strict);
  EXPECT_EQ(c.discovery, "whole-image");
  // The stem is taken from the executable's name, game.exe, without its extension.
  EXPECT_EQ(c.out_stem, "game");
  EXPECT_TRUE(c.native_wide);
  EXPECT_TRUE(c.offer);
  EXPECT_FALSE(c.offer_vulkan);
  // These lists have built-in values when the key is absent. An empty list in the file is a
  // different case, which CullListsAndEntries checks.
  EXPECT_EQ(c.screen_w_imms, (Words{0x140, 0x141}));
  EXPECT_EQ(c.screen_h_imms, (Words{0xE0, 0xF1}));
  EXPECT_EQ(c.bg2d.layer_base, 0x800971F8u);
  EXPECT_EQ(c.bg2d.ring_base, 0x800A21B8u);
  EXPECT_EQ(c.bg2d.map_size_addr, 0x800CD338u);
  EXPECT_EQ(c.bg2d.layer_stride_addr, 0x8008EC10u);
  EXPECT_EQ(c.bg2d.ring_cols, 64u);
  EXPECT_EQ(c.bg2d.layer_count, 3u);
  EXPECT_EQ(c.bg2d.layer_struct_stride, 84u);
  EXPECT_EQ(c.bg2d.packet_cap, 1000u);
  EXPECT_EQ(c.bg2d.init_func, 0u);
  EXPECT_TRUE(c.aspect_cone.sites.empty());
  EXPECT_EQ(c.clip_edge_width, 0u);
  EXPECT_TRUE(c.draw_distance_clamps.empty());
}

TEST_F(GameTomlValues, GameKeysChoicesAndNormalisation) {
  // Several keys compete here. The exe key wins over rom, whose wrong type is then no error, and
  // an empty discs list wins over disc. The [program] table is likewise passed over when [game] is
  // present, so its numeric name does no harm.
  const GameConfig c = load(
      "[game]\nname = \"T\"\nexe = \"bin\\\\MAIN.EXE\"\nrom = 5\nplayers = 4294967298\n" GAME_ADDRESSES
      "discs = []\ndisc = \"one.cue\"\ndisc_serials = [\"SLUS-00001\"]\ndisc_sha1 = \"ABCdef\"\n"
      "disc_crc = \"0xDEADBEEF\"\n"
      "[program]\nname = 5\n" RECOMPILER_HEAD "[video]\noffer_vulkan = true\n");
  // The doubled escaping in the source leaves one backslash in the parsed value, and the reader
  // turns it into a forward slash.
  EXPECT_EQ(c.exe_path, dir_.path() / "bin/MAIN.EXE");
  EXPECT_EQ(c.out_stem, "MAIN");
  // 4294967298 is 2^32 + 2, so keeping the low 32 bits leaves 2.
  EXPECT_EQ(c.players, 2);  // low 32 bits
  EXPECT_TRUE(c.disc_paths.empty());
  EXPECT_EQ(c.disc_serials, std::vector<std::string>{"SLUS-00001"});
  EXPECT_EQ(c.disc_sha1, "abcdef");
  EXPECT_TRUE(c.has_disc_crc);
  EXPECT_EQ(c.disc_crc, 0xDEADBEEFu);
  EXPECT_TRUE(c.offer_vulkan);

  // Without [game], the [program] table supplies the same settings, with rom in place of exe.
  // Absolute paths are kept as they are, while the relative disc path is joined to the scratch
  // folder and becomes a list of one.
  const GameConfig program = load("[program]\nname = \"P\"\nrom = \"/abs/x.img\"\n" GAME_ADDRESSES
                                  "disc = \"d/one.cue\"\n" RECOMPILER_HEAD "out_dir = \"/out\"\n");
  EXPECT_EQ(program.name, "P");
  EXPECT_EQ(program.exe_path, std::filesystem::path("/abs/x.img"));
  // Unlike .EXE above, the .img extension stays in the stem.
  EXPECT_EQ(program.out_stem, "x.img");
  EXPECT_EQ(program.out_dir_path, std::filesystem::path("/out"));
  EXPECT_EQ(program.disc_paths, std::vector<std::filesystem::path>{dir_.path() / "d/one.cue"});
}

TEST_F(GameTomlValues, ExeHeaderFillsOnlyTheMissingAddressKeys) {
  write_exe("game.exe", 0x80010100, 0x80010000, 0x1234, 0);
  GameConfig c = load(GAME_HEAD RECOMPILER_HEAD);
  EXPECT_EQ(c.load_address, 0x80010000u);
  EXPECT_EQ(c.entry_pc, 0x80010100u);
  // 0x1234 rounds up to the next multiple of 0x1000, which is 0x2000.
  EXPECT_EQ(c.text_size, 0x2000u);         // raised to whole pages
  // A zero stack word in the header counts as not given, so the built-in stack address is used.
  EXPECT_EQ(c.stack_base, 0x801FFFF0u);    // header word 0

  write_exe("game.exe", 0x80010100, 0x80010000, 0x1234, 0x801FF000);
  // Keys in the file win over the header one by one: load_address and text_size come from the
  // file, entry_pc and stack_base from the image. The 0x prefix is optional in address strings.
  c = load(GAME_HEAD "text_size = \"1234\"\nload_address = \"0x80020000\"\n" RECOMPILER_HEAD);
  EXPECT_EQ(c.load_address, 0x80020000u);
  // A size written in the file is kept exactly. Only a size taken from the header is rounded.
  EXPECT_EQ(c.text_size, 0x1234u);
  // The header's entry point is not moved along with the load address, so here it lies below
  // 0x80020000.
  EXPECT_EQ(c.entry_pc, 0x80010100u);
  EXPECT_EQ(c.stack_base, 0x801FF000u);

  // An image that does not load leaves entry_pc at the load address.
  write_file(dir_.path() / "game.exe", "not an executable");
  // Giving load_address and text_size is enough for the load to succeed with an unusable image,
  // since entry_pc and stack_base both have fallbacks.
  c = load(GAME_HEAD "load_address = \"80030000\"\ntext_size = \"800\"\n" RECOMPILER_HEAD);
  EXPECT_EQ(c.entry_pc, 0x80030000u);
  EXPECT_EQ(c.stack_base, 0x801FFFF0u);
}

TEST_F(GameTomlValues, NetplayLowerCasesWordsAndFingerprints) {
  const GameConfig c = load(BASE
                            "[netplay]\ncontent_negotiation = true\nrequire_cue = true\nrequired_tracks = 3\n"
                            "required_leadout_lba = 4294967295\nrequired_disc_fp = \"ABCD\"\n"
                            "required_disc_fps = [\"\", \"EF\"]\nlocal_viewport = \"Vertical_Split\"\n"
                            "local_viewport_aspect = \"FIXED\"\nlocal_viewport_renderer = \"PROJECTION\"\n"
                            "local_viewport_width_sites = [\"0\",\"4\",\"8\",\"c\",\"10\",\"14\",\"18\",\"1c\","
                            "\"20\",\"24\",\"28\",\"2c\",\"30\",\"34\",\"38\",\"807FFFFC\"]\n"
                            "local_viewport_state_addr = \"80001000\"\nlocal_viewport_state_values = [\"1\", \"2\"]\n");
  EXPECT_TRUE(c.content_negotiation);
  EXPECT_TRUE(c.require_cue);
  EXPECT_EQ(c.required_tracks, 3);
  // A separate flag records that the key was present, so the stored number does not have to double
  // as a marker for a missing key.
  EXPECT_TRUE(c.has_required_leadout_lba);
  // 4294967295 has all 32 bits set, which reads as -1 in a signed 32-bit field.
  EXPECT_EQ(c.required_leadout_lba, -1);
  EXPECT_EQ(c.required_disc_fp, "abcd");
  // The empty entry keeps its place in the list instead of being dropped, and the other one is
  // lower-cased.
  EXPECT_EQ(c.required_disc_fps, (std::vector<std::string>{"", "ef"}));
  EXPECT_EQ(c.local_viewport, "vertical_split");
  EXPECT_EQ(c.local_viewport_aspect, "fixed");
  EXPECT_EQ(c.local_viewport_renderer, "projection");
  EXPECT_EQ(c.local_viewport_width_sites.size(), 16u);
  EXPECT_EQ(c.local_viewport_state_addr, 0x80001000u);
  EXPECT_EQ(c.local_viewport_state_values, (Words{1, 2}));

  // An empty string is an accepted choice for local_viewport and is stored unchanged.
  const GameConfig empty_split = load(BASE "[netplay]\nlocal_viewport = \"\"\n");
  EXPECT_EQ(empty_split.local_viewport, "");
}

TEST_F(GameTomlValues, RecompilerListsPatchesAndLoadCharging) {
  // BASE ends inside [recompiler], so the first keys here still belong to that table. They must
  // come before the first [[recompiler.patch]] header, after which keys belong to the patch entry.
  GameConfig c = load(BASE
                      "discovery = \"reachable\"\nstrict = false\nout_stem = \"stem\"\n"
                      "mod_instruction_sites = [\"007FFFFC\", \"807FFFFC\", \"A07FFFFC\"]\n"
                      "hot_funcs = [\"80010000\", \"80020000\"]\nload_charge_batch = true\n"
                      "[[recompiler.patch]]\nid = \"a\"\naddress = \"80010000\"\nexpected = \"1\"\nreplacement = \"2\"\n"
                      "[[recompiler.patch]]\nid = \"b\"\naddress = \"80010004\"\nexpected = \"3\"\nreplacement = \"4\"\n"
                      "note = \"why\"\n"
                      "[data_shards]\nfuncs = [\"80030000\"]\n"
                      "[load_accel.vsync_query]\nevent_horizon_sites = [\"80040000\"]\nevent_horizon_any = true\n");
  EXPECT_EQ(c.discovery, "reachable");
  EXPECT_FALSE(c.strict);
  EXPECT_EQ(c.out_stem, "stem");
  // The three addresses differ only in their top bits. They stay separate entries, neither masked
  // nor merged.
  EXPECT_EQ(c.mod_instruction_sites, (Words{0x007FFFFC, 0x807FFFFC, 0xA07FFFFC}));
  // With load_charge_batch on and no list of its own, the batch list is a copy of hot_funcs.
  EXPECT_EQ(c.load_charge_batch_funcs, c.hot_funcs);
  // The size is asserted because the lines below index the vector; continuing with fewer entries
  // would read past its end.
  ASSERT_EQ(c.patches.size(), 2u);
  EXPECT_EQ(c.patches[1].id, "b");
  EXPECT_EQ(c.patches[1].address, 0x80010004u);
  EXPECT_EQ(c.patches[1].expected, 3u);
  EXPECT_EQ(c.patches[1].replacement, 4u);
  EXPECT_EQ(c.patches[1].note, "why");
  EXPECT_EQ(c.patches[0].note, "");
  EXPECT_EQ(c.data_shard_funcs, (Words{0x80030000}));
  // Without the five routine addresses the event-horizon keys are not read.
  EXPECT_TRUE(c.event_horizon_sites.empty());
  EXPECT_FALSE(c.event_horizon_any);

  // All five routine addresses are present this time, so the event-horizon keys take effect. The
  // explicit batch list also replaces the hot_funcs fallback, giving 2 and not 1.
  c = load(BASE "hot_funcs = [\"1\"]\nload_charge_batch = true\nload_charge_batch_funcs = [\"2\"]\n"
                "[load_accel.vsync_query]\nfunc = \"1\"\ncounter_addr = \"2\"\ngpustat_ptr_addr = \"3\"\n"
                "timer1_ptr_addr = \"4\"\ntimer1_cache_addr = \"5\"\nevent_horizon_sites = [\"6\"]\n"
                "event_horizon_extra_sites = [\"7\", \"8\"]\nevent_horizon_any = true\n");
  EXPECT_EQ(c.load_charge_batch_funcs, (Words{2}));
  EXPECT_EQ(c.vsync_query_func, 1u);
  EXPECT_EQ(c.vsync_counter_addr, 2u);
  EXPECT_EQ(c.vsync_gpustat_ptr_addr, 3u);
  EXPECT_EQ(c.vsync_timer1_ptr_addr, 4u);
  EXPECT_EQ(c.vsync_timer1_cache_addr, 5u);
  EXPECT_EQ(c.event_horizon_sites, (Words{6}));
  EXPECT_EQ(c.event_horizon_extra_sites, (Words{7, 8}));
  EXPECT_TRUE(c.event_horizon_any);

  // Switching the batch off leaves its list empty even though hot_funcs has an entry.
  c = load(BASE "hot_funcs = [\"1\"]\nload_charge_batch = false\n");
  EXPECT_TRUE(c.load_charge_batch_funcs.empty());
}

TEST_F(GameTomlValues, WidescreenBaseKeysAndEntriesKeptAsWritten) {
  const GameConfig c = load(BASE
                            "[widescreen]\nsprite_tag_funcs = []\nauto_ui_anchor = \"in_place\"\n"
                            "auto_ui_size = \"proportional\"\nnative_wide = false\noffer = false\n"
                            "gameplay_state_addr = \"1\"\ngameplay_state_values = [\"1\",\"2\",\"3\",\"4\",\"5\",\"6\","
                            "\"7\",\"8\",\"9\",\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"10\",\"11\",\"12\",\"13\",\"14\"]\n"
                            "nw_left_hud_packet_lo = \"00000010\"\nnw_left_hud_packet_hi = \"80000000\"\n"
                            "nw_textured_edge_scale = 400\n"
                            "[[widescreen.signed_x_bound]]\naddress = \"80010001\"\nexpected = \"3C21FFFF\"\n"
                            "[[widescreen.signed_x_bound]]\naddress = \"80010006\"\nexpected = \"34020010\"\n");
  EXPECT_TRUE(c.auto_ui_anchor_in_place);
  EXPECT_TRUE(c.auto_ui_size_proportional);
  EXPECT_FALSE(c.native_wide);
  EXPECT_FALSE(c.offer);
  // The strings are hexadecimal and run from 1 to 14, which is 20 in decimal, so 20 values are
  // expected.
  EXPECT_EQ(c.gameplay_state_values.size(), 20u);
  EXPECT_EQ(c.nw_left_hud_packet_hi, 0x80000000u);
  EXPECT_EQ(c.nw_textured_edge_scale, 400);
  ASSERT_EQ(c.signed_x_bounds.size(), 2u);
  // An address that is not a multiple of four is stored as written, without being aligned.
  EXPECT_EQ(c.signed_x_bounds[0].address, 0x80010001u);
  EXPECT_EQ(c.signed_x_bounds[1].expected, 0x34020010u);

  // Both 0 and 100 must load and come back unchanged, as 400 does above.
  for (const char* scale : {"0", "100"}) {
    EXPECT_EQ(load(std::string(BASE "[widescreen]\nnw_textured_edge_scale = ") + scale + "\n").nw_textured_edge_scale,
              std::stoi(scale));
  }
}

TEST_F(GameTomlValues, CullListsAndEntries) {
  const GameConfig c = load(BASE
                            "[widescreen.cull]\nbias_sites = [\"80010002\", \"80010002\", \"00010002\"]\n"
                            "clip_edge_width = 1024\nscreen_w_imms = []\n"
                            "[[widescreen.cull.keep]]\naddress = \"80010000\"\nexpected = \"0041182B\"\nresult = 1\n"
                            "[[widescreen.cull.scale]]\naddress = \"80010000\"\nexpected = \"0041182A\"\n"
                            "operand = \"rt\"\nhalf_extent = 1024\n"
                            "[[widescreen.cull.angle]]\naddress = \"80010000\"\nexpected = \"240203FF\"\n"
                            "[[widescreen.cull.masked_reject]]\naddress = \"80010000\"\nexpected = \"14400003\"\n"
                            "reject_mask = \"FF\"\n");
  // Repeated addresses are kept, and so is the one that differs only in its top bit. Order and
  // count match the file.
  EXPECT_EQ(c.bias_sites, (Words{0x80010002, 0x80010002, 0x00010002}));
  EXPECT_EQ(c.clip_edge_width, 1024u);
  // An empty list in the file replaces the built-in widths, while the heights, whose key is
  // absent, keep theirs.
  EXPECT_TRUE(c.screen_w_imms.empty());
  EXPECT_EQ(c.screen_h_imms, (Words{0xE0, 0xF1}));
  ASSERT_EQ(c.cull_keep_sites.size(), 1u);
  EXPECT_EQ(c.cull_keep_sites[0].result, 1u);
  ASSERT_EQ(c.cull_scale_sites.size(), 1u);
  // The operand word is stored as a number, and "rt" becomes 1.
  EXPECT_EQ(c.cull_scale_sites[0].operand, 1u);
  EXPECT_EQ(c.cull_scale_sites[0].half_extent, 1024u);
  EXPECT_EQ(c.cull_angle_sites.size(), 1u);
  ASSERT_EQ(c.masked_reject_sites.size(), 1u);
  EXPECT_EQ(c.masked_reject_sites[0].reject_mask, 0xFFu);
  EXPECT_EQ(load(BASE "[widescreen.cull]\nclip_edge_width = 1\n").clip_edge_width, 1u);

  std::string many = BASE;
  // Builds 257 entries, one more than the limit named in the error. Their addresses step by four
  // from 0 to 400 hexadecimal, so no two are alike.
  for (int i = 0; i < 257; ++i) {
    char address[16];
    std::snprintf(address, sizeof address, "%X", static_cast<unsigned>(i * 4));
    many += std::string("[[widescreen.cull.masked_reject]]\naddress = \"") + address +
            "\"\nexpected = \"14400003\"\nreject_mask = \"1\"\n";
  }
  const auto file = write_file(dir_.path() / "many.toml", many);
  // Too many entries refuse the whole file instead of cutting the list short, and the message is
  // compared in full.
  EXPECT_EQ(game_toml_error(file), "masked_reject supports at most 256 sites");
}

TEST_F(GameTomlValues, AspectConeDefaultsAndPerSiteRegisters) {
  // The registers in the aspect_cone table serve as defaults for its sites, and a site may
  // override any it names. The three queue lists run in parallel, one position per queue.
  const GameConfig c = load(BASE
                            "[widescreen.cull]\nguard_pixels = 256\nauto_backdrop = true\n"
                            "[widescreen.cull.aspect_cone]\nforward_addr = \"80020000\"\nobject_type_offset = 65535\n"
                            "object_reg = 4\nx_reg = 5\nz_reg = 6\ny_reg = 7\nhysteresis_pixels = \"9\"\n"
                            "queue_count_addrs = [\"80030000\", \"80030002\", \"80030004\"]\n"
                            "queue_capacities = [1, 1, 1]\nqueue_type_masks = [\"3\", \"4\", \"8\"]\n"
                            "[[widescreen.cull.aspect_cone.sites]]\naddress = \"80010000\"\nexpected = \"28410200\"\n"
                            "x_reg = 9\n"
                            "[[widescreen.cull.aspect_cone.sites]]\naddress = \"80010004\"\nexpected = \"0041182A\"\n"
                            "cosine_threshold = 1023\nqueue_guard = false\n");
  const AspectConeConfig& cone = c.aspect_cone;
  EXPECT_EQ(cone.hysteresis_pixels, 0u);  // not an integer: counts as absent
  EXPECT_EQ(cone.object_type_offset, 65535u);
  ASSERT_EQ(cone.sites.size(), 2u);
  // This site gives no cosine_threshold, so it is taken from the low 16 bits of its expected word:
  // 28410200 yields 0x200.
  EXPECT_EQ(cone.sites[0].cosine_threshold, 0x200);
  // The site's own x_reg of 9 beats the table's 5, while z_reg, which it does not name, is
  // inherited as 6.
  EXPECT_EQ(cone.sites[0].x_reg, 9);
  EXPECT_EQ(cone.sites[0].z_reg, 6);
  EXPECT_TRUE(cone.sites[0].queue_guard);
  EXPECT_EQ(cone.sites[1].x_reg, 5);
  // A threshold written in the entry is used directly, so nothing is derived from the expected
  // word.
  EXPECT_EQ(cone.sites[1].cosine_threshold, 1023);
  EXPECT_FALSE(cone.sites[1].queue_guard);
  EXPECT_EQ(cone.queue_type_masks, (std::array<uint32_t, 3>{3, 4, 8}));
  EXPECT_EQ(c.guard_pixels, 256u);
  EXPECT_TRUE(c.auto_backdrop);
}

TEST_F(GameTomlValues, Bg2dBackdropDomeAndClamps) {
  GameConfig c = load(BASE
                      "[widescreen.bg2d]\nring_cols = 1\npacket_cap = 4294967295\ncount_site = \"1\"\n"
                      "layer_base = \"2\"\ninit_func = \"80050000\"\n"
                      "[widescreen.backdrop]\nx_sites = [\"80010001\", \"80010001\"]\n"
                      "[widescreen.dome]\ncall_sites = [\"3\"]\n"
                      "[[draw_distance.clamp]]\naddress = \"80010000\"\nexpected = \"24A50001\"\nreg = 5\n"
                      "max = -2147483648\n"
                      "[[draw_distance.clamp]]\naddress = \"80010004\"\nexpected = \"00052080\"\nreg = 5\nmax = 1\n"
                      "[[draw_distance.clamp]]\naddress = \"80010008\"\nexpected = \"00A62004\"\nreg = 5\nmax = 1\n"
                      "[[draw_distance.clamp]]\naddress = \"8001000C\"\nexpected = \"00852021\"\nreg = 5\nmax = 1\n");
  EXPECT_EQ(c.bg2d.ring_cols, 1u);
  // The largest unsigned 32-bit value is stored whole, without turning negative or being capped.
  EXPECT_EQ(c.bg2d.packet_cap, 4294967295u);
  EXPECT_EQ(c.bg2d.count_site, 1u);
  EXPECT_EQ(c.bg2d.layer_base, 2u);
  // Each bg2d address falls back separately: setting layer_base leaves ring_base at its built-in
  // value.
  EXPECT_EQ(c.bg2d.ring_base, 0x800A21B8u);
  EXPECT_EQ(c.bg2d.init_func, 0x80050000u);
  EXPECT_EQ(c.backdrop_x_sites, (Words{0x80010001, 0x80010001}));
  EXPECT_EQ(c.dome_call_sites, (Words{3}));
  ASSERT_EQ(c.draw_distance_clamps.size(), 4u);
  // The lowest signed 32-bit value is accepted as a maximum and keeps its sign.
  EXPECT_EQ(c.draw_distance_clamps[0].max, INT32_MIN);
  EXPECT_EQ(c.draw_distance_clamps[0].reg, 5);

  // A [draw_distance] table without clamp entries is accepted and gives an empty list.
  c = load(BASE "[widescreen.bg2d]\nring_cols = 128\n[draw_distance]\n");
  EXPECT_EQ(c.bg2d.ring_cols, 128u);
  EXPECT_TRUE(c.draw_distance_clamps.empty());
}

}  // namespace
