/*
 * Builds the run settings in layers and passes some of them on to the core, the pads and the
 * graphics backend. shell_apply_game_config writes most fields without asking, so it has to run
 * before shell_apply_user_settings, which replaces only what the player's file holds.
 * shell_settle_players reads the resulting device texts, and shell_apply_environment and
 * shell_apply_legacy_clamps adjust single fields of the same record. shell_apply_renderer_settings
 * needs the renderer actually in use; it limits the scale, configures the backend and writes back
 * what was really accepted.
 */
#include "shell/config_apply.h"

#include <SDL3/SDL_gamepad.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "config/game_config.h"
#include "config/user_settings.h"
#include "core/mem/mem.h"
#include "core/pgxp/settings.h"
#include "core/run/run.h"
#include "core/timing/idle_skip.h"
#include "core/timing/vsync_query.h"
#include "devices/sio/pads.h"
#include "gpu/backend.h"
#include "modrt/modrt.h"
#include "platform/platform.h"
#include "platform/print.h"
#include "shell/internal_scale.h"
#include "shell/launch_options.h"
#include "shell/mod_policies.h"
#include "shell/paths.h"
#include "shell/run_settings.h"

namespace {

// The upper bound is included and zero is not; NaN and infinity are refused.
bool fov_scale_acceptable(double value) { return std::isfinite(value) && value > 0.0 && value <= 8.0; }

// 0 none, 1..26 and 100..111 single controls, above 1000 a pad button word.
int32_t pad_shortcut_or_default(int32_t value, int32_t fallback) {
  // Gaps in the ranges are refused: 50 or exactly 1000 gives the fallback. 1064 passes as a button
  // word, being 1000 plus bit 6.
  const bool accepted = value == 0 || (value >= 1 && value <= 26) || (value >= 100 && value <= 111) || value > 1000;
  return accepted ? value : fallback;
}

// A decimal integer of the whole text; false leaves value untouched.
bool env_int(const char* name, int32_t* value) {
  const char* text = platform_env_text(name);
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  // strtol reports overflow only through errno and does not clear it on success, so an old error
  // would otherwise reject a good number.
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  // "12x" fails because end stops at the x, and blanks alone fail because nothing was converted.
  // The range test matters where long is wider than 32 bits.
  if (errno != 0 || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  *value = static_cast<int32_t>(parsed);
  return true;
}

bool env_switch(const char* name, bool fallback) {
  const char* text = platform_env_text(name);
  // A variable that is set decides in both directions; the fallback counts only when it is absent.
  return text != nullptr ? platform_env_switch_parse(EnvSwitchStyle::default_off, text) : fallback;
}

void apply_direct_shortcut(const GameSettingsDefaults& game, ShellRunSettings& run) {
  // Both texts empty means the game names no shortcut, which is no error. If only one is filled,
  // the check below reports it.
  if (game.direct_shortcut.empty() && game.direct_shortcut_button.empty()) return;
  // Points at the field the action name selects and stays null for an unknown name.
  int32_t* word = nullptr;
  if (game.direct_shortcut == "rewind") word = &run.rewind_pad;
  if (game.direct_shortcut == "save_state_menu") word = &run.save_state_menu_pad;
  if (game.direct_shortcut == "fast_forward") word = &run.fast_forward_pad;
  if (game.direct_shortcut == "fast_forward_toggle") word = &run.fast_forward_toggle_pad;
  // SDL returns -1 for a name it does not know. A valid button is stored as 1000 plus its bit, so
  // button 6 gives 1000 + 64 = 1064, and even button 0 gives 1001, above the codes for single
  // controls.
  const SDL_GamepadButton button = SDL_GetGamepadButtonFromString(game.direct_shortcut_button.c_str());
  if (word == nullptr || button < 0 || button > 25) {
    platform_print_stderr("varnlode: [controller] direct_shortcut '%s' / button '%s' not recognised; ignored\n",
                          game.direct_shortcut.c_str(), game.direct_shortcut_button.c_str());
    return;
  }
  *word = 1000 + (1 << button);
}

void apply_game_video(const GameConfig& config, ShellRunSettings& run) {
  const GameSettingsDefaults& game = config.settings_defaults;
  // Nearly all fields are overwritten even when the game's file left them at their defaults, so
  // anything put into them earlier is lost.
  run.renderer = game.renderer;
  run.internal_scale = game.supersampling;
  run.target_lines = game.internal_resolution;
  run.reference_lines = game.resolution_reference_lines;
  run.dynamic_resolution = game.dynamic_resolution ? 1 : 0;
  run.dynamic_resolution_floor = game.dynamic_resolution_min;
  run.depth_trailing_margin = game.depth24_trailing_margin;
  // Zero or less means the game asks for no width, and the one already in run stays.
  if (game.window_width > 0) run.window_width = game.window_width;
  run.antialiasing = game.antialiasing;
  run.antialiasing_mode = game.antialiasing_mode;
  run.bloom = game.bloom;
  run.post_shader = game.post_shader;
  run.supersample = game.supersample_permille;
  run.texture_filter = game.texture_filtering;
  run.fmv_filter = game.fmv_filter;
  run.geometry_correction = game.geometry_correction ? 1 : 0;
  run.perspective_texturing = game.perspective_texturing ? 1 : 0;
  run.cpu_tracking = game.pgxp_cpu_mode ? 1 : 0;
  run.precision_tolerance = static_cast<float>(game.pgxp_tolerance);
  // Kept beside the value so that the precision setup can tell a tolerance the game chose from a
  // mere default; the position fallback is handled the same way.
  run.precision_tolerance_set = game.has_pgxp_tolerance;
  run.position_fallback = game.pgxp_position_fallback ? 1 : 0;
  run.position_fallback_set = game.has_pgxp_position_fallback;
  run.preserve_projection = game.pgxp_preserve_projection ? 1 : 0;
  run.precision_mod_only = game.pgxp_mod_only ? 1 : 0;
  run.precision_depth_buffer = game.pgxp_depth_buffer ? 1 : 0;
  run.fmv_chroma_smoothing = game.fmv_chroma_smoothing ? 1 : 0;
  run.texture_lod = game.texture_lod;
  run.anisotropy = game.anisotropic_filtering;
  run.accurate_blending = game.accurate_blending ? 1 : 0;
  run.dithering = game.dithering;
  run.precision_colour = game.pgxp_color_correction ? 1 : 0;
  run.precision_seam = game.pgxp_seam;
  run.precision_depth_threshold = static_cast<float>(game.pgxp_depth_threshold);
  run.screen_colour_model = game.crt_filter;
  run.scanlines = game.scanlines;
  run.scanline_strength = static_cast<float>(game.scanline_strength);
  run.aspect_num = game.aspect_width;
  run.aspect_den = game.aspect_height;
  // This value is read from the game's file by its own function and does not come from the parsed
  // defaults.
  run.fov_scale = gte_fov_scale_from_toml(config.game_toml_path.c_str());
  run.low_latency_input = game.low_latency_input ? 1 : 0;
  run.render_thread = game.render_thread ? 1 : 0;
  run.present_thread = game.present_thread ? 1 : 0;
  run.frame_generation = game.frame_generation ? 1 : 0;
  run.frame_generation_method = game.frame_generation_method;
  run.vsync = game.vsync;
  run.frame_interpolation = game.frame_interpolation ? 1 : 0;
  run.frame_interpolation_fps = game.frame_interpolation_fps;
  run.skip_fmvs = game.auto_skip_fmv ? 1 : 0;
  run.fmv_skip_table = game.fmv_skip_total_table;
  run.fmv_skip_movie_id = game.fmv_skip_movie_id;
  // Zero means not given here, so it must not replace the value already in run.
  if (game.fmv_skip_end_total != 0) run.fmv_skip_end_total = game.fmv_skip_end_total;
  run.fmv_skip_no_xa_hold = game.fmv_skip_no_xa ? 1 : 0;
  run.fmv_skip_no_xa_hold_vblanks = game.fmv_skip_no_xa_hold;
}

void apply_game_controller(const GameSettingsDefaults& game, ShellRunSettings& run) {
  run.players[0].mode = game.p1_pad_mode;
  run.players[1].mode = game.p2_pad_mode;
  // Without a device in the game's file the player's entry keeps the one it had.
  if (game.has_p1_device) run.players[0].device = game.p1_device;
  if (game.has_p2_device) run.players[1].device = game.p2_device;
  // One game value is recorded as the global dead zone and copied to each player; a setting for a
  // single port can replace that player's copy later.
  if (game.has_deadzone) {
    run.has_global_deadzone = true;
    run.global_deadzone = game.deadzone;
    for (ShellPlayer& player : run.players) player.deadzone = game.deadzone;
  }
  run.controller_lock_mode = game.lock_mode;
  run.has_anti_deadzone = game.has_anti_deadzone;
  run.anti_deadzone = game.anti_deadzone;
  // Touches the pad device directly and not the run record; the player's own multitap setting
  // makes the same call later and then wins.
  if (game.has_multitap_analog) sio_set_pad_mode_override(game.multitap_analog ? 1 : 0);
  sio_set_pad_host_mode_lock(game.legacy_pad_config ? 1 : 0);
}

void apply_settings_controller(const UserSettings& s, ShellRunSettings& run) {
  // Only the two console ports have settings of their own.
  for (int i = 0; i < 2; ++i) {
    ShellPlayer& player = run.players[i];
    if (s.port_device.present[i]) player.device = s.port_device.value[i];
    if (s.port_deadzone.present[i]) player.deadzone = s.port_deadzone.value[i];
    // When the game locks the controller mode, the player's pad mode is ignored, while device and
    // dead zone still apply.
    if (s.port_pad_mode.present[i] && !run.controller_lock_mode) player.mode = s.port_pad_mode.value[i];
  }
  if (s.deadzone.present) {
    run.has_global_deadzone = true;
    run.global_deadzone = s.deadzone.value;
  }
  // Has to come before the lock test below, so that a game locked to digital has the last word
  // over the player's analog wish.
  if (s.multitap_analog.present) sio_set_pad_mode_override(s.multitap_analog.value ? 1 : 0);
  // A game that locks both pads to digital keeps them digital.
  if (run.controller_lock_mode && run.players[0].mode == 2 && run.players[1].mode == 2)
    sio_set_pad_mode_override(0);
}

// Code above the game's text (and below its start) is loaded at run time and
// is always interpreted; the configuration or the environment may move the floor.
void apply_overlay_region(const GameConfig& game) {
  // Strips the segment bits, so the cached and uncached addresses of one place compare equal:
  // 0x80010000 and 0xA0010000 both become 0x00010000.
  constexpr uint32_t kPhysical = 0x1FFFFFFF;
  constexpr uint32_t kLowestFloor = 0x10000;
  uint32_t floor = psx_overlay_region_floor;
  // Text loaded at 0x80010000 with 0x60000 bytes ends at 0x80070000, which gives a floor of
  // 0x70000. An end at or below 0x10000 is not believed and the present floor stays.
  const uint32_t text_end = (game.load_address + game.text_size) & kPhysical;
  if (text_end > kLowestFloor) floor = text_end;
  const uint32_t text_start = game.load_address & kPhysical;
  // Compared with the floor from the text end, before configuration or environment move it. A game
  // loaded exactly at 0x10000 leaves the lower limit alone.
  if (text_start > kLowestFloor && text_start < floor) psx_mem_set_text_image_lo(text_start);
  const GameSettingsDefaults& settings = game.settings_defaults;
  // The configured floor replaces the computed one and the variable below replaces both; values
  // under 0x10000 are ignored in either place.
  if (settings.has_overlay_region_floor && (settings.overlay_region_floor & kPhysical) >= kLowestFloor)
    floor = settings.overlay_region_floor & kPhysical;
  if (const char* text = platform_env_text("PSX_OVERLAY_REGION_FLOOR")) {
    // Base 0 accepts decimal as well as 0x notation. Unreadable text converts to 0, which the
    // lower limit then discards.
    const uint32_t value = static_cast<uint32_t>(std::strtoul(text, nullptr, 0)) & kPhysical;
    if (value >= kLowestFloor) floor = value;
  }
  psx_mem_set_overlay_region_floor(floor);
  platform_print_stdout("varnlode: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n", floor,
                        psx_text_image_lo);
}

void apply_vsync_query(const GameConfig& game) {
  // A zero function address means the game describes no vsync query. The site lists below are
  // registered regardless of it.
  if (game.vsync_query_func != 0)
    psx_vsync_query_register(game.vsync_query_func, game.vsync_counter_addr, game.vsync_gpustat_ptr_addr,
                             game.vsync_timer1_ptr_addr, game.vsync_timer1_cache_addr);
  for (const uint32_t site : game.event_horizon_sites) psx_vsync_query_add_site(site);
  for (const uint32_t site : game.event_horizon_extra_sites) psx_vsync_query_add_extra_site(site);
  if (game.event_horizon_any) psx_vsync_query_set_horizon_any(1);
}

}  // namespace

// Without a game there is no player count to read, so a single pad is assumed.
void shell_apply_no_game(ShellRunSettings& run) { run.pad_count = 1; }

void shell_apply_game_config(const GameConfig& config, ShellRunSettings& run) {
  const GameSettingsDefaults& game = config.settings_defaults;
  run.game_name = config.name;
  run.game_config_path = config.game_toml_path;
  // Any count above one gives two pads, since the run record covers the two ports.
  run.pad_count = config.players > 1 ? 2 : 1;
  run.language = game.language;
  xlate_init(config.game_toml_path.parent_path(), game.language);
  if (game.has_window_title) run.window_title = game.window_title;

  // The old keys change nothing; they only cause this notice, which joins both names with a slash
  // when both are present.
  if (game.has_turbo_loads || game.has_offer_turbo_loads)
    platform_print_stdout(
        "varnlode: game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off unless the "
        "player enables the \"Fast Loading (host pacing)\" mod. Remove the key from game.toml.\n",
        game.has_turbo_loads ? "turbo_loads" : "", game.has_turbo_loads && game.has_offer_turbo_loads ? " / " : "",
        game.has_offer_turbo_loads ? "offer_turbo_loads" : "");
  if (game.turbo_audio_sink) {
    run.turbo_audio_sink = true;
    run.turbo_audio_active = true;
    platform_print_stdout("varnlode: turbo_audio_sink enabled (opt-in)\n");
  }
  psx_idle_skip_configure(game.idle_skip);
  // Asks for the state after configuring, so the record holds what is in force and not merely what
  // the game requested.
  run.idle_skip = psx_idle_skip_enabled() ? 1 : 0;
  apply_vsync_query(config);
  apply_game_video(config, run);
  shell_apply_game_widescreen(config);
  run.spu_high_quality = game.spu_hq;
  run.audio_buffer_ms = game.buffer_ms;
  run.force_cpu_present = env_switch("PSX_GL_FORCE_CPU_PRESENT", false);
  // The has_ flag separates a value the game gave from a default, so the speed in run survives
  // when the key is absent.
  if (game.has_disc_speed) run.disc_speed = game.disc_speed;
  if (game.has_instant_max_per_frame) run.disc_instant_budget = game.instant_max_per_frame;
  // Runs on the game's layer, so a pad shortcut from the player's own settings can still replace
  // it.
  apply_direct_shortcut(game, run);
  apply_game_controller(game, run);
  run.use_builtin_bios = game.openbios;
  psx_hle_scheduler_set_default(game.hle_scheduler ? 1 : 0);
  apply_overlay_region(config);
  platform_print_stdout("varnlode: loaded game config %s (%s, %s)\n", config.game_toml_path.c_str(),
                        config.name.c_str(), config.id.c_str());
}

void shell_apply_user_settings(const UserSettings& s, const GameConfig* game, ShellRunSettings& run) {
  // A file that did not parse is ignored as a whole; a partly read one would mix the player's
  // values with gaps.
  if (s.syntax_error) return;
  if (s.renderer.present) {
    run.renderer = s.renderer.value;
    // Vulkan needs a game that offers it. With no game, or one that does not, the request becomes
    // 1, which is OpenGL.
    if (run.renderer == 2 && (game == nullptr || !game->offer_vulkan)) {
      platform_print_stdout(
          "varnlode: settings requested Vulkan, but this game does not offer Vulkan in the launcher; using "
          "OpenGL.\n");
      run.renderer = 1;
    }
  }
  if (s.supersampling.present) {
    run.internal_scale = s.supersampling.value;
    // Clears the game's line target so that the player's scale counts. With a game target of 1080,
    // a player scale of 3 leaves 3 and 0; if the player also gives a resolution, the next test
    // puts that one in.
    run.target_lines = 0;
  }
  if (s.internal_resolution.present) run.target_lines = s.internal_resolution.value;
  if (s.dynamic_resolution.present) run.dynamic_resolution = s.dynamic_resolution.value ? 1 : 0;
  if (s.dynamic_resolution_min.present) run.dynamic_resolution_floor = s.dynamic_resolution_min.value;
  if (s.window_width.present) run.window_width = s.window_width.value;
  if (s.antialiasing.present) run.antialiasing = s.antialiasing.value;
  if (s.texture_filtering.present) run.texture_filter = s.texture_filtering.value;
  if (s.fmv_filter.present) run.fmv_filter = s.fmv_filter.value;
  if (s.geometry_correction.present) run.geometry_correction = s.geometry_correction.value ? 1 : 0;
  if (s.perspective_texturing.present) run.perspective_texturing = s.perspective_texturing.value ? 1 : 0;
  if (s.crt_filter.present) run.screen_colour_model = s.crt_filter.value;
  if (s.scanlines.present) run.scanlines = s.scanlines.value;
  if (s.scanline_strength.present) run.scanline_strength = static_cast<float>(s.scanline_strength.value);
  if (s.aspect_ratio.present) {
    run.aspect_num = static_cast<int32_t>(s.aspect_ratio.width);
    run.aspect_den = static_cast<int32_t>(s.aspect_ratio.height);
  }
  // An unacceptable factor is reported and the game's value stays in place.
  if (s.fov_scale.present) {
    if (fov_scale_acceptable(s.fov_scale.value))
      run.fov_scale = s.fov_scale.value;
    else
      platform_print_stderr("varnlode: settings.toml [video] fov_scale %g ignored (must be > 0 and <= 8)\n",
                            s.fov_scale.value);
  }
  // Only a true value earns the notice; the key itself has no effect on run.
  if (s.turbo_loads.present && s.turbo_loads.value)
    platform_print_stdout(
        "varnlode: settings.toml [video] turbo_loads = true is DEPRECATED and ignored; enable the \"Fast "
        "Loading (host pacing)\" mod instead. The stale key is dropped on the next settings save.\n");
  if (s.auto_skip_fmv.present) run.skip_fmvs = s.auto_skip_fmv.value ? 1 : 0;
  if (s.fullscreen.present) run.window_mode = s.fullscreen.value;
  if (s.low_latency_input.present) run.low_latency_input = s.low_latency_input.value ? 1 : 0;
  if (s.render_thread.present) run.render_thread = s.render_thread.value ? 1 : 0;
  if (s.present_thread.present) run.present_thread = s.present_thread.value ? 1 : 0;
  if (s.frame_generation.present) run.frame_generation = s.frame_generation.value ? 1 : 0;
  if (s.vsync.present) run.vsync = s.vsync.value;
  if (s.frame_interpolation.present) run.frame_interpolation = s.frame_interpolation.value ? 1 : 0;
  if (s.frame_interpolation_fps.present) run.frame_interpolation_fps = s.frame_interpolation_fps.value;
  if (s.rewind.present) run.rewind = s.rewind.value ? 1 : 0;
  if (s.rewind_depth.present) run.rewind_depth = s.rewind_depth.value;
  if (s.rewind_interval.present) run.rewind_interval = s.rewind_interval.value;
  // Supplies the built-in pad codes: a code that is not accepted falls back to these and not to a
  // shortcut the game may have set.
  const ShellRunSettings defaults;
  if (s.rewind_pad.present) run.rewind_pad = pad_shortcut_or_default(s.rewind_pad.value, defaults.rewind_pad);
  if (s.save_state_menu_pad.present)
    run.save_state_menu_pad = pad_shortcut_or_default(s.save_state_menu_pad.value, defaults.save_state_menu_pad);
  if (s.fast_forward_pad.present)
    run.fast_forward_pad = pad_shortcut_or_default(s.fast_forward_pad.value, defaults.fast_forward_pad);
  if (s.fast_forward_toggle_pad.present)
    run.fast_forward_toggle_pad =
        pad_shortcut_or_default(s.fast_forward_toggle_pad.value, defaults.fast_forward_toggle_pad);
  if (s.spu_hq.present) run.spu_high_quality = s.spu_hq.value;
  if (s.frequency.present) run.audio_frequency = s.frequency.value;
  if (s.language.present) run.language = s.language.value;
  // Pad settings come last and depend on controller_lock_mode, which the game's layer must already
  // have filled in.
  apply_settings_controller(s, run);
}

void shell_settle_players(ShellRunSettings& run) {
  constexpr size_t kWantedDeviceChars = 39;
  for (ShellPlayer& player : run.players) {
    const std::string trimmed = shell_trim_copy(player.device);
    std::string lowered = trimmed;
    // tolower is undefined for negative values other than EOF, so bytes above 127 must pass
    // through unsigned char first.
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    player.wanted_device.clear();
    // Clears any earlier match, so the function can be called again after the device texts change.
    player.gamepad_instance = -1;
    // Kind is 0 for no device, 1 for the keyboard and 2 for a gamepad; an empty text counts as
    // none.
    if (lowered.empty() || lowered == "none") {
      player.kind = 0;
    } else if (lowered == "keyboard") {
      player.kind = 1;
    } else {
      player.kind = 2;
      // "AUTO" accepts any gamepad and leaves wanted_device empty, while "My Pad" is kept as the
      // wanted name in its original case, cut to 39 characters. Only the comparison uses the
      // lowered copy.
      if (lowered != "auto" && lowered != "gamepad" && lowered != "controller")
        player.wanted_device = trimmed.substr(0, kWantedDeviceChars);
    }
  }
}

void shell_apply_legacy_clamps(ShellRunSettings& run) {
  // Each clamp speaks only when it changes something, so a run that already conforms prints
  // nothing.
  if (run.skip_fmvs != 0) {
    platform_print_stdout("varnlode: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
    run.skip_fmvs = 0;
  }
  if (run.turbo_loads) {
    platform_print_stdout("varnlode: Turbo loads is mod-owned on PSX; ignoring the legacy value\n");
    run.turbo_loads = false;
  }
  // Either field alone triggers the reset, and both are cleared so that no rate is left without
  // the feature.
  if (run.frame_interpolation != 0 || run.frame_interpolation_fps != 0) {
    platform_print_stdout(
        "varnlode: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n");
    run.frame_interpolation = 0;
    run.frame_interpolation_fps = 0;
  }
  // Cross-multiplying compares the ratios without division: 16:9 gives 48 against 36 and is
  // clamped, while 8:6 gives 24 on both sides and passes unchanged.
  if (run.aspect_num * 3 != run.aspect_den * 4) {
    platform_print_stdout("varnlode: widescreen is mod-owned on PSX; clamping display aspect %d:%d -> 4:3\n",
                          run.aspect_num, run.aspect_den);
    run.aspect_num = 4;
    run.aspect_den = 3;
  }
}

void shell_apply_environment(ShellRunSettings& run) {
  // A hidden window must not come up in fullscreen, whatever the settings say.
  if (shell_launch_flags().hidden_window) run.window_mode = 0;
  int32_t value = 0;
  // Any number other than 0 counts as on; text that is not a whole number is ignored.
  if (env_int("PSX_LOW_LATENCY_INPUT", &value)) run.low_latency_input = value != 0 ? 1 : 0;
  if (env_int("PSX_SMOOTH_60FPS", &value)) run.smooth_60fps = value != 0 ? 1 : 0;
  if (env_int("PSX_FRAME_INTERPOLATION", &value)) run.frame_interpolation = value != 0 ? 1 : 0;
  if (env_int("PSX_VSYNC", &value)) run.vsync = value;
  // Zero or a rate from 90 up is taken. 60 or a negative number leaves the configured rate without
  // a message.
  if (env_int("PSX_FRAME_INTERPOLATION_FPS", &value) && (value == 0 || value > 89))
    run.frame_interpolation_fps = value;
  if (const char* text = platform_env_text("PSX_SUPERSAMPLE")) {
    // Zero is the parser's answer for text it cannot read, and the configured factor then stays.
    const int32_t factor = shell_parse_supersample(text);
    if (factor != 0)
      run.supersample = factor;
    else
      platform_print_stderr("varnlode: PSX_SUPERSAMPLE=%s not understood (1.0..4.0)\n", text);
  }
  if (const char* text = platform_env_text("PSX_GTE_FOV_SCALE")) {
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text, &end);
    while (end != nullptr && *end != '\0' && std::isspace(static_cast<unsigned char>(*end))) ++end;
    // Trailing blanks were skipped above, so "1.5 " is accepted and "1.5x" is not. Comparing end
    // with text rejects input without a number, and errno catches overflow.
    if (end != text && *end == '\0' && errno == 0 && fov_scale_acceptable(parsed))
      run.fov_scale = parsed;
    else
      platform_print_stderr("varnlode: PSX_GTE_FOV_SCALE=\"%s\" ignored (must be a number > 0 and <= 8)\n", text);
  }
}

int32_t shell_clamp_scale(int32_t scale, int32_t renderer) {
  // Only OpenGL goes up to 32. A scale of 8 is kept there but becomes 4 with the software renderer
  // or Vulkan.
  const int32_t cap = renderer == 1 ? 32 : 4;
  // Zero and negative scales become 1 silently; only a cut at the top is reported.
  if (scale < 1) return 1;
  if (scale <= cap) return scale;
  platform_print_stdout("varnlode: supersampling %dx clamped to %dx (%s maximum)\n", scale, cap,
                        renderer == 1   ? "opengl"
                        : renderer == 2 ? "vulkan"
                                        : "software");
  return cap;
}

namespace {

constexpr char kResolutionChoices[] = "native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or lines";

// The render options given by variables; a value that cannot be read is
// named and the configured value kept.
void apply_render_option_variables(ShellRunSettings& run) {
  // An empty variable is treated as absent, so it causes no complaint about unreadable text.
  const auto env_given = [](const char* name) {
    const char* text = platform_env_text(name);
    return text != nullptr && *text != '\0' ? text : nullptr;
  };
  int32_t lines = 0;
  if (const char* text = env_given("PSX_INTERNAL_RESOLUTION"); text != nullptr && !shell_parse_resolution(text, &lines))
    platform_print_stdout("varnlode: PSX_INTERNAL_RESOLUTION=%s not understood (%s)\n", text, kResolutionChoices);
  if (const char* text = env_given("PSX_AA_MODE")) {
    // The position in this list is the stored mode number, so "fxaa_hq" gives 2; reordering the
    // names would change the modes.
    static constexpr const char* kModes[] = {"off", "fxaa", "fxaa_hq"};
    const auto* mode = std::find_if(std::begin(kModes), std::end(kModes),
                                    [&](const char* name) { return std::strcmp(name, text) == 0; });
    if (mode != std::end(kModes))
      run.antialiasing_mode = int32_t(mode - std::begin(kModes));
    else
      platform_print_stdout("varnlode: PSX_AA_MODE=%s not understood (off, fxaa, fxaa_hq)\n", text);
  }
  if (const char* text = env_given("PSX_DYNRES_MIN")) {
    if (shell_parse_resolution(text, &lines))
      run.dynamic_resolution_floor = lines;
    else
      platform_print_stdout("varnlode: PSX_DYNRES_MIN=%s not understood (%s)\n", text, kResolutionChoices);
  }
}

}  // namespace

void shell_apply_renderer_settings(ShellRunSettings& run, int32_t active_renderer, bool netplay_requested) {
  // Runs first, so that values from variables are in run before anything below uses or prints
  // them.
  apply_render_option_variables(run);
  // The factor is held in thousandths: 1000 is plain 1x and stays unmentioned, 1500 is printed as
  // 1.5x.
  if (run.supersample != 1000)
    platform_print_stdout("varnlode: supersample %.3gx on the internal-resolution target\n", run.supersample / 1000.0);
  shell_update_internal_scale(0, active_renderer == 1);
  run.internal_scale = shell_clamp_scale(run.internal_scale, active_renderer);
  // Remembers the scale after clamping but before the backend answers, since the backend may
  // settle on a different one, which is read back below.
  run.requested_scale = run.internal_scale;
  gpu_backend_set_scale(run.internal_scale);
  run.internal_scale = gpu_backend_get_scale();

  int32_t filter = run.texture_filter;
  // Leaves filter at the configured value when the variable is absent or unreadable, so the result
  // needs no test.
  env_int("PSX_TEXTURE_FILTER", &filter);
  run.texture_filter = filter;
  // A mod's choice goes to the backend but not into run, which was filled just before; a negative
  // value means no mod chose.
  if (shell_mod_choices().texture_filter >= 0) filter = shell_mod_choices().texture_filter;
  gpu_backend_set_texture_filter(static_cast<uint32_t>(filter));

  PgxpStartupSettings precision{};
  precision.geometry_correction = static_cast<uint32_t>(run.geometry_correction);
  precision.perspective_texturing = static_cast<uint32_t>(run.perspective_texturing);
  precision.cpu_mode = static_cast<uint32_t>(run.cpu_tracking);
  precision.tolerance = run.precision_tolerance;
  precision.position_fallback = static_cast<uint32_t>(run.position_fallback);
  // The given flags travel with the values, so the decision can treat an explicit tolerance
  // differently from a default that happens to be equal.
  precision.tolerance_given = run.precision_tolerance_set ? 1 : 0;
  precision.position_fallback_given = run.position_fallback_set ? 1 : 0;
  precision.preserve_projection = static_cast<uint32_t>(run.preserve_projection);
  precision.mod_only = static_cast<uint32_t>(run.precision_mod_only);
  precision.netplay_requested = netplay_requested ? 1 : 0;
  const PgxpStartupResult decided = pgxp_configure(nullptr, &precision, nullptr);
  // The answer can differ from the request, so run takes the decided values and later readers see
  // what is in force.
  run.geometry_correction = static_cast<int32_t>(decided.geometry_correction);
  run.perspective_texturing = static_cast<int32_t>(decided.perspective_texturing);
  run.cpu_tracking = static_cast<int32_t>(decided.cpu_mode);

  // The present setting serves as the fallback, so the variable can turn the thread on as well as
  // off.
  run.render_thread = env_switch("PSX_RENDER_THREAD", run.render_thread != 0) ? 1 : 0;
  run.present_thread = env_switch("PSX_PRESENT_THREAD", run.present_thread != 0) ? 1 : 0;
  // A number below 1 from the variable is replaced by 3, since at least one slot is needed;
  // without the variable the configured count is not checked here.
  if (env_int("PSX_PRESENT_THREAD_SLOTS", &run.present_thread_slots) && run.present_thread_slots < 1)
    run.present_thread_slots = 3;
  if (env_int("PSX_RENDER_THREAD_FRAMES", &run.render_thread_frames) && run.render_thread_frames < 1)
    run.render_thread_frames = 2;

  run.scanlines = env_switch("PSX_SCANLINES", run.scanlines);
  if (const char* text = platform_env_text("PSX_SCANLINE_STRENGTH")) {
    char* end = nullptr;
    const float strength = std::strtof(text, &end);
    // The whole text must be a number from 0 to 1, both ends included; NaN fails the comparisons.
    // Anything else keeps the configured strength without a message.
    if (end != text && *end == '\0' && strength >= 0.0f && strength <= 1.0f) run.scanline_strength = strength;
  }
}
