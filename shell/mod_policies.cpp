/*
 * Takes the choices mods make, checks them and stores them in the run settings or in one shared
 * record of mod choices, with some passed straight to the GPU, input or savestate code. Most
 * selectors answer 1 when they accept and 0 when they refuse, and a refusal leaves the earlier
 * choice standing. Opening the policy window restores the player's values, clears what mods chose
 * before, lets them activate, and then acts on the choices that need a final step.
 */
#include "shell/mod_policies.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/exec/drawdist.h"
#include "core/pgxp/settings.h"
#include "gpu/backend.h"
#include "gpu/widescreen/ws_engine.h"
#include "input/input.h"
#include "modpkg/modpkg.h"
#include "modrt/modrt.h"
#include "platform/print.h"
#include "savestate/requests.h"
#include "shell/pacing.h"
#include "shell/run_settings.h"
#include "shell/shell.h"

namespace {

ShellModChoices g_choices;

constexpr const char* kBlendNames[] = {"linear crossfade", "motion-adaptive clarity",
                                       "hold (render passes supply in-between frames)"};
constexpr const char* kSourceNames[] = {"every guest VBlank", "guest frame flips"};
// How many counter steps a mod's rumble request stays valid unless it is renewed.
constexpr uint32_t kRumbleFrames = 8;

struct PlayerPresentation {
  int32_t vsync;
  int32_t frame_interpolation;
  int32_t frame_interpolation_fps;
  int32_t skip_fmvs;
};

// 4:3 or wider, each term 1..99.
bool aspect_acceptable(uint32_t num, uint32_t den) {
  // Compared by cross-multiplying, which needs no division: 16:9 gives 48 >= 36 and passes, 5:4
  // gives 15 < 16 and is refused. The limit of 99 keeps the products small.
  return num >= 1 && num <= 99 && den >= 1 && den <= 99 && 3 * num >= 4 * den;
}

// Zero is a choice of its own, uncapped for guest pacing and the display's refresh for
// interpolation; 1..59 are refused.
bool rate_acceptable(uint32_t rate) { return rate == 0 || (rate >= 60 && rate <= 1000); }

// One of the named interpolation choices, stored and named, or refused.
template <size_t N>
int select_interpolation(const char* what, uint32_t value, const char* const (&names)[N], int32_t& field) {
  // The name table sets the range, so adding a name also makes its number acceptable. With three
  // blend names, 2 passes and 3 is refused.
  if (value >= N) {
    platform_print_stderr("varnlode: mod rejected invalid frame-interpolation %s %u\n", what, value);
    return 0;
  }
  field = static_cast<int32_t>(value);
  platform_print_stdout("varnlode: frame-interpolation %s = %s\n", what, names[value]);
  return 1;
}

}  // namespace

ShellModChoices& shell_mod_choices() { return g_choices; }

void shell_mod_choices_reset() {
  // The frame counter survives the reset, while the rumble records and every other choice return
  // to their defaults.
  const uint32_t rumble_frame = g_choices.rumble_frame;
  g_choices = ShellModChoices{};
  g_choices.rumble_frame = rumble_frame;
  shell_pacing_release_native();
  // A null callback removes the mod's presentation policy. Resetting the record alone would not do
  // it, since the policy is handed to the input code and not kept there.
  for (int player = 0; player < 2; ++player) input_set_presentation_policy(player, {nullptr, kPadModeAnalog, 0});
}

int shell_mod_select_fixed_aspect(uint32_t num, uint32_t den) {
  if (!aspect_acceptable(num, den)) {
    platform_print_stderr("varnlode: mod rejected invalid display aspect %u:%u\n", num, den);
    return 0;
  }
  ShellRunSettings& run = shell_run_settings();
  run.aspect_num = static_cast<int32_t>(num);
  run.aspect_den = static_cast<int32_t>(den);
  // Fixed and adaptive exclude each other, so the later of the two calls wins.
  g_choices.adaptive_aspect = false;
  platform_print_stdout("varnlode: mod selected fixed display aspect %u:%u\n", num, den);
  return 1;
}

