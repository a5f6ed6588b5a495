// The shell's answers to the menus and the pads: the window, the settings
// store, the window mode, netplay, a mod's controller mode and the modal
// loops' presentation; and the save-state menu and the toast as overlays of
// the OpenGL present.
#include "shell/menu_hooks.h"

#include "diag/osd_messages.h"
#include "framegen/framegen.h"
#include "gpu/backend.h"
#include "input/hooks/shell.h"
#include "menus/hooks/shell.h"
#include "menus/menus.h"
#include "render_gl/render_gl.h"
#include "shell/display_export.h"
#include "shell/host_window.h"
#include "shell/launch_options.h"
#include "shell/local_pads.h"
#include "shell/mod_policies.h"
#include "shell/netplay_session.h"
#include "shell/port_settings.h"
#include "shell/present_sdl.h"
#include "shell/window_modes.h"

namespace {

bool opengl_in_use() { return gpu_renderer_type() == kGpuRendererOpenGL; }

// Repeats the last picture while a modal loop has the guest stopped. Under OpenGL it also holds
// frame blending off, and that hold stays until shell_end_modal_presentation lifts it; the SDL
// path sets no such hold.
void present_last_frame() {
  if (opengl_in_use()) {
    framegen_set_blend_hold(1);
    present_hold_last();
    return;
  }
  shell_present_last_sdl_frame();
}

// False means there is nothing to draw for the slot. The image is cleared first, so a slot that
// sets no slide, such as the menu, leaves it at its default.
bool overlay_image(OverlaySlot slot, OverlayImage* image) {
  *image = {};
  if (slot == OverlaySlot::Menu) return menu_savestate_render(&image->pixels, &image->w, &image->h);
  if (slot != OverlaySlot::Toast) return false;
  if (!diag_osd_toast_image(&image->pixels, &image->w, &image->h)) return false;
  image->slide = diag_osd_toast_slide();
  return true;
}

}  // namespace

void shell_end_modal_presentation() {
  if (opengl_in_use()) framegen_set_blend_hold(0);
}

void shell_install_menu_hooks() {
  MenusShellHooks& menus = menus_shell_hooks;
  menus.shell_host_window = shell_host_window;
  menus.shell_may_show_dialogs = shell_may_show_dialogs;
  // Changes the entry in memory only; the file is written when the menu calls shell_settings_save.
  menus.shell_settings_set = [](const char* key, const char* value) { shell_port_settings().entries[key] = value; };
  menus.shell_settings_save = [] { return shell_port_settings().save(); };
  menus.shell_settings_path = [] { return shell_port_settings().path().string(); };
  menus.shell_controller_settings = shell_controller_settings;
  menus.shell_export_display_env = shell_export_display_env;
  menus.shell_set_window_mode = [](unsigned mode) { return shell_set_window_mode(shell_host_window(), mode); };
  menus.shell_set_fullscreen_setting = shell_set_host_fullscreen_setting;
  menus.shell_netplay_is_host = shell_netplay_is_host;
  menus.shell_netplay_save_slot = shell_netplay_save_slot;
  menus.shell_netplay_load_slot = shell_netplay_load_slot;
  input_shell_hooks.shell_controller_mode_override = [](int player) {
    // Answers -1 for a player outside 0..1, the same range test that keeps the array index valid.
    return player >= 0 && player < 2 ? shell_mod_choices().controller_mode[player] : int32_t(-1);
  };
  menus.shell_present_last_frame = present_last_frame;
  // Registers a callback, not an image, so menu and toast are asked for their current picture
  // whenever the source is called.
  gl_set_overlay_source(overlay_image);
}
