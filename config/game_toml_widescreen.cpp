// [widescreen] base keys, then its nested tables in reading order.
#include <fmt/format.h>
#include <toml.hpp>

#include <set>
#include <stdexcept>

#include "config/config_parse.h"
#include "config/game_toml_sections.h"

namespace {

// Reads the widescreen switches, addresses and screen-bound sites, then hands the nested tables to
// their own readers. The base keys come first, with groups that belong together checked as they
// are read, and failures carry the file's path. Without a [widescreen] table nothing is changed,
// so the defaults written here, such as native_wide being true, apply only when the table exists.
bool read_word_choice(const toml::value& table, const std::string& key, const char* false_word,
                      const char* true_word, const std::string& path) {
  const toml::value* value = config_toml_find(table, key);
  if (!value) return false;
  const std::string& text = value->as_string().str;
  if (text == false_word) return false;
  if (text == true_word) return true;
  config_fail_in_file(path, fmt::format("[widescreen] {} must be \"{}\" or \"{}\", got \"{}\"", key, false_word, true_word,
                         text));
}

// Absent and an explicit zero give the same result, so a caller that must tell them apart has to
// look for the key itself.
uint32_t read_hex_or_zero(const toml::value& table, const std::string& key) {
  const toml::value* value = config_toml_find(table, key);
  return value ? config_parse_hex_field(value->as_string().str, "widescreen." + key) : 0;
}

// Accepts instructions that load a constant into a register. For example 0x24020140 is ADDIU with
// rs 0, rt 2 and immediate 320, and it passes; 0x24420140 has rs 2 and is refused, because its
// result depends on another register.
void check_signed_x_expected(uint32_t expected, const std::string& path) {
  // The second mask leaves out bit 27, so one comparison covers both ORI (0x34000000) and LUI
  // (0x3C000000).
  const bool addiu_ori_lui =
      (expected & 0xFC000000u) == 0x24000000u || (expected & 0xF4000000u) == 0x34000000u;
  if (!addiu_ori_lui) config_fail_in_file(path, "[[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI");
  // Under this mask ADDIU and ORI both give 0x24000000, while LUI gives 0x2C000000 and leaves
  // here. The field checks below therefore apply to the first two.
  if ((expected & 0x2C000000u) != 0x24000000u) return;  // LUI: any register and immediate
  if ((expected & 0x03E00000u) != 0) config_fail_in_file(path, "[[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero");
  // A write to $zero is discarded by the processor, so such an instruction could not carry a
  // bound.
  if ((expected & 0x001F0000u) == 0) config_fail_in_file(path, "[[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero");
  if ((expected & 0xFFFFu) == 0) {
    config_fail_in_file(path, "[[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge");
  }
}

void read_signed_x_bounds(const toml::value& list, const std::string& path,
                          std::vector<SignedXBoundConfig>& out) {
  std::set<uint32_t> physical_addresses;
  for (const toml::value& entry : list.as_array()) {
    SignedXBoundConfig bound;
    bound.address = config_toml_hex(entry, "address", "widescreen.signed_x_bound.address");
    bound.expected = config_toml_hex(entry, "expected", "widescreen.signed_x_bound.expected");
    check_signed_x_expected(bound.expected, path);
    // Compares physical addresses, so the same instruction named through two segments is a
    // duplicate. The message shows the address as written in the file.
    if (!physical_addresses.insert(bound.address & 0x1FFFFFFFu).second) {
      config_fail_in_file(path, fmt::format("duplicate [[widescreen.signed_x_bound]] address 0x{:08X}", bound.address));
    }
    out.push_back(bound);
  }
}

void read_base_keys(const toml::value& ws, const std::string& path, GameConfig& config) {
  if (const toml::value* funcs = config_toml_find(ws, "sprite_tag_funcs")) {
    config_toml_append_hex_list(*funcs, "widescreen.sprite_tag_funcs", config.sprite_tag_funcs);
  }
  config.sprite_anchor_addr = read_hex_or_zero(ws, "sprite_anchor_addr");
  // The tag list must already be read at this point. An anchor of "0" is treated like a missing
  // one, and without tag functions no anchor is needed.
  if (config.sprite_anchor_addr == 0 && !config.sprite_tag_funcs.empty()) {
    config_fail_in_file(path, "[widescreen] sprite_tag_funcs requires sprite_anchor_addr");
  }
  config.hud_sprt_squash = config_toml_bool_or(ws, "hud_sprt_squash", false);
  config.auto_ui_squash = config_toml_bool_or(ws, "auto_ui_squash", false);
  // The result is true for the second word. Absence gives the first word's meaning, and the
  // comparison is case-sensitive.
  config.auto_ui_anchor_in_place = read_word_choice(ws, "auto_ui_anchor", "edges", "in_place", path);
  config.auto_ui_size_proportional = read_word_choice(ws, "auto_ui_size", "original", "proportional", path);
  config.full_2d = config_toml_bool_or(ws, "full_2d", false);
  config.gte_game_mode = config_toml_bool_or(ws, "gte_game_mode", false);
  config.precise_nclip = config_toml_bool_or(ws, "precise_nclip", false);

  const toml::value* state_addr = config_toml_find(ws, "gameplay_state_addr");
  const toml::value* state_values = config_toml_find(ws, "gameplay_state_values");
  // True when just one key is present; both or neither is fine.
  if (!state_addr != !state_values) {
    config_fail_in_file(path, "[widescreen] gameplay_state_addr and gameplay_state_values must be set together");
  }
  if (state_addr) {
    config.gameplay_state_addr =
        config_parse_hex_field(state_addr->as_string().str, "widescreen.gameplay_state_addr");
    config_toml_append_hex_list(*state_values, "widescreen.gameplay_state_values",
                                config.gameplay_state_values);
    if (config.gameplay_state_values.empty()) config_fail_in_file(path, "[widescreen] gameplay_state_values must not be empty");
  }

  config.native_wide = config_toml_bool_or(ws, "native_wide", true);
  config.nw_hud_corners = config_toml_bool_or(ws, "nw_hud_corners", false);

  // Presence is tested rather than value, because read_hex_or_zero would make a missing end look
  // like address zero.
  const bool has_lo = config_toml_find(ws, "nw_left_hud_packet_lo") != nullptr;
  const bool has_hi = config_toml_find(ws, "nw_left_hud_packet_hi") != nullptr;
  if (has_lo != has_hi) {
    config_fail_in_file(path, "[widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together");
  }
  if (has_lo) {
    config.nw_left_hud_packet_lo = read_hex_or_zero(ws, "nw_left_hud_packet_lo");
    config.nw_left_hud_packet_hi = read_hex_or_zero(ws, "nw_left_hud_packet_hi");
    // The low end must be strictly below the high end, so equal values are refused too.
    if (config.nw_left_hud_packet_lo >= config.nw_left_hud_packet_hi) {
      config_fail_in_file(path, "[widescreen] nw_left_hud_packet range is empty or reversed");
    }
  }

  config.nw_backdrop = config_toml_bool_or(ws, "nw_backdrop", false);
  config.clear_reveal = config_toml_bool_or(ws, "clear_reveal", false);
  config.nw_flat_backdrop = config_toml_bool_or(ws, "nw_flat_backdrop", false);
  config.nw_phase_backdrop = config_toml_bool_or(ws, "nw_phase_backdrop", false);
  config.nw_textured_edges = config_toml_bool_or(ws, "nw_textured_edges", false);
  if (const toml::value* scale = config_toml_find(ws, "nw_textured_edge_scale")) {
    config.nw_textured_edge_scale = static_cast<int32_t>(scale->as_integer());
    const int32_t value = config.nw_textured_edge_scale;
    // Zero is allowed as a special case outside the range: 0, 100 and 400 pass, while 99, 401 and
    // negative numbers fail.
    if (value != 0 && (value < 100 || value > 400)) {
      config_fail_in_file(path, "[widescreen] nw_textured_edge_scale must be 0 or in [100, 400]");
    }
  }
  config.nw_full_mirror = config_toml_bool_or(ws, "nw_full_mirror", false);
  if (const toml::value* bounds = config_toml_find(ws, "signed_x_bound")) {
    read_signed_x_bounds(*bounds, path, config.signed_x_bounds);
  }
  config.offer = config_toml_bool_or(ws, "offer", true);
  config.offer_ultrawide = config_toml_bool_or(ws, "offer_ultrawide", false);
  config.adaptive_view = config_toml_bool_or(ws, "adaptive_view", false);
}

}  // namespace

void game_toml_read_widescreen(const GameTomlReading& reading, GameConfig& config) {
  const toml::value* ws = config_toml_find(reading.root, "widescreen");
  if (!ws) return;
  read_base_keys(*ws, reading.path, config);
  if (const toml::value* cull = config_toml_find(*ws, "cull")) {
    game_toml_read_cull(*cull, reading, config);
    // Receives the whole cull table, not a table of its own, and so runs whenever
    // [widescreen.cull] exists.
    game_toml_read_aspect_cone(*cull, reading, config);
  }
  // Takes the [widescreen] table itself and does not depend on cull being present.
  game_toml_read_bg2d_backdrop_dome(*ws, config);
}
