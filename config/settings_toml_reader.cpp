// settings.toml reader. Lenient: a value of the wrong type, out of range or
// an unknown word is skipped without a message; only an unreadable file is
// reported, through syntax_error.
#include <cstdlib>
#include <system_error>
#include <toml.hpp>

#include "config/game_defaults.h"
#include "config/game_defaults_keys.h"
#include "config/game_defaults_reader.h"
#include "config/user_settings.h"
#include "text/toml_parse.h"

namespace {

// A section bound to anything but a table counts as absent.
const toml::value* find_table(const toml::value& root, const char* name) {
  // A missing section and one such as video = 3 both give null here, so read_sections passes over
  // them and their fields keep the values the record started with.
  const toml::value* section = config_toml_find(root, name);
  return section && section->is_table() ? section : nullptr;
}

// The field changes only on a real boolean. A missing key, 1 or "true" leaves value and present as
// they were, and present later decides whether the writer emits the key.
void read_bool(const toml::value& section, const char* key, SettingValue<bool>& field) {
  const toml::value* value = config_toml_find(section, key);
  if (!value || !value->is_boolean()) return;
  field.value = value->as_boolean();
  field.present = true;
}

// The full 64-bit integer within low..high.
void read_integer(const toml::value& section, const char* key, SettingValue<int32_t>& field, int64_t low,
                  int64_t high) {
  const toml::value* value = config_toml_find(section, key);
  if (!value || !value->is_integer()) return;
  const int64_t number = value->as_integer();
  // The range is tested on the 64-bit number before the cast, so 4294967297 is dropped instead of
  // wrapping to 1. A number outside the range is skipped, not clamped.
  if (number < low || number > high) return;
  field.value = static_cast<int32_t>(number);
  field.present = true;
}

// The low 32 bits of an integer, as a signed number.
bool read_int32(const toml::value& section, const char* key, int32_t* out) {
  // There is no range check here: 4294967297 arrives as 1, so each caller tests, snaps or bounds
  // the result itself. On false, *out is left untouched.
  const toml::value* value = config_toml_find(section, key);
  if (!value || !value->is_integer()) return false;
  *out = static_cast<int32_t>(value->as_integer());
  return true;
}

// The pointer leads into the parsed tree and is valid only while the root in
// config_load_settings_toml lives, so callers copy the text into the record. Null covers both a
// missing key and a value that is not a string.
const std::string* read_text(const toml::value& section, const char* key) {
  const toml::value* value = config_toml_find(section, key);
  return value && value->is_string() ? &value->as_string().str : nullptr;
}

// An empty string counts as absent, so player_name = "" keeps the default. SettingsText::text
// follows the same rule and writes no line for an empty value.
void read_nonempty_text(const toml::value& section, const char* key, SettingValue<std::string>& field) {
  const std::string* text = read_text(section, key);
  if (!text || text->empty()) return;
  field.value = *text;
  field.present = true;
}

// The path is stored as written and is not joined to the settings folder here, so a relative text
// stays relative in the record.
void read_nonempty_path(const toml::value& section, const char* key, SettingValue<std::filesystem::path>& field) {
  const std::string* text = read_text(section, key);
  if (!text || text->empty()) return;
  field.value = std::filesystem::path(*text);
  field.present = true;
}

// N is deduced from the word table, so a table can grow without a count to update. The match goes
// straight into field.value, and present is set only when config_match_word reports success.
template <size_t N>
void read_word(const toml::value& section, const char* key, const ConfigWord (&words)[N],
               SettingValue<int32_t>& field) {
  const std::string* text = read_text(section, key);
  if (text && config_match_word(words, *text, &field.value)) field.present = true;
}

void read_float(const toml::value& section, const char* key, SettingValue<double>& field) {
  const toml::value* value = config_toml_find(section, key);
  // Integers must be accepted too: the writer prints 1.0 with %g as 1, which TOML reads back as an
  // integer.
  if (!value || !(value->is_floating() || value->is_integer())) return;
  field.value = config_read_float_field(section, key);
  field.present = true;
}

void read_resolution(const toml::value& section, const char* key, SettingValue<int32_t>& field) {
  const toml::value* value = config_toml_find(section, key);
  if (!value) return;
  // A plain number is a line count from 2 to 8640, the same range that SettingsText::resolution
  // writes as digits. The integer 1 is dropped, because the writer stores that value as the word
  // "native".
  if (value->is_integer()) {
    const int64_t lines = value->as_integer();
    if (lines < 2 || lines > 8640) return;
    field.value = static_cast<int32_t>(lines);
    field.present = true;
  } else if (value->is_string() && config_parse_resolution_name(value->as_string().str.c_str(), &field.value)) {
    field.present = true;
  }
}

// The nearest candidate; a tie goes to the smaller one.
template <size_t N>
void read_snapped(const toml::value& section, const char* key, const int32_t (&candidates)[N],
                  SettingValue<int32_t>& field) {
  // Unlike read_integer, this accepts any integer and moves it to a listed value. A rewind_depth
  // of 120 becomes 100, since 20 is nearer than the 30 to 150, and 5000 becomes 200.
  int32_t number = 0;
  if (!read_int32(section, key, &number)) return;
  int32_t best = candidates[0];
  for (const int32_t candidate : candidates) {
    // The differences are taken in 64 bits, because subtracting from a number near the lowest
    // int32_t would overflow. The strict comparison keeps the earlier candidate on a tie: 125 lies
    // 25 from both 100 and 150 and stays at 100.
    if (std::llabs(int64_t{number} - candidate) < std::llabs(int64_t{number} - best)) best = candidate;
  }
  field.value = best;
  field.present = true;
}

// The record holds these numbers, and renderer_word in the writer turns them back into words. A
// change here needs the same change there; the filter and vsync tables below are paired with
// writer functions in the same way.
constexpr ConfigWord kRenderers[] = {{"software", 0}, {"opengl", 1}, {"vulkan", 2}};
// No word maps to 2, so this reader never stores it.
constexpr ConfigWord kTextureFilters[] = {{"nearest", 0}, {"bilinear", 1}, {"xbr", 3}};
constexpr ConfigWord kFmvFilters[] = {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}};
constexpr ConfigWord kCrtFilters[] = {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}};
// Two pairs are synonyms. The writer knows one word for each number, so "vsync" is saved again as
// "on" and "off" as "immediate".
constexpr ConfigWord kVsyncModes[] = {{"on", 1},        {"vsync", 1}, {"off", 0},
                                      {"immediate", 0}, {"vrr", 2},   {"adaptive", -1}};
