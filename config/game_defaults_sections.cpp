// game.toml [tamborel_timing], [timing], [audio] and [controller]: timing
// offsets, the guest clock scale and its RAM gate, the audio buffer and the
// pad set-up.
#include <fmt/format.h>
#include <toml.hpp>

#include <string>

#include "config/game_defaults_keys.h"
#include "config/game_defaults_reader.h"
#include "config/user_settings.h"

namespace {

// Reads four tables of game.toml into GameSettingsDefaults, with one entry point for each table.
// Absent keys leave their fields alone, and numbers are tested as 64-bit values before they are
// narrowed. Where a has_ flag exists, it lets later code tell a configured value from an initial
// one. Two parts depend on order: the pad mode keys, where a later key overrides an earlier one,
// and the direct shortcut, which requires its button key. Gate predicates are validated one at a
// time and appended to a list.
constexpr size_t kMaxGatePredicates = 8;

// Only main-RAM addresses (below 8 MiB physical, any segment), aligned to
// the size.
bool gate_predicate_valid(const CycleScaleGatePredicate& p) {
  if (p.size != 1 && p.size != 2 && p.size != 4) return false;
  // One mask tests both rules. size - 1 covers the low bits that alignment needs clear, and
  // 0x1F800000 covers bits 23 to 28, which are zero below 8 MiB. The top three bits stay free for
  // the segment. 0x80010002 passes with size 2 but fails with size 4, where the mask includes bit
  // 1, and 0x1F800000 itself fails with every size.
  return (p.addr & ((p.size - 1) | 0x1F800000u)) == 0;
}

void read_gate(GameSettingsDefaults& s, const toml::value& gate) {
  // A single table is wrapped as a list of one, so both spellings share the loop. An empty array
  // adds no predicate and is not refused.
  const toml::array predicates = gate.is_array() ? gate.as_array() : toml::array{gate};
  if (predicates.size() > kMaxGatePredicates) config_refuse("[timing] guest_cycle_scale_gate: at most 8 predicates");
  for (const toml::value& element : predicates) {
    CycleScaleGatePredicate predicate;
    // addr and value are required: the helper uses toml::find, which throws when the key is
    // missing. size and mask are looked up first and otherwise keep the initial values of
    // CycleScaleGatePredicate.
    predicate.addr = config_read_cycle_scale_gate(element, "addr");
    predicate.value = config_read_cycle_scale_gate(element, "value");
    if (config_toml_find(element, "size")) predicate.size = config_read_cycle_scale_gate(element, "size");
    if (config_toml_find(element, "mask")) predicate.mask = config_read_cycle_scale_gate(element, "mask");
    // Runs after the optional size is read, because the alignment rule depends on it.
    if (!gate_predicate_valid(predicate))
      config_refuse("[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4");
    s.guest_cycle_scale_gate.push_back(predicate);
  }
}

// Shared by deadzone and anti_deadzone. The message is a run-time format string, so the compiler
// does not check its placeholder: keep exactly one "{}" for the number. The flag is set only once
// the value has passed.
void read_range(const toml::value& section, const char* key, int32_t& field, bool& present, const char* message) {
  const toml::value* value = config_toml_find(section, key);
  if (!value) return;
  const int64_t number = value->as_integer();
  if (number < 0 || number > 32767) config_refuse(fmt::format(fmt::runtime(message), number));
  field = static_cast<int32_t>(number);
  present = true;
}

// Yields the same numbers the pad mode fields hold, so true is stored as 1 and false as 2, and 0
// never comes from the boolean keys.
int32_t analog_mode(bool analog) { return analog ? 1 : 2; }

// The order of the blocks is the precedence, lowest first: the shared key comes before the
// per-player keys, and the boolean keys before the mode words. With default_analog true and
// p1_analog false, player 1 gets 2 and player 2 gets 1. Adding default_mode then overwrites both,
// and only p1_mode or p2_mode can change that again.
void read_pad_modes(GameSettingsDefaults& s, const toml::value& section) {
  if (const toml::value* value = config_toml_find(section, "default_analog")) {
    s.p1_pad_mode = s.p2_pad_mode = analog_mode(value->as_boolean());
    s.pad_modes_set = true;
  }
  if (const toml::value* value = config_toml_find(section, "p1_analog")) {
    s.p1_pad_mode = analog_mode(value->as_boolean());
    s.pad_modes_set = true;
  }
  if (const toml::value* value = config_toml_find(section, "p2_analog")) {
    s.p2_pad_mode = analog_mode(value->as_boolean());
    s.pad_modes_set = true;
  }
  if (const toml::value* value = config_toml_find(section, "default_mode")) {
    s.p1_pad_mode = s.p2_pad_mode = config_parse_pad_mode_strict(value->as_string().str, 1);
    s.pad_modes_set = true;
  }
  if (const toml::value* value = config_toml_find(section, "p1_mode")) {
    s.p1_pad_mode = config_parse_pad_mode_strict(value->as_string().str, 1);
    s.pad_modes_set = true;
  }
  if (const toml::value* value = config_toml_find(section, "p2_mode")) {
    s.p2_pad_mode = config_parse_pad_mode_strict(value->as_string().str, 1);
    s.pad_modes_set = true;
  }
}

void read_direct_shortcut(GameSettingsDefaults& s, const toml::value& section) {
  const toml::value* value = config_toml_find(section, "direct_shortcut");
  // A direct_shortcut_button on its own is ignored, since the function leaves before looking for
  // it.
  if (!value) return;
  const std::string& shortcut = value->as_string().str;
  // Compared exactly, so "Rewind" with a capital is refused, unlike the tamborel mode word, which
  // is lowered before it is stored.
  if (shortcut != "rewind" && shortcut != "fast_forward" && shortcut != "save_state_menu" &&
      shortcut != "fast_forward_toggle")
    config_refuse(fmt::format(
        "[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or fast_forward_toggle, got '{}'",
        shortcut));
  s.direct_shortcut = shortcut;
  const toml::value* button = config_toml_find(section, "direct_shortcut_button");
  // The dereference below relies on this refusal not returning.
  if (!button) config_refuse("[controller] direct_shortcut needs direct_shortcut_button");
  s.direct_shortcut_button = button->as_string().str;
}

}  // namespace

