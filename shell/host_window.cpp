/*
 * Opens the visible side of a run and closes it again. Opening starts SDL, input and audio,
 * creates the window, then tries OpenGL if asked and falls back to SDL's 2D renderer on the same
 * window. The chosen presenter's scale then sizes the staging buffer, which is why that comes
 * last. The window pointer and fullscreen setting are shared by the functions here and read
 * elsewhere through accessors. Stopping is separate from closing, since a process exit needs the
 * first without the second.
 */
#include "shell/host_window.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <climits>

#include "devices/sio/memcard.h"
#include "diag/frame_latency.h"
#include "gpu/backend.h"
#include "input/input.h"
#include "overlay/overlay.h"
#include "platform/platform.h"
#include "platform/print.h"
#include "render_gl/render_gl.h"
#include "shell/audio_host.h"
#include "shell/config_apply.h"
#include "shell/gl_bringup.h"
#include "shell/internal_scale.h"
#include "shell/launch_options.h"
#include "shell/local_pads.h"
#include "shell/mod_policies.h"
#include "shell/pacing.h"
#include "shell/paths.h"
#include "shell/port_settings.h"
#include "shell/present_sdl.h"
#include "shell/run_settings.h"
#include "shell/window_icon.h"
#include "shell/window_modes.h"

namespace {

// One 640 x 576 picture per scale step squared, in pixels.
constexpr size_t kStagingPixels = 640 * 576;
// Caps the staging buffer at 4 x 4 pictures, 5,898,240 pixels, however high the internal scale
// goes.
constexpr int kLargestPresentScale = 4;

SDL_Window* window = nullptr;
int32_t fullscreen_setting = 0;

void set_hints(bool antialias) {
  // The hints are set before SDL_Init, because the joystick ones are read when that subsystem
  // starts.
  SDL_SetHint("SDL_RENDER_SCALE_QUALITY", antialias ? "1" : "0");
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "1");
  SDL_SetHint(SDL_HINT_JOYSTICK_RAWINPUT, "0");
  SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_ENHANCED_REPORTS, "1", SDL_HINT_OVERRIDE);
  SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_XBOX, "1");
}

int env_int(const char* name) {
  return int(platform_env_number_parse(platform_env_text(name), 0, INT_MIN, INT_MAX));
}

// Works out the size from the configured width and the aspect, then lets the environment replace
// it. Both values must be in range: 1280 with 200 changes nothing, so a half-set pair never
// distorts the window.
void window_size(const ShellRunSettings& run, int* width, int* height) {
  *width = run.window_width;
  shell_default_window_size(width, height, run.aspect_num, run.aspect_den);
  const int w = env_int("PS1_CALVANE_WINDOW_WIDTH"), h = env_int("PS1_CALVANE_WINDOW_HEIGHT");
  if (w >= 640 && w <= 7680 && h >= 480 && h <= 4320) {
    *width = w;
    *height = h;
  }
}

bool create_window(const HostWindowRequest& request, const ShellRunSettings& run) {
  SDL_WindowFlags flags = SDL_WINDOW_RESIZABLE;
  // The port's own setting wins over the run setting, and the clamp keeps an odd stored value
  // within the modes 0 to 2.
  int32_t mode = std::clamp(shell_port_settings().get_int("fullscreen", run.window_mode), 0, 2);
  if (request.opengl) {
    // The context attributes must be requested before the window exists, as SDL uses them when
    // creating an OpenGL window.
    shell_request_gl_context();
    flags |= SDL_WINDOW_OPENGL;
    if (shell_gl_wants_high_pixel_density(run.requested_scale, shell_target_lines(),
                                          shell_supersampled_present_allowed()))
      flags |= SDL_WINDOW_HIGH_PIXEL_DENSITY;
  }
  if (shell_launch_flags().hidden_window) {
    flags |= SDL_WINDOW_HIDDEN;
    // A hidden window stays windowed, and the stored fullscreen setting becomes 0 with it.
    mode = 0;
  }
  fullscreen_setting = mode;
  int width = 0, height = 0;
  window_size(run, &width, &height);
  window = SDL_CreateWindow(run.window_title.c_str(), width, height, flags);
  if (window == nullptr) {
    platform_print_stderr("SDL_CreateWindow failed: %s\n", SDL_GetError());
    return false;
  }
  shell_set_window_icon(window, request.argv0);
  shell_reset_window_mode_tracking();
  // A refused fullscreen mode is only reported; the run goes on in the window it has.
  if (shell_set_window_mode(window, unsigned(mode)) != 0)
    platform_print_stderr("Fullscreen setup failed: %s\n", SDL_GetError());
  return true;
}