int shell_mod_select_adaptive_aspect(uint32_t num, uint32_t den) {
  // 0:0 means no upper limit. A single zero, as in 0:9, is no such request and fails the aspect
  // test.
  if (!(num == 0 && den == 0) && !aspect_acceptable(num, den)) {
    platform_print_stderr("varnlode: mod rejected invalid adaptive display aspect %u:%u\n", num, den);
    return 0;
  }
  const ShellRunSettings& run = shell_run_settings();
  g_choices.adaptive_aspect = true;
  g_choices.adaptive_limit_num = num;
  g_choices.adaptive_limit_den = den;
  if (num == 0)
    platform_print_stdout(
        "varnlode: mod selected adaptive display aspect (initial %d:%d, fit to window, no upper aspect "
        "limit)\n",
        run.aspect_num, run.aspect_den);
  else
    platform_print_stdout("varnlode: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n",
                          run.aspect_num, run.aspect_den, num, den);
  return 1;
}

int shell_mod_select_vblank_pacing(uint32_t rate) {
  if (!rate_acceptable(rate)) {
    platform_print_stderr("varnlode: mod rejected invalid native VBlank rate %u FPS\n", rate);
    return 0;
  }
  // Milliseconds per VBlank: 60 gives 16.6667 and 144 gives 6.9444. Zero is kept apart to avoid
  // the division and stands for uncapped.
  const double period = rate == 0 ? 0.0 : 1000.0 / rate;
  shell_pacing_set_native(period);
  // Vsync could hold presentation to the display's rate, so it is turned off for uncapped or
  // faster pacing. At exactly 60 the existing setting stays.
  if (rate == 0 || rate > 60) shell_run_settings().vsync = 0;
  if (rate == 0)
    platform_print_stdout("varnlode: mod selected uncapped native guest VBlank pacing\n");
  else
    platform_print_stdout("varnlode: mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n", rate,
                          period);
  return 1;
}

int shell_mod_select_interpolated_fps(uint32_t rate) {
  if (!rate_acceptable(rate)) {
    platform_print_stderr("varnlode: mod rejected invalid interpolated frame rate %u FPS\n", rate);
    return 0;
  }
  ShellRunSettings& run = shell_run_settings();
  // Interpolation implies the OpenGL renderer and no vsync, so this one call changes four run
  // settings. Guest pacing is left alone.
  run.renderer = 1;
  run.vsync = 0;
  run.frame_interpolation = 1;
  run.frame_interpolation_fps = static_cast<int32_t>(rate);
  if (rate != 0)
    platform_print_stdout(
        "varnlode: mod selected presentation-only temporal blending at %u presents/s; guest timing remains "
        "stock (no motion vectors)\n",
        rate);
  else
    platform_print_stdout(
        "varnlode: mod selected display-refresh presentation-only temporal blending; guest timing remains "
        "stock (no motion vectors)\n");
  return 1;
}

int shell_mod_select_interp_blend(uint32_t blend) {
  return select_interpolation("blend", blend, kBlendNames, g_choices.interp_blend);
}

int shell_mod_select_interp_source(uint32_t source) {
  return select_interpolation("source", source, kSourceNames, g_choices.interp_source);
}

int shell_mod_select_auto_skip_fmv(int32_t value) {
  if (value != 0 && value != 1) {
    platform_print_stderr("varnlode: mod rejected invalid auto-skip-FMV value %d\n", value);
    return 0;
  }
  shell_run_settings().skip_fmvs = value;
  platform_print_stdout("varnlode: mod %s automatic FMV skipping\n", value != 0 ? "enabled" : "disabled");
  return 1;
}

int shell_mod_select_bezel(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    platform_print_stderr("varnlode: mod rejected empty bezel artwork path\n");
    return 0;
  }
  // The path is copied, so the caller's string need not outlive the call. A path longer than the
  // field is cut to fit, while the message prints it whole.
  std::snprintf(g_choices.bezel_path, sizeof g_choices.bezel_path, "%s", path);
  shell_run_settings().renderer = 1;
  platform_print_stdout("varnlode: mod selected bezel artwork %s\n", path);
  return 1;
}