// Both lists must stay in ascending order, because read_snapped settles a tie in favour of the
// earlier entry.
constexpr int32_t kRewindDepths[] = {50, 100, 150, 200};
constexpr int32_t kRewindIntervals[] = {1, 4, 8, 12, 15};
constexpr const char* kTamborelModes[] = {"off", "easy", "stock", "medium", "custom", "permissive"};
// Upper limit for the four pad bindings in [hotkeys]. A larger or negative number is dropped and
// the binding keeps its previous value.
constexpr int64_t kMaxHotkeyPad = 2098151;

void read_fullscreen(const toml::value& section, SettingValue<int32_t>& field) {
  const toml::value* value = config_toml_find(section, "fullscreen");
  if (!value) return;
  if (value->is_integer()) {
    // An integer outside 0..2 does not count as absent: 3 is stored as 0 and marked present. The
    // boolean form maps true to 1 and false to 0, and the writer saves either form as an integer.
    const int32_t mode = static_cast<int32_t>(value->as_integer());
    field.value = mode >= 0 && mode <= 2 ? mode : 0;
  } else if (value->is_boolean()) {
    field.value = value->as_boolean() ? 1 : 0;
  } else {
    return;
  }
  field.present = true;
}

void read_video(const toml::value& video, UserSettings& s) {
  read_word(video, "renderer", kRenderers, s.renderer);
  read_integer(video, "supersampling", s.supersampling, 1, 32);
  read_resolution(video, "internal_resolution", s.internal_resolution);
  read_bool(video, "dynamic_resolution", s.dynamic_resolution);
  read_resolution(video, "dynamic_resolution_min", s.dynamic_resolution_min);
  read_integer(video, "window_width", s.window_width, 640, 7680);
  read_bool(video, "antialiasing", s.antialiasing);
  read_word(video, "texture_filtering", kTextureFilters, s.texture_filtering);
  read_word(video, "fmv_filter", kFmvFilters, s.fmv_filter);
  read_bool(video, "geometry_correction", s.geometry_correction);
  read_bool(video, "perspective_texturing", s.perspective_texturing);
  read_word(video, "crt_filter", kCrtFilters, s.crt_filter);
  read_bool(video, "scanlines", s.scanlines);
  read_float(video, "scanline_strength", s.scanline_strength);
  // The strength is clamped rather than skipped, so 1.5 becomes 1.0 and stays present. The clamp
  // also runs when the key is missing, but it leaves present alone.
  if (s.scanline_strength.value < 0.0) s.scanline_strength.value = 0.0;
  if (s.scanline_strength.value > 1.0) s.scanline_strength.value = 1.0;
  read_float(video, "fov_scale", s.fov_scale);
  read_bool(video, "auto_skip_fmv", s.auto_skip_fmv);
  read_bool(video, "turbo_loads", s.turbo_loads);
  read_bool(video, "fast_boot", s.fast_boot);
  read_bool(video, "bios_hle", s.bios_hle);
  read_fullscreen(video, s.fullscreen);
  read_bool(video, "low_latency_input", s.low_latency_input);
  read_bool(video, "render_thread", s.render_thread);
  read_bool(video, "present_thread", s.present_thread);
  read_bool(video, "frame_generation", s.frame_generation);
  read_word(video, "vsync", kVsyncModes, s.vsync);
  read_bool(video, "frame_interpolation", s.frame_interpolation);
  int32_t fps = 0;
  // Only 0 or a rate of at least 90 is taken. 60 or a negative number leaves the field as it was.
  if (read_int32(video, "frame_interpolation_fps", &fps) && (fps == 0 || fps >= 90)) {
    s.frame_interpolation_fps.value = fps;
    s.frame_interpolation_fps.present = true;
  }
  const std::string* aspect = read_text(video, "aspect_ratio");
  int32_t width = 0;
  int32_t height = 0;
  // The sides are parsed into locals first, so a text that does not parse leaves the stored ratio
  // untouched. On success they become the unsigned pair that the writer joins again as
  // width:height.
  if (aspect && config_parse_aspect_ratio(*aspect, &width, &height)) {
    s.aspect_ratio.width = static_cast<uint32_t>(width);
    s.aspect_ratio.height = static_cast<uint32_t>(height);
    s.aspect_ratio.present = true;
  }
  read_bool(video, "adaptive_view", s.adaptive_view);
  read_bool(video, "rewind", s.rewind);
  read_snapped(video, "rewind_depth", kRewindDepths, s.rewind_depth);
  read_snapped(video, "rewind_interval", kRewindIntervals, s.rewind_interval);
}

