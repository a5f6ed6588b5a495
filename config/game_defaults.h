// The game's own defaults for player settings, read from game.toml.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// One configured warm CD route: a seek to arm_lba arms it, the following
// seeks are expected at lbas in order.
struct WarmCdRouteConfig {
  int32_t arm_lba = 0;
  std::vector<int32_t> lbas;
  int32_t instant_max_per_frame = 32;
};

struct LanguageOption {
  std::string code;
  std::string label;
};

// The guest clock scale applies while the size-byte RAM value at addr,
// masked, equals value masked.
struct CycleScaleGatePredicate {
  uint32_t addr = 0;
  uint32_t size = 4;
  uint32_t mask = 0xFFFFFFFFu;
  uint32_t value = 0;
};

// Pad modes: 1 analog, 2 digital. The has_ flags tell a value the game gives
// from a built-in default.
struct GameSettingsDefaults {
  bool has_debug_port = false;
  uint16_t debug_port = 0;
  std::string language = "en";
  std::vector<LanguageOption> languages;
  bool has_window_title = false;
  std::string window_title;
  bool has_controller = false;
  std::string controller;
  bool has_memcard_dir = false;
  std::filesystem::path memcard_dir;
  bool has_disc_speed = false;
  std::string disc_speed;
  bool has_instant_max_per_frame = false;
  int32_t instant_max_per_frame = 0;
  std::vector<WarmCdRouteConfig> warm_cd_routes;
  bool fast_boot = false;
  bool openbios = true;
  bool bios_hle = true;
  bool bios_hle_keep_intro = false;
  bool hide_hidden_mod_features = false;
  bool hle_scheduler = true;
  bool overlay_cache = false;
  bool overlay_capture_history = false;
  std::string overlay_capture_persist_dir;
  bool turbo_loads = false;
  bool has_turbo_loads = false;
  bool offer_turbo_loads = false;
  bool has_offer_turbo_loads = false;
  bool turbo_audio_sink = false;
  bool idle_skip = false;
  bool has_overlay_autocompile_cmd = false;
  std::string overlay_autocompile_cmd;
  bool has_overlay_autocompile_cmd_tcc = false;
  std::string overlay_autocompile_cmd_tcc;
  std::string overlay_backend;
  bool has_overlay_region_floor = false;
  uint32_t overlay_region_floor = 0;
  std::vector<uint32_t> overlay_native_block;
  bool tamborel_timing_present = false;
  std::string tamborel_mode = "stock";
  int32_t tamborel_extra_early = 0;
  int32_t tamborel_extra_late = 0;
  int32_t supersampling = 1;
  int32_t depth24_trailing_margin = 8;
  int32_t internal_resolution = 0;
  bool dynamic_resolution = false;
  int32_t dynamic_resolution_min = 720;
  int32_t resolution_reference_lines = 240;
  int32_t window_width = 0;
  bool antialiasing = true;
  int32_t antialiasing_mode = 0;
  float bloom = 0.0f;
  std::filesystem::path post_shader;
  int32_t supersample_permille = 1000;
  int32_t texture_filtering = 0;
  int32_t fmv_filter = 0;
  int32_t renderer = 1;
  bool geometry_correction = false;
  bool perspective_texturing = false;
  bool pgxp_cpu_mode = false;
  double pgxp_tolerance = 0.5;
  bool has_pgxp_tolerance = false;
  bool pgxp_position_fallback = true;
  bool has_pgxp_position_fallback = false;
  bool pgxp_preserve_projection = false;
  bool pgxp_depth_buffer = false;
  bool fmv_chroma_smoothing = false;
  int32_t texture_lod = 0;
  int32_t anisotropic_filtering = 1;
  bool accurate_blending = true;
  int32_t dithering = 1;
  bool pgxp_color_correction = false;
  int32_t pgxp_seam = 0;
  double pgxp_depth_threshold = 4096.0;
  bool pgxp_mod_only = false;
  bool offer_vulkan = false;
  bool texture_window_batching = false;
  bool render_thread = false;
  bool frame_generation = false;
  int32_t frame_generation_method = 0;
  int32_t guest_cycle_scale = 1;
  bool guest_cycle_scale_gated = false;
  std::vector<CycleScaleGatePredicate> guest_cycle_scale_gate;
  bool present_thread = false;
  bool low_latency_input = true;
  int32_t vsync = 1;
  bool frame_interpolation = false;
  int32_t frame_interpolation_fps = 0;
  bool offer_frame_interpolation = true;
  int32_t crt_filter = 0;
  bool scanlines = false;
  double scanline_strength = 0.5;
  bool auto_skip_fmv = false;
  bool offer_skip_fmv = true;
  int32_t fmv_skip_total_table = 0;
  int32_t fmv_skip_movie_id = 0;
  int32_t fmv_skip_end_total = 0;
  bool fmv_skip_no_xa = false;
  int32_t fmv_skip_no_xa_hold = 4;
  int32_t aspect_width = 4;
  int32_t aspect_height = 3;
  int32_t buffer_ms = 180;
  bool spu_hq = false;
  bool pad_modes_set = false;
  int32_t p1_pad_mode = 1;
  int32_t p2_pad_mode = 1;
  bool has_p1_device = false;
  bool has_p2_device = false;
  std::string p1_device;
  std::string p2_device;
  bool lock_mode = false;
  bool lock_device = false;
  bool has_deadzone = false;
  int32_t deadzone = 0;
  bool has_multitap_port = false;
  int32_t multitap_port = 1;
  std::string direct_shortcut;
  std::string direct_shortcut_button;
  bool has_multitap_analog = false;
  bool multitap_analog = true;
  bool has_multitap = false;
  bool multitap = true;
  bool legacy_pad_config = false;
  bool has_anti_deadzone = false;
  int32_t anti_deadzone = 0;
};

// Resolution words ("native" 1, "720p", "1080p", "1440p", "4k", "5k", "8k",
// "display" -1, any case) or a plain line count 2..8640. False leaves out
// untouched.
bool config_parse_resolution_name(const char* text, int32_t* out);

// "W:H" with both parts 1..99, no narrower than 4:3 and no wider than 32:9.
// False leaves the outputs untouched.
bool config_parse_aspect_ratio(const std::string& text, int32_t* width, int32_t* height);