bool create_software_presenter(const HostWindowRequest& request, const ShellRunSettings& run) {
  SoftwarePresenter& presenter = shell_software_presenter();
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
  // First tries the OpenGL driver named by the hint, then lets SDL choose a driver itself; only
  // when both fail does start-up stop.
  presenter.renderer = shell_create_sdl_renderer(window, shell_vsync_locked_to_guest() ? 3 : 1);
  if (presenter.renderer == nullptr) presenter.renderer = SDL_CreateRenderer(window, nullptr);
  if (presenter.renderer == nullptr) {
    platform_print_stderr("SDL_CreateRenderer failed: %s\n", SDL_GetError());
    return false;
  }
  presenter.filter = request.filter;
  presenter.scale = std::max(1, gpu_backend_get_scale());
  shell_present_set_aspect(run.aspect_num, run.aspect_den);
  // Attached a second time, now with the renderer, which did not exist when the window alone was
  // attached.
  shell_pacing_attach(window, presenter.renderer);
  shell_apply_swap_interval();
  return true;
}

// The OpenGL device on the window, then the renderer choice, which takes the
// OpenGL table only once the device is ready. Whether OpenGL draws; when it
// cannot, the software renderer does at its own scale.
bool start_opengl(const HostWindowRequest& request, ShellRunSettings& run) {
  shell_software_presenter().filter = request.filter;
  // Comes before the scale is handed over, because it may change the requested scale in the run
  // settings.
  shell_gl_match_display_scale(window, run);
  set_swap_interval(shell_vsync_swap_interval());
  gl_set_scale(run.requested_scale);
  // Dynamic resolution needs both the player's request and permission for supersampled presenting.
  set_dynamic_resolution(shell_dynres_asked(run) && shell_supersampled_present_allowed() ? 1 : 0);
  shell_gl_apply_post_settings(run);
  const bool ready = gl_startup(window) == 1;
  if (ready) shell_gl_report_dynres(run);
  const char* bezel = shell_mod_choices().bezel_path;
  if (ready && bezel[0] != '\0') shell_gl_load_bezel(bezel, shell_exe_dir(request.argv0));
  gpu_select_renderer(1);
  // Without a device the software renderer draws, so the OpenGL scale is clamped again to what
  // software accepts.
  if (!ready) gpu_backend_set_scale(shell_clamp_scale(run.requested_scale, 0));
  // Read back rather than assumed, since the backend may have settled on another scale than the
  // one requested.
  run.internal_scale = gpu_backend_get_scale();
  shell_software_presenter().scale = std::max(1, run.internal_scale);
  // The renderer actually in force decides the result, not the request; false sends the caller to
  // the software presenter.
  const bool drawing = gpu_renderer_type() == kGpuRendererOpenGL;
  diag_latency_set_backend(drawing ? "opengl" : "software");
  return drawing;
}

// The launcher's display line: OpenGL's from its scale report.
void print_display_line(bool opengl) {
  ScaleInfo info{};
  if (opengl && scale_info(&info) == 1) {
    platform_print_stdout(
        "CALVANE_DISPLAY renderer=opengl requested_scale=%d effective_scale=%d drawable=%dx%d max_scale=%d "
        "clamp_reason=%d\n",
        info.requested_scale, info.display_scale, info.drawable_width, info.drawable_height, info.max_scale,
        info.clamp_reasons);
    return;
  }
  platform_print_stdout("CALVANE_DISPLAY renderer=%d requested_scale=%d\n", gpu_renderer_type(),
                        gpu_backend_get_scale());
}

// The launcher's renderer line; this build opens no texture pack, so its
// texture-pack figures are all 0.
void print_renderer_line(const ShellRunSettings& run) {
  platform_print_stdout(
      "CALVANE_RENDERER geometry=%d perspective=%d cpu_tracking=%d color=%d lod=%d aniso=%d hd_active=%d "
      "replacements=%d dump=%d replacement_count=%zu\n",
      run.geometry_correction, run.perspective_texturing, run.cpu_tracking, run.precision_colour, run.texture_lod,
      run.anisotropy, 0, 0, 0, size_t(0));
}

