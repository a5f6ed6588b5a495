// settings.toml writer: the launcher's layout, one line per key that the
// record holds, read back unchanged by config_load_settings_toml.
#include <cstdio>
#include <string>
#include <system_error>

#include "config/settings_toml_text.h"
#include "config/user_settings.h"

namespace {

const char* bool_text(bool value) { return value ? "true" : "false"; }

// %g drops trailing zeros and keeps six significant digits: 0.5 gives 0.5 and 1.0 gives 1, a TOML
// integer that read_float accepts.
std::string double_text(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}

// Every number gets a word that the reader knows, so an unexpected value such as 7 is saved as
// "software" instead of producing a line that would be skipped on loading.
const char* renderer_word(int32_t value) {
  if (value == 2) return "vulkan";
  if (value == 1) return "opengl";
  return "software";
}

// The fallback is "bilinear", not the word for 0, so 2, which has no word of its own, is saved as
// "bilinear".
const char* texture_filter_word(int32_t value) {
  if (value == 3) return "xbr";
  if (value == 0) return "nearest";
  return "bilinear";
}

// The fallback also covers 3, the regular number for "bicubic".
const char* fmv_filter_word(int32_t value) {
  if (value == 0) return "nearest";
  if (value == 1) return "bilinear";
  if (value == 2) return "sharp";
  return "bicubic";
}

const char* crt_filter_word(int32_t value) {
  if (value == 1) return "crt";
  if (value == 2) return "composite";
  if (value == 3) return "trinitron";
  return "raw";
}

// Any negative number is saved as "adaptive" and reads back as -1. Numbers above 2 share "on" with
// 1.
const char* vsync_word(int32_t value) {
  if (value == 0) return "immediate";
  if (value < 0) return "adaptive";
  if (value == 2) return "vrr";
  return "on";
}

// The resolution words that the reader accepts, for the line counts that
// have one.
const char* resolution_word(int32_t lines) {
  // The special values -1 and 1 can be saved only as words, since the reader rejects them as
  // integers. Null tells SettingsText::resolution to try digits instead.
  switch (lines) {
    case -1:
      return "display";
    case 1:
      return "native";
    case 720:
      return "720p";
    case 1080:
      return "1080p";
    case 1440:
      return "1440p";
    case 2160:
      return "4k";
    case 2880:
      return "5k";
    case 4320:
      return "8k";
    default:
      return nullptr;
  }
}

// Builds the file text by appending, so call order is file order, and a key belongs to the last
// table header written before it. The typed methods skip fields that are not present, which keeps
// unset keys out of the file.
class SettingsText {
 public:
  explicit SettingsText(const std::filesystem::path& settings_path) : settings_path_(settings_path) {}

  void raw(const char* text) { out_ += text; }
  // The key text carries its own padding and equals sign, and the value must already be valid
  // TOML, quoted if it is a string. A key text may also begin with a table header, which then
  // appears only together with its key.
  void line(const char* key, const std::string& value) {
    out_ += key;
    out_ += value;
    out_ += '\n';
  }
  void flag(const char* key, const SettingValue<bool>& field) {
    if (field.present) line(key, bool_text(field.value));
  }
  void integer(const char* key, const SettingValue<int32_t>& field) {
    if (field.present) line(key, std::to_string(field.value));
  }
  void number(const char* key, const SettingValue<double>& field) {
    if (field.present) line(key, double_text(field.value));
  }
  // word_of must return a word for every number, because its result is quoted without a null
  // check. The resolution words can return null and therefore have their own method.
  void word(const char* key, const SettingValue<int32_t>& field, const char* (*word_of)(int32_t)) {
    if (field.present) line(key, config_toml_quote(word_of(field.value)));
  }
  void text(const char* key, const SettingValue<std::string>& field) {
    if (field.present && !field.value.empty()) line(key, config_toml_quote(field.value));
  }
  // A path inside the settings folder is saved relative to it with forward slashes: with settings
  // in /games/x, the path /games/x/cards/a.mcd becomes "cards/a.mcd".
  void path(const char* key, const SettingValue<std::filesystem::path>& field) {
    if (field.present) line(key, config_toml_quote(config_settings_path_text(settings_path_, field.value)));
  }
  void resolution(const char* key, const SettingValue<int32_t>& field) {
    if (!field.present) return;
    // 1080 is saved as "1080p" and 900 as the bare number 900. A value with neither a word nor a
    // place in 2..8640, such as 0, gets no line even when it is present.
    if (const char* name = resolution_word(field.value)) {
      line(key, config_toml_quote(name));
    } else if (field.value >= 2 && field.value <= 8640) {
      line(key, std::to_string(field.value));
    }
  }
  // The reference is valid only while this object lives; settings_text returns a copy of it.
  const std::string& str() const { return out_; }

