// The shell's run settings: written once at start-up from the game
// description, settings.toml, the environment and the command line; read by
// the frame step, presentation, input and the menus.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// The window title and dialog heading when the game names none.
inline constexpr char kProductTitle[] = "Varnlode";

// One player's controller as configured: kind 0 none, 1 keyboard, 2 a
// gamepad (a named one when wanted_device is set); mode 1 analog, 2 digital.
struct ShellPlayer {
  std::string device;
  int32_t kind = 0;
  std::string wanted_device;
  int32_t mode = 1;
  int32_t deadzone = 3277;
  int32_t gamepad_instance = -1;  // none open
};

struct ShellRunSettings {
  int32_t renderer = 1;  // 0 software, 1 opengl, 2 vulkan
  int32_t internal_scale = 1;
  int32_t requested_scale = 1;  // the scale asked for, before a renderer's own limit
  int32_t target_lines = 0;  // 0 not set, 1 native, -1 the display's height
  int32_t reference_lines = 240;
  int32_t dynamic_resolution = 0;
  int32_t dynamic_resolution_floor = 720;
  int32_t depth_trailing_margin = 8;
  int32_t window_width = 0;  // 0 automatic
  bool antialiasing = true;
  int32_t antialiasing_mode = 0;
  float bloom = 0.0f;
  std::filesystem::path post_shader;
  int32_t supersample = 1000;  // thousandths
  int32_t texture_filter = 0;
  int32_t fmv_filter = 0;
  int32_t geometry_correction = 0;
  int32_t perspective_texturing = 0;
  int32_t cpu_tracking = 0;
  float precision_tolerance = 0.5f;
  bool precision_tolerance_set = false;
  int32_t position_fallback = 1;
  bool position_fallback_set = false;
  int32_t preserve_projection = 0;
  int32_t precision_mod_only = 0;
  int32_t precision_depth_buffer = 0;
  int32_t fmv_chroma_smoothing = 0;
  int32_t texture_lod = 0;
  int32_t anisotropy = 1;
  int32_t accurate_blending = 1;
  int32_t dithering = 1;
  int32_t precision_colour = 0;
  int32_t precision_seam = 0;
  float precision_depth_threshold = 4096.0f;
  int32_t screen_colour_model = 0;  // 0 raw, 1 crt, 2 composite, 3 trinitron
  bool scanlines = false;
  float scanline_strength = 0.5f;
  int32_t aspect_num = 4;
  int32_t aspect_den = 3;
  double fov_scale = 1.0;
  int32_t low_latency_input = 1;
  int32_t render_thread = 0;
  int32_t present_thread = 0;
  int32_t present_thread_slots = 3;
  int32_t render_thread_frames = 2;
  int32_t frame_generation = 0;
  int32_t frame_generation_method = 0;  // 0 redraw, 1 reprojection
  int32_t vsync = 1;                    // 0 off, 1 on, -1 adaptive, 2 variable refresh
  int32_t frame_interpolation = 0;
  int32_t frame_interpolation_fps = 0;  // 0 the display's rate
  int32_t smooth_60fps = 0;
  int32_t skip_fmvs = 0;
  bool turbo_loads = false;
  int32_t fmv_skip_table = 0;
  int32_t fmv_skip_movie_id = 0;
  int32_t fmv_skip_end_total = 3;
  int32_t fmv_skip_no_xa_hold = 0;
  int32_t fmv_skip_no_xa_hold_vblanks = 4;
  int32_t window_mode = 0;  // 0 windowed, 1 desktop fullscreen, 2 exclusive
  int32_t audio_frequency = 44100;
  int32_t audio_buffer_ms = 180;
  std::string disc_speed;  // the game's [runtime] disc_speed; empty: the drive's own
  int32_t disc_instant_budget = 0;
  bool spu_high_quality = false;
  bool use_builtin_bios = true;
  int32_t rewind = 0;
  int32_t rewind_depth = 50;
  int32_t rewind_interval = 15;
  int32_t rewind_pad = 1272;
  int32_t save_state_menu_pad = 2040;
  int32_t fast_forward_pad = 1528;
  int32_t fast_forward_toggle_pad = 0;
  int32_t pad_count = 2;
  uint32_t idle_skip = 0;
  bool turbo_audio_sink = false;
  bool turbo_audio_active = false;
  std::string game_name;
  bool widescreen_sprite_tags = false;
  bool widescreen_hud_squash = false;
  bool widescreen_auto_ui_proportional = false;
  uint32_t widescreen_sprite_anchor = 0;
  int32_t native_wide = 1;  // wide pictures render extra columns instead of squashing
  bool force_cpu_present = false;
  ShellPlayer players[2] = {{"keyboard"}, {"none"}};
  bool controller_lock_mode = false;
  bool has_global_deadzone = false;
  int32_t global_deadzone = 0;
  bool has_anti_deadzone = false;
  int32_t anti_deadzone = 0;
  std::string language = "en";
  std::string window_title = kProductTitle;
  std::filesystem::path game_config_path;
};

ShellRunSettings& shell_run_settings();