void read_audio(const toml::value& audio, UserSettings& s) {
  int32_t frequency = 0;
  // Only these four exact rates are accepted. There is no snapping as for the rewind keys, so
  // 44000 is ignored instead of becoming 44100.
  if (read_int32(audio, "frequency", &frequency) &&
      (frequency == 32000 || frequency == 32040 || frequency == 44100 || frequency == 48000)) {
    s.frequency.value = frequency;
    s.frequency.present = true;
  }
  read_bool(audio, "spu_hq", s.spu_hq);
}

void read_hotkeys(const toml::value& hotkeys, UserSettings& s) {
  read_integer(hotkeys, "rewind_pad", s.rewind_pad, 0, kMaxHotkeyPad);
  read_integer(hotkeys, "save_state_menu_pad", s.save_state_menu_pad, 0, kMaxHotkeyPad);
  read_integer(hotkeys, "fast_forward_pad", s.fast_forward_pad, 0, kMaxHotkeyPad);
  read_integer(hotkeys, "fast_forward_toggle_pad", s.fast_forward_toggle_pad, 0, kMaxHotkeyPad);
}

void read_disc(const toml::value& disc, UserSettings& s) {
  read_nonempty_path(disc, "path", s.disc_path);
  int32_t selected = 0;
  if (read_int32(disc, "selected", &selected)) {
    // The stored number is at least 1: 0 and -3 both become 1, while 2 and above are kept. No
    // upper limit is applied here.
    s.disc_selected.value = selected < 2 ? 1 : selected;
    s.disc_selected.present = true;
  }
}

void read_memcard(const toml::value& memcard, UserSettings& s) {
  read_nonempty_path(memcard, "dir", s.memcard_dir);
  read_nonempty_path(memcard, "card1", s.memcard_card1);
  read_nonempty_path(memcard, "card2", s.memcard_card2);
  read_bool(memcard, "enable1", s.memcard_enable1);
  read_bool(memcard, "enable2", s.memcard_enable2);
}

void read_tamborel_timing(const toml::value& timing, UserSettings& s) {
  if (const std::string* text = read_text(timing, "mode")) {
    // The comparison ignores case and the lower-case form is what gets stored, so "Stock" is saved
    // again as "stock". A word outside kTamborelModes leaves the field alone.
    const std::string mode = config_ascii_lower(*text);
    for (const char* known : kTamborelModes) {
      if (mode == known) {
        s.tamborel_mode.value = mode;
        s.tamborel_mode.present = true;
      }
    }
  }
  read_integer(timing, "extra_early", s.tamborel_extra_early, 0, 60);
  read_integer(timing, "extra_late", s.tamborel_extra_late, 0, 60);
}

