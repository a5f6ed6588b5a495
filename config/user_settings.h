// The player's settings.toml: the record, its lenient reader, its writer and
// the [controller] rewriter, and the pad-mode words.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// One optional setting: present once the file supplied an accepted value;
// value holds the default until then.
template <typename T>
struct SettingValue {
  bool present = false;
  T value{};
};

inline constexpr int kSettingsPorts = 5;

// One optional setting per pad port (ports 1 to 5 at index 0 to 4).
template <typename T>
struct PortSettingValues {
  std::array<bool, kSettingsPorts> present{};
  std::array<T, kSettingsPorts> value{};
};

struct AspectRatioSetting {
  bool present = false;
  uint32_t width = 4;
  uint32_t height = 3;
};

// Word-valued settings are small integers: renderer 0 software, 1 opengl,
// 2 vulkan; vsync -1 adaptive, 0 immediate, 1 on, 2 variable refresh; pad
// mode 1 analog, 2 digital. Relative paths are relative to the folder that
// holds the settings file.
struct UserSettings {
  bool syntax_error = false;
  SettingValue<int32_t> renderer{false, 1};
  SettingValue<int32_t> supersampling{false, 1};
  SettingValue<int32_t> internal_resolution{false, 0};
  SettingValue<bool> dynamic_resolution{false, false};
  SettingValue<int32_t> dynamic_resolution_min{false, 720};
  SettingValue<int32_t> window_width{false, 1280};
  SettingValue<bool> antialiasing{false, true};
  SettingValue<int32_t> texture_filtering{false, 0};
  SettingValue<int32_t> fmv_filter{false, 0};
  SettingValue<bool> geometry_correction{false, false};
  SettingValue<bool> perspective_texturing{false, false};
  SettingValue<int32_t> crt_filter{false, 0};
  SettingValue<bool> scanlines{false, false};
  SettingValue<double> scanline_strength{false, 0.5};
  SettingValue<double> fov_scale{false, 1.0};
  SettingValue<bool> auto_skip_fmv{false, false};
  SettingValue<bool> turbo_loads{false, false};
  SettingValue<bool> fast_boot{false, false};
  SettingValue<bool> bios_hle{false, false};
  SettingValue<int32_t> fullscreen{false, 0};
  SettingValue<bool> low_latency_input{false, true};
  SettingValue<bool> render_thread{false, false};
  SettingValue<bool> present_thread{false, false};
  SettingValue<bool> frame_generation{false, false};
  SettingValue<int32_t> vsync{false, 1};
  SettingValue<bool> frame_interpolation{false, false};
  SettingValue<int32_t> frame_interpolation_fps{false, 0};
  SettingValue<bool> skip_launcher{false, false};
  SettingValue<std::string> player_name;
  SettingValue<std::string> lobby_url;
  AspectRatioSetting aspect_ratio;
  SettingValue<bool> adaptive_view{false, false};
  SettingValue<bool> rewind{false, false};
  SettingValue<int32_t> rewind_depth{false, 50};
  SettingValue<int32_t> rewind_interval{false, 15};
  SettingValue<int32_t> rewind_pad{false, 1272};
  SettingValue<int32_t> save_state_menu_pad{false, 2040};
  SettingValue<int32_t> fast_forward_pad{false, 1528};
  SettingValue<int32_t> fast_forward_toggle_pad{false, 0};
  SettingValue<bool> spu_hq{false, false};
  SettingValue<int32_t> frequency{false, 44100};
  SettingValue<std::filesystem::path> bios_path;
  SettingValue<std::filesystem::path> disc_path;
  SettingValue<int32_t> disc_selected{false, 1};
  SettingValue<std::filesystem::path> memcard_dir;
  SettingValue<std::filesystem::path> memcard_card1;
  SettingValue<std::filesystem::path> memcard_card2;
  SettingValue<bool> memcard_enable1{false, true};
  SettingValue<bool> memcard_enable2{false, true};
  PortSettingValues<std::string> port_device{{}, {"keyboard", "none", "none", "none", "none"}};
  PortSettingValues<int32_t> port_pad_mode{{}, {1, 1, 1, 1, 1}};
  PortSettingValues<int32_t> port_deadzone{{}, {3277, 3277, 3277, 3277, 3277}};
  SettingValue<int32_t> deadzone{false, 3277};
  SettingValue<bool> multitap{false, true};
  SettingValue<bool> multitap_analog{false, true};
  SettingValue<std::string> language{false, "en"};
  SettingValue<std::string> tamborel_mode{false, "stock"};
  SettingValue<int32_t> tamborel_extra_early{false, 0};
  SettingValue<int32_t> tamborel_extra_late{false, 0};
};

// Reads the player's settings file. Never throws: a missing file gives the
// defaults with every flag clear, an unreadable or malformed one the defaults
// with syntax_error set; wrongly typed or refused values are skipped.
UserSettings config_load_settings_toml(const std::filesystem::path& path);

// Writes the whole file from the keys that are present; true when every
// write succeeded. The file is replaced at once, never left half-written.
bool config_write_settings_toml(const std::filesystem::path& path, const UserSettings& settings);

// Sets one boolean key inside the file's [controller] table, keeping every
// other line; true when the file was rewritten.
bool config_rewrite_controller_section(const std::filesystem::path& path, std::string_view key, bool value);

// The text written for a stored path: relative to the settings file's folder
// when it lies inside it, with forward slashes.
std::string config_settings_path_text(const std::filesystem::path& settings_path, const std::filesystem::path& path);

// path relative to base when it is an absolute path inside base; otherwise
// path unchanged.
std::filesystem::path config_path_relative_to_dir(const std::filesystem::path& path, const std::filesystem::path& base);

// Pad-mode words, compared lower-cased: "digital" 2, "analog" 1, "hybrid" 1,
// anything else the fallback.
int32_t config_parse_pad_mode(const std::string& text, int32_t fallback);

// The same for game.toml, where "hybrid" throws std::runtime_error.
int32_t config_parse_pad_mode_strict(const std::string& text, int32_t fallback);

// "digital" for 2, "analog" for any other mode.
const char* config_pad_mode_name(int32_t mode);