// The staging buffer counts pixels, as the present path fills it.
bool allocate_staging(int scale, bool opengl) {
  // At scale 2 this is 4 x 368,640 = 1,474,560 pixels; scales 4 and 8 ask for the same amount.
  const int bound = std::min(scale, kLargestPresentScale);
  if (!shell_ensure_present_buffer(size_t(bound) * size_t(bound) * kStagingPixels)) {
    platform_print_stderr("failed to allocate %dx staging buffer\n", bound);
    return false;
  }
  // Only the software path presents through an SDL texture, and its size uses the full scale, not
  // the bounded one.
  if (!opengl && shell_ensure_present_texture(640 * scale, 576 * scale) != 0) {
    platform_print_stderr("SDL_CreateTexture failed: %s\n", SDL_GetError());
    return false;
  }
  return true;
}

}  // namespace

SDL_Window* shell_host_window() { return window; }
int32_t shell_host_fullscreen_setting() { return fullscreen_setting; }
void shell_set_host_fullscreen_setting(int32_t mode) { fullscreen_setting = mode; }

bool shell_open_host_window(const HostWindowRequest& request) {
  const ShellRunSettings& run = shell_run_settings();
  set_hints(run.antialiasing);
  const SDL_InitFlags wanted = SDL_INIT_VIDEO | SDL_INIT_GAMEPAD;
  // SDL_WasInit returns the mask of running subsystems, so both bits must be there to skip the
  // initialisation.
  if (SDL_WasInit(wanted) != wanted && !SDL_Init(wanted)) {
    platform_print_stderr("SDL_Init failed: %s\n", SDL_GetError());
    return false;
  }
  shell_start_input(shell_exe_dir(request.argv0), request.argv0);
  static bool stop_registered = false;
  if (!stop_registered) {
    // Runs before the exit handlers registered earlier and before static
    // destructors: the audio thread must stop pulling first.
    std::atexit(shell_stop_host_side);
    stop_registered = true;
  }
  AudioHostRequest audio;
  audio.rate = run.audio_frequency;
  audio.target_ms = run.audio_buffer_ms;
  shell_open_audio_output(audio);
  shell_arm_audio_pump();
  // Set before the window opens, because the swap interval and the renderer's vsync choice below
  // depend on the pacing state.
  shell_pacing().vsync_mode = run.vsync;
  shell_pacing().frame_interpolation = run.frame_interpolation;
  if (!create_window(request, run)) return false;
  shell_pacing_attach(window, nullptr);
  shell_update_host_refresh(1, 1);
  // False both when OpenGL was not wanted and when its device did not start, so one line below
  // serves either case.
  const bool opengl = request.opengl && start_opengl(request, shell_run_settings());
  if (!opengl && !create_software_presenter(request, run)) return false;
  print_display_line(opengl);
  print_renderer_line(run);
  if (!allocate_staging(shell_software_presenter().scale, opengl)) return false;
  shell_print_present_cadence();
  return true;
}

// On a normal close this runs twice, first from shell_close_host_window and again as an exit
// handler, so each step must tolerate having been done already.
void shell_stop_host_side() {
  // The render worker draws what it was given and is joined before the
  // process ends: no exit path may leave it running.
  gl_rt_stop();
  memcard_flush_all();
  // The compiler's child and threads end before the capture writers, and the
  // final capture is written last.
  overlay_autocompile_shutdown();
  overlay_autocapture_abandon();
  overlay_capture_shutdown();
  overlay_capture_dump_now();
  shell_close_audio_output();
}

void shell_close_host_window() {
  shell_stop_host_side();
  // Pacing lets go of the window and renderer before they are destroyed, so it keeps no dangling
  // pointers.
  shell_pacing_attach(nullptr, nullptr);
  if (gpu_renderer_type() == kGpuRendererOpenGL) {
    gl_shutdown();
    gpu_select_renderer(0);
  }
  // The SDL renderer and its texture belong to the window, so they go first.
  shell_release_software_presenter();
  input_close_player_gamepads();
  if (window != nullptr) SDL_DestroyWindow(window);
  window = nullptr;
  SDL_Quit();
}

bool shell_set_window_size(int32_t width, int32_t height) {
  constexpr int32_t kSmallest = 64, kLargest = 16384;
  if (window == nullptr || width < kSmallest || width > kLargest || height < kSmallest || height > kLargest)
    return false;
  // True means the resize was asked for; SDL's own answer is not passed on.
  SDL_SetWindowSize(window, width, height);
  return true;
}