// A multiplier of 0 is valid and means uncapped. The choice is only stored here; its effect on
// turbo audio is worked out once all mods have activated.
int shell_mod_select_load_accel(uint32_t multiplier, uint32_t release_frames) {
  if (multiplier > 1024 || release_frames > 60) {
    platform_print_stderr("varnlode: mod rejected load acceleration (multiplier %u, release frames %u)\n", multiplier,
                          release_frames);
    return 0;
  }
  g_choices.load_accel_multiplier = static_cast<int32_t>(multiplier);
  g_choices.load_accel_release_frames = static_cast<int32_t>(release_frames);
  return 1;
}

int shell_mod_select_disc_speed(uint32_t divisor, uint32_t instant_budget) {
  // Two forms are accepted. A divisor of 1..1024 ignores the budget and stores -1 for it, so (4,
  // 99) becomes 4 and -1. A divisor of 0 asks for instant reads and needs a budget of 1..256, so
  // (0, 16) is kept as given and (0, 0) is refused.
  const bool divided = divisor >= 1 && divisor <= 1024;
  const bool instant = divisor == 0 && instant_budget >= 1 && instant_budget <= 256;
  if (!divided && !instant) {
    platform_print_stderr("varnlode: mod rejected disc speed (divisor %u, instant budget %u)\n", divisor,
                          instant_budget);
    return 0;
  }
  g_choices.disc_speed_divisor = static_cast<int32_t>(divisor);
  g_choices.disc_instant_budget = divided ? -1 : static_cast<int32_t>(instant_budget);
  return 1;
}

int shell_mod_select_controller_mode(uint32_t player, uint32_t mode) {
  if (player > 1 || (mode != 1 && mode != 2)) {
    platform_print_stderr("varnlode: mod rejected controller-mode override (player %u, mode %u)\n", player, mode);
    return 0;
  }
  // Kept apart from the player's own mode until activation has finished; the menu hook's mode
  // override reads it from here.
  g_choices.controller_mode[player] = static_cast<int32_t>(mode);
  return 1;
}

// The callback pointer is kept by the input code, so the function has to stay loaded until the
// policy is replaced or reset.
int shell_mod_select_controller_presentation(uint32_t player,
                                             uint32_t (*callback)(const ControllerPresentationInput* input),
                                             uint32_t initial_mode, int32_t config_allowed) {
  const bool mode_known = initial_mode == uint32_t(kPadModeAnalog) || initial_mode == uint32_t(kPadModeDigital);
  if (callback == nullptr || player > 1 || !mode_known) {
    platform_print_stderr("varnlode: mod rejected controller-presentation policy (player %u, initial mode %u)\n",
                          player, initial_mode);
    return 0;
  }
  input_set_presentation_policy(int(player), {callback, int32_t(initial_mode), config_allowed != 0 ? 1 : 0});
  return 1;
}

// Takes effect at once, unlike the choices that wait for the end of activation. Values outside
// 0..2 are dropped without a message.
void shell_mod_set_texture_filter(int32_t mode) {
  if (mode < 0 || mode > 2) return;
  g_choices.texture_filter = mode;
  gpu_backend_set_texture_filter(static_cast<uint32_t>(mode));
}

int shell_mod_claim_shortcut(uint32_t index) {
  if (index > 3) return 0;
  // Claims add up as bits, so indexes 0 and 2 together give 5. They are released only when the
  // choices are reset.
  g_choices.claimed_shortcuts |= 1u << index;
  return 1;
}

int shell_mod_set_auto_ui_proportional(int32_t flag) {
  if (flag != 0 && flag != 1) return 0;
  gpu_ws_set_auto_ui_proportional(flag);
  return 1;
}

int shell_mod_block_savestates(int32_t flag) { return savestate_set_title_blocked(flag); }
int shell_mod_disable_savestates(int32_t flag) { return savestate_set_disabled(flag); }

