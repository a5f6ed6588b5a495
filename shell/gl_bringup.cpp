/*
 * Settles the window's pixel density and internal scale, and passes post-processing settings and
 * bezel artwork to the renderer. Scale matching writes its result into the run settings, so it has
 * to come before whatever reads requested_scale. It asks about netplay itself, while the density
 * choice takes that answer as an argument.
 */
#include "shell/gl_bringup.h"

#include <string>
#include <vector>

#include "framegen/framegen.h"
#include "platform/platform.h"
#include "platform/print.h"
#include "render_gl/render_gl.h"
#include "shell/file_bytes.h"
#include "shell/internal_scale.h"
#include "shell/netplay_session.h"
#include "shell/run_settings.h"
#include "stb_image.h"

bool shell_supersampled_present_allowed() { return shell_netplay_active() == 0; }

bool shell_gl_wants_high_pixel_density(int32_t requested_scale, int32_t target_lines, bool supersampled_allowed) {
  return supersampled_allowed && (requested_scale >= 2 || target_lines == kMatchDisplayLines);
}

void shell_gl_match_display_scale(SDL_Window* window, ShellRunSettings& run) {
  if (shell_target_lines() != kMatchDisplayLines || !shell_supersampled_present_allowed()) return;
  const int32_t display_lines = shell_display_lines(window);
  const auto scale = shell_internal_scale_for(
      {kMatchDisplayLines, display_lines, run.reference_lines, run.supersample, true});
  // Without a result the scale already requested stands and no line is printed.
  if (!scale) return;
  run.requested_scale = *scale;
  platform_print_stdout("varnlode: internal resolution Match display: %d px -> %dx requested\n", display_lines, *scale);
}

bool shell_dynres_asked(const ShellRunSettings& run) {
  // A variable that is set decides alone, so it can also switch off what the setting turned on.
  if (const char* value = platform_env_text("PSX_DYNRES"))
    return platform_env_switch_parse(EnvSwitchStyle::default_off, value);
  return run.dynamic_resolution != 0;
}

void shell_gl_report_dynres(const ShellRunSettings& run) {
  // A ceiling of 1 or less leaves no range for the scale to move in.
  if (dynres_get_ceiling() <= 1 && shell_dynres_asked(run))
    platform_print_stdout(
        "varnlode: dynamic resolution off: the internal scale is fixed here (1x, the high-resolution window, "
        "or dual raster)\n");
}

void shell_gl_apply_post_settings(const ShellRunSettings& run) {
  gl_post_aa(uint32_t(run.antialiasing_mode));
  set_bloom(run.bloom);
  post_shader(run.post_shader.string().c_str());
}

bool shell_gl_load_bezel(const std::filesystem::path& path, const std::filesystem::path& program_dir) {
  const std::filesystem::path full = path.is_relative() ? program_dir / path : path;
  const std::vector<unsigned char> bytes = shell_read_whole_file(full.string());
  // An empty result counts as unreadable, so a file of zero bytes ends here too.
  if (bytes.empty()) {
    platform_print_stdout("varnlode: bezel artwork not loaded: cannot read %s\n", full.string().c_str());
    return false;
  }
  int width = 0, height = 0, channels = 0;
  // The final 4 makes stb_image deliver four bytes per pixel whatever the file holds, which lets
  // the buffer be passed on as one uint32_t per pixel; channels receives the file's own count.
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels, 4);
  if (pixels == nullptr) {
    platform_print_stdout("varnlode: bezel artwork not loaded: %s\n", stbi_failure_reason());
    return false;
  }
  const bool set = set_bezel(reinterpret_cast<const uint32_t*>(pixels), width, height) == 1;
  // Freed before the result is tested, so that acceptance and refusal both release the pixels.
  stbi_image_free(pixels);
  if (!set) {
    platform_print_stdout("varnlode: bezel artwork not loaded: the renderer refused it\n");
    return false;
  }
  platform_print_stdout("varnlode: bezel artwork %dx%d from %s\n", width, height, full.string().c_str());
  return true;
}