// toml::find throws when the key is missing, so the callers below first ask config_toml_find
// whether an optional key is there.
int32_t config_read_tamborel_timing(const toml::value& table, const std::string& key) {
  const int64_t value = toml::find(table, key).as_integer();
  if (value < 0 || value > 60) config_refuse(fmt::format("[tamborel_timing] {} out of range (0..60): {}", key, value));
  return static_cast<int32_t>(value);
}

uint32_t config_read_cycle_scale_gate(const toml::value& table, const std::string& key) {
  const int64_t value = toml::find(table, key).as_integer();
  // After this test the cast keeps the value exactly. Without it, -1 would silently become
  // 0xFFFFFFFF.
  if (value < 0 || value > 0xFFFFFFFFLL)
    config_refuse("[timing] guest_cycle_scale_gate: " + key + " must be 0..0xFFFFFFFF");
  return static_cast<uint32_t>(value);
}

void config_read_tamborel_timing_defaults(GameSettingsDefaults& s, const toml::value& section) {
  // Set before any key is read, so even an empty table counts as present.
  s.tamborel_timing_present = true;
  if (const toml::value* value = config_toml_find(section, "mode"))
    s.tamborel_mode = config_ascii_lower(value->as_string().str);
  if (config_toml_find(section, "extra_early"))
    s.tamborel_extra_early = config_read_tamborel_timing(section, "extra_early");
  if (config_toml_find(section, "extra_late"))
    s.tamborel_extra_late = config_read_tamborel_timing(section, "extra_late");
}

void config_read_timing_defaults(GameSettingsDefaults& s, const toml::value& section) {
  if (const toml::value* value = config_toml_find(section, "guest_cycle_scale")) {
    const int64_t scale = value->as_integer();
    if (scale < 1 || scale > 64) config_refuse("[timing] guest_cycle_scale must be 1..64");
    s.guest_cycle_scale = static_cast<int32_t>(scale);
  }
  config_read_bool_key(section, "guest_cycle_scale_gated", s.guest_cycle_scale_gated);
  // Accepts one table or an array of tables; read_gate sorts out which.
  if (const toml::value* gate = config_toml_find(section, "guest_cycle_scale_gate")) read_gate(s, *gate);
}

void config_read_audio_defaults(GameSettingsDefaults& s, const toml::value& section) {
  if (const toml::value* value = config_toml_find(section, "buffer_ms")) {
    const int64_t ms = value->as_integer();
    if (ms < 30 || ms > 500) config_refuse(fmt::format("[audio] buffer_ms out of range (30..500): {}", ms));
    s.buffer_ms = static_cast<int32_t>(ms);
  }
  config_read_bool_key(section, "spu_hq", s.spu_hq);
}

void config_read_controller_defaults(GameSettingsDefaults& s, const toml::value& section) {
  read_pad_modes(s, section);
  if (const toml::value* value = config_toml_find(section, "p1_device")) {
    s.p1_device = value->as_string().str;
    // An empty device name is stored but counts as not set, so it cannot pass for a deliberate
    // choice.
    s.has_p1_device = !s.p1_device.empty();
  }
  if (const toml::value* value = config_toml_find(section, "p2_device")) {
    s.p2_device = value->as_string().str;
    s.has_p2_device = !s.p2_device.empty();
  }
  config_read_bool_key(section, "lock_mode", s.lock_mode);
  config_read_bool_key(section, "lock_device", s.lock_device);
  read_range(section, "deadzone", s.deadzone, s.has_deadzone, "[controller] deadzone out of range (0..32767): {}");
  if (const toml::value* value = config_toml_find(section, "multitap_port")) {
    const int64_t port = value->as_integer();
    // Ports are numbered from 1 here, and the number is stored without shifting to a zero base.
    if (port != 1 && port != 2) config_refuse(fmt::format("[controller] multitap_port must be 1 or 2, got {}", port));
    s.multitap_port = static_cast<int32_t>(port);
    s.has_multitap_port = true;
  }
  config_read_bool_key(section, "multitap", s.multitap, &s.has_multitap);
  config_read_bool_key(section, "multitap_analog", s.multitap_analog, &s.has_multitap_analog);
  config_read_bool_key(section, "legacy_pad_config", s.legacy_pad_config);
  read_direct_shortcut(s, section);
  read_range(section, "anti_deadzone", s.anti_deadzone, s.has_anti_deadzone,
             "[controller] anti_deadzone out of range (0..32767): {}");
}