int shell_mod_rumble(uint32_t player, uint32_t small, uint32_t large) {
  if (player > 1) return 0;
  // A netplay session would route this to the local pad; this build has none.
  ShellModRumble& record = g_choices.rumble[player];
  // The small motor is only on or off, while the large one has a strength cut to 255, so 300
  // becomes 255. A new request replaces the player's earlier one and restarts its lifetime.
  record.small_on = small != 0 ? 1 : 0;
  record.large = static_cast<uint8_t>(std::min<uint32_t>(large, 255));
  record.active = 1;
  record.stamp = g_choices.rumble_frame;
  return 1;
}

int shell_mod_set_smooth_60fps(int32_t flag) {
  shell_run_settings().smooth_60fps = flag != 0 ? 1 : 0;
  // Answers the resulting state, not success: 0 means that the option is now off.
  return shell_run_settings().smooth_60fps;
}

void shell_mod_rumble_tick() { ++g_choices.rumble_frame; }

void shell_mod_rumble_apply(uint32_t player, uint8_t* small, uint8_t* large) {
  if (player > 1) return;
  const ShellModRumble& record = g_choices.rumble[player];
  // A request stamped at counter 10 still applies at 17, where the difference is 7, and has lapsed
  // at 18.
  if (record.active == 0 || g_choices.rumble_frame - record.stamp >= kRumbleFrames) return;
  // Merged with the game's own values, so a mod can strengthen rumble but never weaken it.
  if (record.small_on != 0) *small = 255;
  *large = std::max(*large, record.large);
}

void shell_open_mod_policy_window() {
  ShellRunSettings& run = shell_run_settings();
  // The player's own presentation values, taken before mods first chose and
  // put back each time the window opens again.
  static std::optional<PlayerPresentation> player_values;
  // Filled on the first opening only. Taken again later, it would record a mod's choice as the
  // player's: with vsync 1 and a mod that sets 0, each opening has to start from 1 again.
  if (!player_values)
    player_values = PlayerPresentation{run.vsync, run.frame_interpolation, run.frame_interpolation_fps, run.skip_fmvs};
  run.vsync = player_values->vsync;
  run.frame_interpolation = player_values->frame_interpolation;
  run.frame_interpolation_fps = player_values->frame_interpolation_fps;
  run.skip_fmvs = player_values->skip_fmvs;

  // From here to the activation, what an earlier activation may have left behind is put back to
  // neutral. These calls have to come first, since after mod_boot_activate they would wipe out the
  // new choices.
  shell_mod_choices_reset();
  input_mod_clear_controller_sources();
  input_mod_clear_pad_transforms();
  run.turbo_audio_active = run.turbo_audio_sink;
  run.turbo_loads = false;
  VarnlodeV4::mods_clear_resolution_override();
  // Returns to the configured value, not to off, because this option also exists in the run
  // settings.
  gpu_ws_set_auto_ui_proportional(run.widescreen_auto_ui_proportional ? 1 : 0);
  gpu_ws_set_gameplay_hook(nullptr);
  gpu_ws_set_2d_hook(nullptr);
  gpu_ws_set_scene_hook(nullptr);
  gpu_ws_set_mod_disabled(0);
  savestate_set_title_blocked(0);
  savestate_set_disabled(0);
  pgxp_set_projection_correction(0);
  gpu_drawdist_set_enabled(0);
  input_mouse_reset();

  // The stored choices are final only once this returns, which is why the controller modes and
  // load acceleration are handled below it.
  mod_boot_activate();

  for (int i = 0; i < 2; ++i)
    if (g_choices.controller_mode[i] >= 0) run.players[i].mode = g_choices.controller_mode[i];
  const int32_t factor = g_choices.load_accel_multiplier;
  if (factor > 0) {
    // A factor of 4 turns turbo audio on, while 1 leaves it as configured. Uncapped, a factor of
    // 0, does not touch it either, and a negative factor means that nothing was chosen.
    run.turbo_audio_active = run.turbo_audio_active || factor > 1;
    platform_print_stdout("varnlode: mod selected %dx load acceleration (%d release frames)\n", factor,
                          g_choices.load_accel_release_frames);
  } else if (factor == 0) {
    platform_print_stdout("varnlode: mod selected uncapped load acceleration (%d release frames)\n",
                          g_choices.load_accel_release_frames);
  }
}