 private:
  std::filesystem::path settings_path_;
  std::string out_;
};

void write_video(SettingsText& t, const UserSettings& s) {
  // This header is written even when no key follows, since an empty table is valid TOML. The same
  // holds for [audio].
  t.raw("[video]\n");
  t.word("renderer          = ", s.renderer, renderer_word);
  t.integer("supersampling     = ", s.supersampling);
  t.resolution("internal_resolution = ", s.internal_resolution);
  t.flag("dynamic_resolution = ", s.dynamic_resolution);
  t.resolution("dynamic_resolution_min = ", s.dynamic_resolution_min);
  t.integer("window_width      = ", s.window_width);
  t.flag("antialiasing      = ", s.antialiasing);
  t.word("texture_filtering = ", s.texture_filtering, texture_filter_word);
  t.word("fmv_filter        = ", s.fmv_filter, fmv_filter_word);
  t.flag("geometry_correction   = ", s.geometry_correction);
  t.flag("perspective_texturing = ", s.perspective_texturing);
  t.word("crt_filter        = ", s.crt_filter, crt_filter_word);
  t.flag("scanlines         = ", s.scanlines);
  t.number("scanline_strength = ", s.scanline_strength);
  t.number("fov_scale         = ", s.fov_scale);
  t.flag("auto_skip_fmv     = ", s.auto_skip_fmv);
  t.flag("fast_boot         = ", s.fast_boot);
  t.flag("bios_hle          = ", s.bios_hle);
  t.integer("fullscreen        = ", s.fullscreen);
  t.flag("low_latency_input = ", s.low_latency_input);
  t.flag("render_thread = ", s.render_thread);
  t.flag("present_thread = ", s.present_thread);
  t.flag("frame_generation = ", s.frame_generation);
  t.word("vsync             = ", s.vsync, vsync_word);
  t.flag("frame_interpolation = ", s.frame_interpolation);
  t.integer("frame_interpolation_fps = ", s.frame_interpolation_fps);
  // The ratio has its own type with two numbers, so it is assembled by hand: 16 and 9 give "16:9",
  // quoted because it is a string.
  if (s.aspect_ratio.present)
    t.line("aspect_ratio      = ",
           config_toml_quote(std::to_string(s.aspect_ratio.width) + ":" + std::to_string(s.aspect_ratio.height)));
  t.flag("adaptive_view     = ", s.adaptive_view);
  t.flag("rewind            = ", s.rewind);
  t.integer("rewind_depth      = ", s.rewind_depth);
  t.integer("rewind_interval   = ", s.rewind_interval);
}

void write_controller(SettingsText& t, const UserSettings& s) {
  // The ports are scanned first so that the header is left out when the table would have no keys.
  bool any_port = false;
  for (int port = 0; port < kSettingsPorts; ++port)
    any_port |= s.port_device.present[port] || s.port_pad_mode.present[port] || s.port_deadzone.present[port];
  if (!any_port && !s.deadzone.present && !s.multitap.present && !s.multitap_analog.present) return;
  t.raw("\n[controller]\n");
  for (int port = 0; port < kSettingsPorts; ++port) {
    const std::string prefix = "p" + std::to_string(port + 1);
    if (s.port_device.present[port])
      t.line((prefix + "_device = ").c_str(), config_toml_quote(s.port_device.value[port]));
    // The mode is saved only as a word, so a file that used p1_analog = true holds p1_mode =
    // "analog" after saving. "hybrid" is read as 1 and is saved as "analog" too.
    if (s.port_pad_mode.present[port])
      t.line((prefix + "_mode   = ").c_str(), config_toml_quote(config_pad_mode_name(s.port_pad_mode.value[port])));
    if (s.port_deadzone.present[port])
      t.line((prefix + "_deadzone = ").c_str(), std::to_string(s.port_deadzone.value[port]));
  }
  t.flag("multitap  = ", s.multitap);
  t.flag("multitap_analog = ", s.multitap_analog);
  // Port 0 takes priority over the shared value. After loading deadzone = 4000 with p2_deadzone =
  // 6000, port 0 holds 4000, so this line says 4000 again, and p2_deadzone keeps 6000 on the next
  // load.
  if (s.port_deadzone.present[0]) {
    t.line("deadzone  = ", std::to_string(s.port_deadzone.value[0]));
  } else if (s.deadzone.present) {
    t.line("deadzone  = ", std::to_string(s.deadzone.value));
  }
}

void write_other_sections(SettingsText& t, const UserSettings& s) {
  t.raw("\n[audio]\n");
  t.integer("frequency = ", s.frequency);
  t.flag("spu_hq = ", s.spu_hq);
  // The condition must name every key written below it: one left out could land under the previous
  // header, here [audio], where the reader does not look for it.
  if (s.rewind_pad.present || s.save_state_menu_pad.present || s.fast_forward_pad.present ||
      s.fast_forward_toggle_pad.present)
    t.raw("\n[hotkeys]\n");
  t.integer("rewind_pad = ", s.rewind_pad);
  t.integer("save_state_menu_pad = ", s.save_state_menu_pad);
  t.integer("fast_forward_pad = ", s.fast_forward_pad);
  t.integer("fast_forward_toggle_pad = ", s.fast_forward_toggle_pad);
  // The header is part of the key text, so table and key appear or vanish together. This works
  // because the table has a single key; [bios] and [localization] do the same.
  t.flag("\n[launcher]\nskip_launcher = ", s.skip_launcher);
  // The test repeats the rule of SettingsText::text, which skips empty values, so two empty names
  // do not leave a bare header behind.
  if ((s.player_name.present && !s.player_name.value.empty()) || (s.lobby_url.present && !s.lobby_url.value.empty()))
    t.raw("\n[netplay]\n");
  t.text("player_name = ", s.player_name);
  t.text("lobby_url = ", s.lobby_url);
  t.path("\n[bios]\npath = ", s.bios_path);
  if (s.disc_path.present || s.disc_selected.present) t.raw("\n[disc]\n");
  t.path("path = ", s.disc_path);
  t.integer("selected = ", s.disc_selected);
  if (s.memcard_dir.present || s.memcard_card1.present || s.memcard_card2.present || s.memcard_enable1.present ||
      s.memcard_enable2.present)
    t.raw("\n[memcard]\n");
  t.path("dir     = ", s.memcard_dir);
  t.path("card1   = ", s.memcard_card1);
  t.path("card2   = ", s.memcard_card2);
  t.flag("enable1 = ", s.memcard_enable1);
  t.flag("enable2 = ", s.memcard_enable2);
  write_controller(t, s);
  if (s.language.present) t.line("\n[localization]\nlanguage = ", config_toml_quote(s.language.value));
  if (s.tamborel_mode.present || s.tamborel_extra_early.present || s.tamborel_extra_late.present)
    t.raw("\n[tamborel_timing]\n");
  if (s.tamborel_mode.present) t.line("mode = ", config_toml_quote(s.tamborel_mode.value));
  t.integer("extra_early = ", s.tamborel_extra_early);
  t.integer("extra_late = ", s.tamborel_extra_late);
}

// The whole text is built in memory before the file is touched, so the replacement receives a
// complete document.
std::string settings_text(const std::filesystem::path& path, const UserSettings& settings) {
  SettingsText text(path);
  text.raw("# varnlode user settings - written by the launcher. Safe to hand-edit.\n");
  text.raw("# Overrides the bundled game.toml; the command line overrides this file.\n\n");
  write_video(text, settings);
  write_other_sections(text, settings);
  return text.str();
}

}  // namespace

bool config_write_settings_toml(const std::filesystem::path& path, const UserSettings& settings) {
  const std::filesystem::path folder = path.parent_path();
  // A bare file name has no parent folder, so there is nothing to create. A failure to create the
  // folder is ignored here because the replacement below then fails and returns false.
  if (!folder.empty()) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
  }
  // The file is rebuilt from the record alone, so comments and unknown keys from the old file are
  // lost. config_rewrite_controller_section is the way to change one key and keep the other lines.
  return config_replace_text_file(path, settings_text(path, settings));
}
