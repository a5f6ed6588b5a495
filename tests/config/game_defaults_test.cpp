/*
 * Checks how config_read_game_settings turns a game.toml into a GameSettingsDefaults record and
 * which texts it refuses. A case starts as TOML text, goes through a real file and the toml11
 * parser, and ends either as a filled record or as the text of the error thrown. Two tables feed
 * parameterised suites: one compares the reader's own messages whole, the other compares toml11's
 * errors by their beginning. The plain tests after them cover accepted values, defaults, the
 * deprecation warning and the state of the record after a refusal. The resolution and aspect ratio
 * parsers are also called directly, without a document around them.
 */
#include <gtest/gtest.h>
#include <toml.hpp>

#include <stdexcept>
#include <string>

#include "config/game_defaults_reader.h"
#include "tests/config/config_files.h"

namespace {

// Each fixture is a small game.toml in a scratch folder, parsed as the
// game.toml reader parses it.
toml::value parse(const std::string& text) {
  // The folder must stay in scope through the parse, since the file lies in it. The return value
  // is built before dir is destroyed.
  ScratchDir dir;
  write_file(dir.path() / "game.toml", text);
  return toml::parse(dir.path() / "game.toml");
}

// Starts from a new record on each call, so nothing carries over between two reads in one test.
// The fixed root makes resolved paths predictable: 'cards' becomes /proj/cards.
GameSettingsDefaults read(const std::string& text, const std::filesystem::path& root = "/proj") {
  GameSettingsDefaults settings;
  config_read_game_settings(settings, parse(text), root);
  return settings;
}

// The record is dropped, as only the error counts. A syntax slip in a fixture would also surface
// here, as a parser error in place of the expected message.
std::string error_of(const std::string& text) {
  return raised_error([&] { read(text); });
}

// The index serves as arm_lba, so the routes differ from one another. With routes(17) the arms run
// from 0 to 16 and only the count, one above the limit of 16, can be refused, not a duplicate.
std::string routes(int count) {
  std::string text = "[runtime]\n";
  for (int i = 0; i < count; ++i)
    text += "[[runtime.warm_cd_routes]]\narm_lba = " + std::to_string(i) + "\nlbas = [1]\n";
  return text;
}

// Each number is followed by a comma, the last one too, which TOML allows in arrays: lba_list(3)
// gives "[0,1,2,]". The table asks for 65 entries, one more than a route may hold.
std::string lba_list(int count) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) text += std::to_string(i) + ",";
  return text + "]";
}

// One refused document with the error it must give. The text fields are std::string because some
// rows are put together at start-up by routes() and lba_list().
struct Refusal {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores, as GoogleTest demands.
  const char* name;
  // Numeric rows mostly sit just outside a limit, such as -1 and 65536 for the range 0..65535, so
  // a limit that moves by one is noticed.
  std::string toml;
  // Also shows in what form the value was checked. For anisotropic_filtering the input 4294967313
  // is 2^32 + 17 and the message says 17, so the value is cut to 32 bits before the range check.
  // The region floor is printed as eight hex digits, but 4294967296 does not fit in 32 bits and
  // appears in decimal.
  std::string message;
};