void read_controller(const toml::value& controller, UserSettings& s) {
  for (int port = 0; port < kSettingsPorts; ++port) {
    // Keys count ports from 1 while the arrays count from 0, so port 0 reads p1_device, p1_analog,
    // p1_mode and p1_deadzone.
    const std::string prefix = "p" + std::to_string(port + 1);
    const std::string* device = read_text(controller, (prefix + "_device").c_str());
    if (device && !device->empty()) {
      s.port_device.value[port] = *device;
      s.port_device.present[port] = true;
    }
    // The port fields are parallel arrays, not SettingValue objects, so a local takes the result
    // and is copied into the port's slot only when the key was valid.
    SettingValue<bool> analog;
    read_bool(controller, (prefix + "_analog").c_str(), analog);
    if (analog.present) {
      s.port_pad_mode.value[port] = analog.value ? 1 : 2;
      s.port_pad_mode.present[port] = true;
    }
    // This must follow the _analog key, because the word wins when both are given: p1_analog =
    // true with p1_mode = "digital" ends as 2. An unknown word still marks the port present, with
    // the fallback 1.
    if (const std::string* mode = read_text(controller, (prefix + "_mode").c_str())) {
      s.port_pad_mode.value[port] = config_parse_pad_mode(*mode, 1);
      s.port_pad_mode.present[port] = true;
    }
    SettingValue<int32_t> deadzone;
    read_integer(controller, (prefix + "_deadzone").c_str(), deadzone, 0, 32767);
    if (deadzone.present) {
      s.port_deadzone.value[port] = deadzone.value;
      s.port_deadzone.present[port] = true;
    }
  }
  read_bool(controller, "multitap", s.multitap);
  read_bool(controller, "multitap_analog", s.multitap_analog);
  read_integer(controller, "deadzone", s.deadzone, 0, 32767);
  // The fill below has to wait until the port loop has recorded which ports have a valid deadzone
  // of their own.
  if (!s.deadzone.present) return;
  // The shared deadzone fills every port that did not name its own.
  for (int port = 0; port < kSettingsPorts; ++port) {
    // With deadzone = 4000 and p2_deadzone = 6000, port 1 keeps 6000 and the other ports get 4000.
    // A port whose own value was out of range is not present and is filled as well.
    if (s.port_deadzone.present[port]) continue;
    s.port_deadzone.value[port] = s.deadzone.value;
    s.port_deadzone.present[port] = true;
  }
}

// Each table fills its own fields, so the order of these calls does not matter and one absent
// table has no effect on the rest.
void read_sections(const toml::value& root, UserSettings& s) {
  if (const toml::value* section = find_table(root, "video")) read_video(*section, s);
  if (const toml::value* section = find_table(root, "audio")) read_audio(*section, s);
  if (const toml::value* section = find_table(root, "hotkeys")) read_hotkeys(*section, s);
  if (const toml::value* section = find_table(root, "launcher")) read_bool(*section, "skip_launcher", s.skip_launcher);
  if (const toml::value* section = find_table(root, "netplay")) {
    read_nonempty_text(*section, "player_name", s.player_name);
    read_nonempty_text(*section, "lobby_url", s.lobby_url);
  }
  if (const toml::value* section = find_table(root, "bios")) read_nonempty_path(*section, "path", s.bios_path);
  if (const toml::value* section = find_table(root, "disc")) read_disc(*section, s);
  if (const toml::value* section = find_table(root, "memcard")) read_memcard(*section, s);
  if (const toml::value* section = find_table(root, "localization"))
    read_nonempty_text(*section, "language", s.language);
  if (const toml::value* section = find_table(root, "tamborel_timing")) read_tamborel_timing(*section, s);
  if (const toml::value* section = find_table(root, "controller")) read_controller(*section, s);
}

}  // namespace

UserSettings config_load_settings_toml(const std::filesystem::path& path) {
  UserSettings settings;
  if (path.empty()) return settings;
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  // A missing file is a normal case: the default record comes back with syntax_error unset, as it
  // does for an empty path or a failed status lookup.
  if (ec || !std::filesystem::exists(status)) return settings;
  toml::value root;
  try {
    root = toml_parse_file(path);
  } catch (...) {
    // Anything thrown while the file is read or parsed ends here. No section has been applied yet,
    // so the caller gets the flag with otherwise default settings, never a half-filled record.
    settings.syntax_error = true;
    return settings;
  }
  read_sections(root, settings);
  return settings;
}