// Every refusal message of the reader, each with its exact text.
const Refusal kRefusals[] = {
    {"debug_port_negative", "[runtime]\ndebug_port = -1", "[runtime] debug_port out of range (0..65535): -1"},
    {"debug_port_high", "[runtime]\ndebug_port = 65536", "[runtime] debug_port out of range (0..65535): 65536"},
    {"controller_spaced", "[runtime]\ncontroller = ' DualShock'",
     "[runtime] controller must be 'digital' or 'dualshock', got ' dualshock'"},
    {"instant_zero", "[runtime]\ninstant_max_per_frame = 0",
     "[runtime] instant_max_per_frame out of range (1..4096): 0"},
    {"instant_high", "[runtime]\ninstant_max_per_frame = 4097",
     "[runtime] instant_max_per_frame out of range (1..4096): 4097"},
    {"routes_empty", "[runtime]\nwarm_cd_routes = []", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
    {"routes_not_array", "[runtime]\nwarm_cd_routes = 3", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
    {"routes_seventeen", routes(17), "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
    {"routes_of_numbers", "[runtime]\nwarm_cd_routes = [1, 2]", "[[runtime.warm_cd_routes]] entries must be tables"},
    {"route_without_lbas", "[[runtime.warm_cd_routes]]\narm_lba = 5",
     "[[runtime.warm_cd_routes]] entry 0 arm_lba and lbas are required"},
    {"route_arm_negative", "[[runtime.warm_cd_routes]]\narm_lba = -1\nlbas = [1]",
     "[[runtime.warm_cd_routes]] entry 0 arm_lba out of range: -1"},
    {"route_arm_high", "[[runtime.warm_cd_routes]]\narm_lba = 2147483648\nlbas = [1]",
     "[[runtime.warm_cd_routes]] entry 0 arm_lba out of range: 2147483648"},
    {"route_no_lbas", "[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = []",
     "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
    {"route_65_lbas", "[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = " + lba_list(65),
     "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
    {"route_lba_negative", "[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [5, -2]",
     "[[runtime.warm_cd_routes]] entry 0 LBA out of range: -2"},
    {"route_budget", "[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [5]\ninstant_max_per_frame = 0",
     "[[runtime.warm_cd_routes]] entry 0 instant_max_per_frame out of range (1..4096): 0"},
    {"route_duplicate",
     "[[runtime.warm_cd_routes]]\narm_lba = 10\nlbas = [20, 30]\n"
     "[[runtime.warm_cd_routes]]\narm_lba = 10\nlbas = [20, 31]",
     "[[runtime.warm_cd_routes]] entry 1 duplicates route arm 10 / first LBA 20"},
    {"deprecated_route", "[runtime.warm_cd_route]\narm_lba = 1",
     "[runtime.warm_cd_route] arm_lba and lbas are required"},
    {"deprecated_then_duplicate",
     "[runtime.warm_cd_route]\narm_lba = 7\nlbas = [8]\n[[runtime.warm_cd_routes]]\narm_lba = 7\nlbas = [8]",
     "[[runtime.warm_cd_routes]] entry 0 duplicates route arm 7 / first LBA 8"},
    {"capture_nul", "[runtime]\noverlay_capture_persist_dir = \"a\\u0000b\"",
     "runtime.overlay_capture_persist_dir must not contain a NUL byte"},
    {"capture_rooted", "[runtime]\noverlay_capture_persist_dir = '/tmp/x'",
     "runtime.overlay_capture_persist_dir must be project-relative"},
    {"capture_unc", "[runtime]\noverlay_capture_persist_dir = '\\\\server\\x'",
     "runtime.overlay_capture_persist_dir must be project-relative"},
    {"capture_drive", "[runtime]\noverlay_capture_persist_dir = 'C:x'",
     "runtime.overlay_capture_persist_dir must be project-relative"},
    {"capture_parent", "[runtime]\noverlay_capture_persist_dir = 'a/../b'",
     "runtime.overlay_capture_persist_dir must stay inside the project"},
    {"capture_parent_backslash", "[runtime]\noverlay_capture_persist_dir = 'a\\..'",
     "runtime.overlay_capture_persist_dir must stay inside the project"},
    {"floor_low", "[runtime]\noverlay_region_floor = '0xFFFF'",
     "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): "
     "0x0000FFFF"},
    {"floor_high", "[runtime]\noverlay_region_floor = 0x800000",
     "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): "
     "0x00800000"},
    {"floor_too_wide", "[runtime]\noverlay_region_floor = 4294967296",
     "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): "
     "4294967296"},
    {"floor_not_hex", "[runtime]\noverlay_region_floor = 'zz'",
     "config field 'runtime.overlay_region_floor': expected hex string, got 'zz' (no hexadecimal digits to convert)"},
    {"native_block_not_hex", "[runtime]\noverlay_native_block = ['80010000', 'q']",
     "config field 'runtime.overlay_native_block': expected hex string, got 'q' (no hexadecimal digits to convert)"},
    {"supersampling", "[video]\nsupersampling = 33", "[video] supersampling out of range (1..32): 33"},
    {"depth_margin", "[video]\ndepth24_trailing_margin = 65",
     "[video] depth24_trailing_margin out of range (0..64): 65"},
    {"resolution_one", "[video]\ninternal_resolution = 1",
     "[video] internal_resolution must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a number of lines"},
    {"resolution_high", "[video]\ninternal_resolution = 8641",
     "[video] internal_resolution must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a number of lines"},
    {"resolution_trailing_space", "[video]\ninternal_resolution = '720p '",
     "[video] internal_resolution must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a number of lines"},
    {"resolution_float", "[video]\ninternal_resolution = 720.0",
     "[video] internal_resolution must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a number of lines"},
    {"dynamic_min", "[video]\ndynamic_resolution_min = 'huge'",
     "[video] dynamic_resolution_min must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a number of lines"},
    {"reference_lines", "[video]\nresolution_reference_lines = 119",
     "[video] resolution_reference_lines out of range (120..1024): 119"},
    {"window_width", "[video]\nwindow_width = 7681", "[video] window_width out of range (640..7680): 7681"},
    {"antialiasing_mode", "[video]\nantialiasing_mode = 'FXAA'",
     "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": FXAA"},
    {"bloom_high", "[video]\nbloom = 2.0001", "[video] bloom out of range (0.0..2.0): 2.0001"},
    {"bloom_negative", "[video]\nbloom = -0.0001", "[video] bloom out of range (0.0..2.0): -0.0001"},
    {"bloom_nan", "[video]\nbloom = nan", "[video] bloom out of range (0.0..2.0): nan"},
    {"supersample_low", "[video]\nsupersample = 0.99", "[video] supersample out of range (1.0..4.0): 0.99"},
    {"texture_filtering", "[video]\ntexture_filtering = 'Bilinear'",
     "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": Bilinear"},
    {"fmv_filter", "[video]\nfmv_filter = 'soft'",
     "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": soft"},
    {"renderer", "[video]\nrenderer = 'OpenGL'",
     "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": OpenGL"},
    {"texture_lod", "[video]\ntexture_lod = 'on'", "[video] texture_lod must be \"off\" or \"mipmap\": on"},
    {"anisotropic_narrowed", "[video]\nanisotropic_filtering = 4294967313",
     "[video] anisotropic_filtering must be 1..16: 17"},
    {"dithering", "[video]\ndithering = 'none'", "[video] dithering must be \"on\", \"fine\" or \"off\": none"},
    {"pgxp_seam", "[video]\npgxp_seam = 'x'", "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\""},
    {"crt_filter", "[video]\ncrt_filter = 'tv'",
     "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": tv"},
    {"no_xa_hold_low", "[video]\nfmv_skip_no_xa_hold = 3",
     "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
    {"no_xa_hold_high", "[video]\nfmv_skip_no_xa_hold = 3601",
     "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
    {"frame_generation_method", "[video]\nframe_generation_method = 'warp'",
     "[video] frame_generation_method must be \"redraw\"|\"reprojection\": warp"},
    {"vsync", "[video]\nvsync = 'fast'",
     "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": fast"},
    {"interpolation_60", "[video]\nframe_interpolation_fps = 60",
     "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
    {"interpolation_negative", "[video]\nframe_interpolation_fps = -1",
     "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
    {"aspect_narrow", "[video]\naspect_ratio = '5:4'",
     "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", \"16:9\"): 5:4"},
    {"aspect_big_parts", "[video]\naspect_ratio = '100:30'",
     "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", \"16:9\"): "
     "100:30"},
    {"tamborel_late", "[tamborel_timing]\nextra_late = 61", "[tamborel_timing] extra_late out of range (0..60): 61"},
    {"tamborel_early", "[tamborel_timing]\nextra_early = -1", "[tamborel_timing] extra_early out of range (0..60): -1"},
    {"cycle_scale_zero", "[timing]\nguest_cycle_scale = 0", "[timing] guest_cycle_scale must be 1..64"},
    {"cycle_scale_high", "[timing]\nguest_cycle_scale = 65", "[timing] guest_cycle_scale must be 1..64"},
    {"gate_nine", "[timing]\nguest_cycle_scale_gate = [{}, {}, {}, {}, {}, {}, {}, {}, {}]",
     "[timing] guest_cycle_scale_gate: at most 8 predicates"},
    {"gate_addr_wide", "[timing.guest_cycle_scale_gate]\naddr = 4294967296\nvalue = 1",
     "[timing] guest_cycle_scale_gate: addr must be 0..0xFFFFFFFF"},
    {"gate_addr_negative", "[timing.guest_cycle_scale_gate]\naddr = -1\nvalue = 1",
     "[timing] guest_cycle_scale_gate: addr must be 0..0xFFFFFFFF"},
    {"gate_value_negative", "[timing.guest_cycle_scale_gate]\naddr = 0\nvalue = -1",
     "[timing] guest_cycle_scale_gate: value must be 0..0xFFFFFFFF"},
    {"gate_misaligned", "[timing.guest_cycle_scale_gate]\naddr = 0x80010002\nvalue = 1",
     "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
    {"gate_outside_ram", "[timing.guest_cycle_scale_gate]\naddr = 0x00800000\nvalue = 1",
     "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
    {"gate_size_three", "[timing.guest_cycle_scale_gate]\naddr = 0\nvalue = 1\nsize = 3",
     "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
    {"buffer_low", "[audio]\nbuffer_ms = 29", "[audio] buffer_ms out of range (30..500): 29"},
    {"buffer_high", "[audio]\nbuffer_ms = 501", "[audio] buffer_ms out of range (30..500): 501"},
    {"hybrid", "[controller]\np1_mode = 'HYBRID'",
     "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml value. "
     "Use \"analog\" or \"digital\" here."},
    {"deadzone", "[controller]\ndeadzone = 32768", "[controller] deadzone out of range (0..32767): 32768"},
    {"multitap_port_zero", "[controller]\nmultitap_port = 0", "[controller] multitap_port must be 1 or 2, got 0"},
    {"multitap_port_three", "[controller]\nmultitap_port = 3", "[controller] multitap_port must be 1 or 2, got 3"},
    {"shortcut_case", "[controller]\ndirect_shortcut = 'Rewind'",
     "[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or fast_forward_toggle, got 'Rewind'"},
    {"shortcut_without_button", "[controller]\ndirect_shortcut = 'fast_forward_toggle'",
     "[controller] direct_shortcut needs direct_shortcut_button"},
    {"anti_deadzone", "[controller]\nanti_deadzone = -1", "[controller] anti_deadzone out of range (0..32767): -1"},
    // Check order: sections in reading order whatever their place in the
    // file, keys in table order within a section.
    {"controller_after_video", "[controller]\ndeadzone = -5\n[video]\nsupersampling = 0",
     "[video] supersampling out of range (1..32): 0"},
    {"runtime_before_audio", "[audio]\nbuffer_ms = 1\n[runtime]\ndebug_port = -2",
     "[runtime] debug_port out of range (0..65535): -2"},
    {"debug_port_before_instant", "[runtime]\ninstant_max_per_frame = 0\ndebug_port = 70000",
     "[runtime] debug_port out of range (0..65535): 70000"},
    {"routes_before_capture_dir", "[runtime]\noverlay_capture_persist_dir = '/x'\nwarm_cd_routes = []",
     "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
    {"tamborel_before_timing", "[timing]\nguest_cycle_scale = 0\n[tamborel_timing]\nextra_early = 99",
     "[tamborel_timing] extra_early out of range (0..60): 99"},
    {"shortcut_before_anti_deadzone", "[controller]\nanti_deadzone = -1\ndirect_shortcut = 'x'",
     "[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or fast_forward_toggle, got 'x'"},
    {"gate_count_before_elements", "[timing]\nguest_cycle_scale_gate = [1, 2, 3, 4, 5, 6, 7, 8, 9]",
     "[timing] guest_cycle_scale_gate: at most 8 predicates"},
    {"capture_nul_before_root", "[runtime]\noverlay_capture_persist_dir = \"/a\\u0000\"",
     "runtime.overlay_capture_persist_dir must not contain a NUL byte"},
};

// Adds nothing to its base; the type exists to give the suite a name that TEST_P and the
// instantiation below share.
class GameDefaultsRefusal : public testing::TestWithParam<Refusal> {};

// The comparison is exact, so case and spacing count. ' DualShock' is reported as ' dualshock',
// which shows that the controller word is lowered but not trimmed, while 'FXAA' and 'OpenGL' come
// back as they were written.
TEST_P(GameDefaultsRefusal, GivesItsMessage) { EXPECT_EQ(error_of(GetParam().toml), GetParam().message); }

// The last argument names each test after its row, as in
// Messages/GameDefaultsRefusal.GivesItsMessage/debug_port_high. Without it GoogleTest would number
// the rows, and an inserted row would shift the names after it.
INSTANTIATE_TEST_SUITE_P(Messages, GameDefaultsRefusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal>& p) { return std::string(p.param.name); });

// Like Refusal, but for values of the wrong TOML type or a missing key, where the reader adds no
// message of its own.
struct LibraryError {
  const char* name;
  std::string toml;
  // Only the start is kept, because toml11 can go on with the place in the source, and the scratch
  // file's path is not fixed. The wording depends on the accessor: text in bloom fails in
  // toml::value::cast and text in pgxp_tolerance in as_floating(), so reading a key in another way
  // can break its row.
  std::string prefix;
};

// toml11's own errors pass through unchanged.
const LibraryError kLibraryErrors[] = {
    {"section_not_table", "runtime = 5", "[error] toml::value::as_table(): bad_cast to table"},
    {"bool_as_integer", "[runtime]\nfast_boot = 1", "[error] toml::value::as_boolean(): bad_cast to boolean"},
    {"integer_as_string", "[runtime]\ndebug_port = '80'", "[error] toml::value::as_integer(): bad_cast to integer"},
    {"floor_float", "[runtime]\noverlay_region_floor = 1.5", "[error] toml::value::as_integer(): bad_cast to integer"},
    {"route_lbas_text", "[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = ['a']",
     "[error] toml::value::cast: bad_cast to integer"},
    {"bloom_text", "[video]\nbloom = 'x'", "[error] toml::value::cast: bad_cast to floating"},
    {"supersample_bool", "[video]\nsupersample = true", "[error] toml::value::cast: bad_cast to floating"},
    {"tolerance_text", "[video]\npgxp_tolerance = 'x'", "[error] toml::value::as_floating(): bad_cast to floating"},
    {"languages_not_array", "[localization]\nlanguages = 'en'", "[error] toml::value::as_array(): bad_cast to array"},
    {"language_entry_not_table", "[localization]\nlanguages = ['en']",
     "[error] toml::value::as_table(): bad_cast to table"},
    {"gate_without_value", "[timing.guest_cycle_scale_gate]\naddr = 0", "[error] key \"value\" not found"},
    {"gate_entry_not_table", "[timing]\nguest_cycle_scale_gate = [1]",
     "[error] toml::value::as_table(): bad_cast to table"},
};

// A separate type from the suite above, since a fixture takes one parameter type.
class GameDefaultsLibraryError : public testing::TestWithParam<LibraryError> {};

TEST_P(GameDefaultsLibraryError, PassesThrough) {
  const std::string message = error_of(GetParam().toml);
  // substr stops at the end of a message shorter than the prefix, so such a message fails the
  // comparison instead of throwing. The full message is printed on failure, as the compared part
  // leaves out its end.
  EXPECT_EQ(message.substr(0, GetParam().prefix.size()), GetParam().prefix) << message;
}

// Uses the row names in the same way, so the rules for Refusal::name hold for this table too.
INSTANTIATE_TEST_SUITE_P(Toml11, GameDefaultsLibraryError, testing::ValuesIn(kLibraryErrors),
                         [](const testing::TestParamInfo<LibraryError>& p) { return std::string(p.param.name); });

// An empty file is valid TOML and parses to an empty table. The values below are therefore those a
// game gets when it leaves the sections out, and changing one changes such games.
TEST(GameDefaults, EmptyDocumentKeepsInitialValues) {
  const GameSettingsDefaults s = read("");
  EXPECT_EQ(s.language, "en");
  EXPECT_TRUE(s.openbios);
  EXPECT_EQ(s.renderer, 1);
  EXPECT_EQ(s.tamborel_mode, "stock");
  EXPECT_EQ(s.buffer_ms, 180);
  EXPECT_EQ(s.aspect_width, 4);
  EXPECT_EQ(s.aspect_height, 3);
  // Stays false only because the section is missing; OtherSections shows that a bare header sets
  // it.
  EXPECT_FALSE(s.tamborel_timing_present);
}

TEST(GameDefaults, RuntimeValuesAndFlags) {
  // One document sets many keys at once, which works because none of them is refused; a single bad
  // value would throw and lose the whole record.
  const GameSettingsDefaults s = read(
      "[localization]\nlanguage = 'de'\ndefault = 'fr'\n"
      "[runtime]\ndebug_port = 0\ncontroller = 'DualShock'\nmemcard_dir = 'cards'\n"
      "instant_max_per_frame = 4096\nturbo_loads = false\noverlay_autocompile_cmd = ''\n"
      "overlay_autocompile_cmd_tcc = 'tcc'\noverlay_capture_persist_dir = 'captures/..x'\n"
      "overlay_region_floor = '80010000'\noverlay_native_block = ['0x80020000', 'A0030000']\n");
  // Within [localization], default wins over language: 'de' and 'fr' are both given and 'fr' is
  // kept.
  EXPECT_EQ(s.language, "fr");
  // Port 0 lies inside the allowed range, so the flag is needed to tell a port set to 0 from a key
  // left out.
  EXPECT_TRUE(s.has_debug_port);
  EXPECT_EQ(s.debug_port, 0);
  EXPECT_EQ(s.controller, "dualshock");
  // A relative folder is joined to the project root; the absolute one further down is kept as it
  // is.
  EXPECT_EQ(s.memcard_dir, std::filesystem::path("/proj/cards"));
  EXPECT_EQ(s.instant_max_per_frame, 4096);
  // The flag follows the presence of the key, not its value: turbo_loads is given as false and the
  // flag is still true.
  EXPECT_TRUE(s.has_turbo_loads);
  EXPECT_FALSE(s.turbo_loads);
  // An empty command counts as not given, although its key is present.
  EXPECT_FALSE(s.has_overlay_autocompile_cmd);
  EXPECT_TRUE(s.has_overlay_autocompile_cmd_tcc);
  // The parent check looks at whole path parts, so '..x' passes while 'a/../b' is refused. Unlike
  // memcard_dir, the value stays relative and is not joined to the root.
  EXPECT_EQ(s.overlay_capture_persist_dir, "captures/..x");
  // Text is read as hexadecimal even without 0x. The range applies to the physical part, here
  // 0x10000, the lowest address allowed, yet the stored value keeps its KSEG0 prefix.
  EXPECT_EQ(s.overlay_region_floor, 0x80010000u);
  // The order of the list is kept, and both spellings, with and without 0x, are accepted.
  EXPECT_EQ(s.overlay_native_block, (std::vector<uint32_t>{0x80020000u, 0xA0030000u}));

  EXPECT_EQ(read("[runtime]\nmemcard_dir = '/abs/cards'\nlanguage = 'ja'\n[localization]\ndefault = 'fr'").memcard_dir,
            std::filesystem::path("/abs/cards"));
  // A language in [runtime] wins over the default in [localization], whatever their order in the
  // file.
  EXPECT_EQ(read("[runtime]\nlanguage = 'ja'\n[localization]\ndefault = 'fr'").language, "ja");
  // The floor may also be a TOML integer; 0x7FFFFF is the highest physical address accepted, one
  // below the refused floor_high.
  EXPECT_EQ(read("[runtime]\noverlay_region_floor = 0x7FFFFF").overlay_region_floor, 0x7FFFFFu);
  // The KSEG1 form of physical 0x10000, also kept with its prefix.
  EXPECT_EQ(read("[runtime]\noverlay_region_floor = '0xA0010000'").overlay_region_floor, 0xA0010000u);
  // A digit before the colon is no drive letter, so '1:x' passes where 'C:x' is refused.
  EXPECT_EQ(read("[runtime]\noverlay_capture_persist_dir = '1:x'").overlay_capture_persist_dir, "1:x");
}

TEST(GameDefaults, WarmRoutesKeepOrderAndWarnForTheOldTable) {
  testing::internal::CaptureStderr();
  // Both routes arm at 1, but their first LBAs are 2 and 4. A duplicate needs the same arm and the
  // same first LBA, so the two may stand together.
  const GameSettingsDefaults s = read(
      "[runtime.warm_cd_route]\narm_lba = 1\nlbas = [2, 3]\n"
      "[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [4]\ninstant_max_per_frame = 8\n");
  // The whole captured text is compared, so a second warning or any other output to stderr during
  // the read would fail the test.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "varnlode: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n");
  // ASSERT stops the test here, since the lines below index the list.
  ASSERT_EQ(s.warm_cd_routes.size(), 2u);
  // The route of the old table goes in ahead of those of the array.
  EXPECT_EQ(s.warm_cd_routes[0].lbas, (std::vector<int32_t>{2, 3}));
  // The old table gives no limit of its own, so the route takes the default of 32; the second
  // route sets 8.
  EXPECT_EQ(s.warm_cd_routes[0].instant_max_per_frame, 32);
  EXPECT_EQ(s.warm_cd_routes[1].instant_max_per_frame, 8);

  // The warning goes out before the route is checked.
  testing::internal::CaptureStderr();
  // Only the fact of a refusal matters here. An arm_lba of -1 is below the range, and the captured
  // warning shows that it was printed although the read then failed.
  EXPECT_NE(error_of("[runtime.warm_cd_route]\narm_lba = -1\nlbas = [1]"), "(accepted)");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("deprecated"), std::string::npos);
}

TEST(GameDefaults, VideoWordsAndNumbers) {
  // Words for the two resolutions are matched without regard to case, whereas texture_filtering
  // refuses 'Bilinear' for its capital.
  const GameSettingsDefaults s = read(
      "[video]\ninternal_resolution = '4K'\ndynamic_resolution_min = 'Display'\ntexture_filtering = 'xbr'\n"
      "dithering = 'scaled'\nvsync = 'adaptive'\nbloom = 2\nsupersample = 1.0004\nscanline_strength = 3\n"
      "pgxp_tolerance = 0\npost_shader = 'shaders/crt.glsl'\naspect_ratio = '+16:9'\nanisotropic_filtering = 16\n"
      "frame_interpolation_fps = 90\nfmv_skip_total_table = 4294967295\n");
  EXPECT_EQ(s.internal_resolution, 2160);
  // The word display is stored as -1 and native as 1, so neither can be mistaken for a line count,
  // which starts at 2.
  EXPECT_EQ(s.dynamic_resolution_min, -1);
  EXPECT_EQ(s.texture_filtering, 3);
  // 'scaled' is accepted and gives 1, although the refusal message for dithering names only on,
  // fine and off.
  EXPECT_EQ(s.dithering, 1);
  EXPECT_EQ(s.vsync, -1);
  // An integer is accepted where a fraction is expected, and 2 is the inclusive upper limit.
  EXPECT_FLOAT_EQ(s.bloom, 2.0f);
  // The factor is kept in thousandths: 1.0004 times 1000 is 1000.4, stored as 1000, and 1.5
  // further down gives 1500.
  EXPECT_EQ(s.supersample_permille, 1000);
  // Out-of-range strengths are clamped, not refused as bloom's are: 3 becomes 1.0, and -1 further
  // down becomes 0.0.
  EXPECT_DOUBLE_EQ(s.scanline_strength, 1.0);
  // A tolerance of 0 is a real setting, so the flag records that the key was given.
  EXPECT_TRUE(s.has_pgxp_tolerance);
  EXPECT_DOUBLE_EQ(s.pgxp_tolerance, 0.0);
  EXPECT_EQ(s.post_shader, std::filesystem::path("/proj/shaders/crt.glsl"));
  EXPECT_EQ(s.aspect_width, 16);
  EXPECT_EQ(s.aspect_height, 9);
  // 4294967295 is 2^32 - 1, which reads as -1 once stored in a signed 32-bit field. The key has no
  // range check that would refuse it.
  EXPECT_EQ(s.fmv_skip_total_table, -1);

  EXPECT_EQ(read("[video]\nsupersample = 1.5").supersample_permille, 1500);
  EXPECT_EQ(read("[video]\nsupersample = 4").supersample_permille, 4000);
  // A leading zero does not mean octal: '0720' gives 720 lines, not 464.
  EXPECT_EQ(read("[video]\ninternal_resolution = '0720'").internal_resolution, 720);
  EXPECT_EQ(read("[video]\nvsync = 'immediate'").vsync, 0);
  EXPECT_DOUBLE_EQ(read("[video]\nscanline_strength = -1").scanline_strength, 0.0);
  // An empty shader path stays empty. Joined to the root it would name the project folder and no
  // longer look unset.
  EXPECT_TRUE(read("[video]\npost_shader = ''").post_shader.empty());
}

TEST(ResolutionAndAspectRules, Table) {
  // One resolution text with its expected result; lines counts only where ok is true.
  struct Case {
    const char* text;
    bool ok;
    int32_t lines;
  };
  // Covers both ends of the numeric range, 2 and 8640, with their neighbours 1 and 8641. The
  // number 1 is refused although native gives 1, so that value can only come from the word. The
  // twelve-digit text does not fit in 32 bits and must be refused, not cut down to a number in
  // range.
  const Case resolutions[] = {{"native", true, 1}, {"1080P", true, 1080}, {"8k", true, 4320},
                              {"720", true, 720},  {"2", true, 2},        {"8640", true, 8640},
                              {"1", false, 0},     {"8641", false, 0},    {"123456789012", false, 0},
                              {"-720", false, 0},  {"", false, 0},        {" 720", false, 0}};
  for (const Case& c : resolutions) {
    // 77 is a marker that no row expects as a result. Finding it again after a refusal proves that
    // the output was left alone.
    int32_t lines = 77;
    EXPECT_EQ(config_parse_resolution_name(c.text, &lines), c.ok) << c.text;
    EXPECT_EQ(lines, c.ok ? c.lines : 77) << c.text;
  }
  // A null text is refused before either pointer is used.
  EXPECT_FALSE(config_parse_resolution_name(nullptr, nullptr));

  // 4:3 and 32:9 are the two limits and both belong to the range. A plus sign or a space in front
  // is accepted, unlike in resolutions, where ' 720' is refused.
  const char* accepted[] = {"4:3", "16:9", "21:9", "32:9", "+16:9", " 16:9"};
  // 5:4 is 1.25, below 4:3, and 33:9 is about 3.67, above 32:9 at about 3.56. 100:30 is about 3.33
  // and inside the range, so it is refused for the size of its parts and not for its shape.
  // 4294967312 is 2^32 + 16 and would pass as 16:9 if it were cut to 32 bits.
  const char* refused[] = {"5:4", "33:9", "100:30", "16:9:1", ":9", "16:", "16 :9", "0:0", "16", "4294967312:9"};
  for (const char* text : accepted) {
    int32_t w = 0, h = 0;
    EXPECT_TRUE(config_parse_aspect_ratio(text, &w, &h)) << text;
  }
  for (const char* text : refused) {
    // Starts from a value no accepted text in this test gives as a width, to show that a refusal
    // does not write it.
    int32_t w = 7, h = 7;
    EXPECT_FALSE(config_parse_aspect_ratio(text, &w, &h)) << text;
    EXPECT_EQ(w, 7);
  }
}

TEST(GameDefaults, OtherSections) {
  // Several values sit exactly on a limit to show that it is included: extra_early 60,
  // guest_cycle_scale 64 and buffer_ms 30.
  const GameSettingsDefaults s = read(
      "[localization]\nlanguages = [{code = 'en', label = 'English'}, {label = 'none'}, {code = ''}, {code = 'de'}]\n"
      "[tamborel_timing]\nmode = 'Stock'\nextra_early = 60\n"
      "[timing]\nguest_cycle_scale = 64\nguest_cycle_scale_gate = [{addr = 0x80010002, size = 2, value = 5}, "
      "{addr = 0xA01FFFFC, value = 1, mask = 0xFF}]\n"
      "[audio]\nbuffer_ms = 30\n"
      "[controller]\ndefault_analog = false\np1_analog = true\np2_mode = 'dualshock'\np1_device = ''\n"
      "multitap_port = 2\ndirect_shortcut = 'rewind'\ndirect_shortcut_button = 'l3'\n");
  // Two of the four entries remain: one without a code and one with an empty code are dropped, not
  // refused.
  ASSERT_EQ(s.languages.size(), 2u);
  EXPECT_EQ(s.languages[0].label, "English");
  // Without a label, the code serves as the label.
  EXPECT_EQ(s.languages[1].label, "de");
  EXPECT_TRUE(s.tamborel_timing_present);
  EXPECT_EQ(s.tamborel_mode, "stock");
  EXPECT_EQ(s.tamborel_extra_early, 60);
  EXPECT_EQ(s.guest_cycle_scale, 64);
  ASSERT_EQ(s.guest_cycle_scale_gate.size(), 2u);
  // 0x80010002 is aligned for size 2. The row gate_misaligned uses the same address without a size
  // and is refused, because the default size is 4.
  EXPECT_EQ(s.guest_cycle_scale_gate[0].size, 2u);
  EXPECT_EQ(s.guest_cycle_scale_gate[1].mask, 0xFFu);
  // No size is given, so 4 applies, and 0xA01FFFFC is a multiple of 4.
  EXPECT_EQ(s.guest_cycle_scale_gate[1].size, 4u);
  EXPECT_EQ(s.buffer_ms, 30);
  EXPECT_TRUE(s.pad_modes_set);
  // The player's own p1_analog = true wins over default_analog = false; 1 stands for analog.
  EXPECT_EQ(s.p1_pad_mode, 1);
  EXPECT_EQ(s.p2_pad_mode, 1);  // an unknown word gives analog
  // An empty device name counts as not given, like the empty autocompile command.
  EXPECT_FALSE(s.has_p1_device);
  EXPECT_EQ(s.multitap_port, 2);
  EXPECT_EQ(s.direct_shortcut_button, "l3");

  // The header alone is enough, even with no keys under it.
  EXPECT_TRUE(read("[tamborel_timing]").tamborel_timing_present);
  // A single table is taken as a list of one predicate, so the array form is needed only for
  // several.
  EXPECT_EQ(read("[timing.guest_cycle_scale_gate]\naddr = 0x80010000\nvalue = 1").guest_cycle_scale_gate.size(), 1u);
  // An empty list is accepted and means no predicates, unlike warm_cd_routes, which must hold at
  // least one.
  EXPECT_TRUE(read("[timing]\nguest_cycle_scale_gate = []").guest_cycle_scale_gate.empty());
  const GameSettingsDefaults digital = read("[controller]\ndefault_analog = false\np1_analog = true");
  EXPECT_EQ(digital.p1_pad_mode, 1);
  // Player 2 has no key of its own and falls back to default_analog = false, stored as 2 for
  // digital.
  EXPECT_EQ(digital.p2_pad_mode, 2);
  // A button without a shortcut is dropped silently, while a shortcut without a button is refused.
  EXPECT_EQ(read("[controller]\ndirect_shortcut_button = 'x'").direct_shortcut_button, "");
}

// A caller that catches the error gets a cleared record, neither its earlier values nor a
// half-read mix, so settings worth keeping must be copied before the call.
TEST(GameDefaults, RefusalResetsTheRecord) {
  GameSettingsDefaults settings;
  settings.window_title = "stale";
  // The language entry is valid and buffer_ms = 1 is below the minimum of 30, so the audio section
  // causes the refusal.
  EXPECT_THROW(config_read_game_settings(
                   settings, parse("[localization]\nlanguages = [{code = 'en'}]\n[audio]\nbuffer_ms = 1"), "/proj"),
               std::runtime_error);
  // No language from the refused document may remain.
  EXPECT_TRUE(settings.languages.empty());
  // The title was set before the call and the document never mentions it, so only a reset of the
  // whole record can have emptied it.
  EXPECT_TRUE(settings.window_title.empty());
}

}  // namespace
