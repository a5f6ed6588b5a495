/*
 * Brings the emulated console and its host side up in a fixed order: renderer choice, device
 * resets, disc, video standard, memory cards, exit handlers, then one of three front ends. Devices
 * are reset before the disc is mounted, so the reset cannot undo the mount. A disc that fails to
 * mount ends the sequence early; the front end's own result becomes the answer otherwise. The
 * launch flags decide between hidden OpenGL, plain headless and a real window.
 */
#include "shell/host_bringup.h"
#include "shell/savestate_start.h"

#include <cstdlib>
#include <optional>

#include "cdrom/controller/controller.h"
#include "cdrom/disc/disc_identity.h"
#include "cdrom/disc/mount_choice.h"
#include "config/game_options.h"
#include "core/devices/device_table.h"
#include "core/exec/exec.h"
#include "core/timing/scheduler.h"
#include "devices/sio/memcard.h"
#include "devices/sio/pads.h"
#include "diag/frame_latency.h"
#include "gpu/backend.h"
#include "gpu/ports.h"
#include "platform/print.h"
#include "shell/audio_host.h"
#include "shell/config_apply.h"
#include "shell/hidden_opengl.h"
#include "shell/internal_scale.h"
#include "shell/launch_options.h"
#include "shell/player_dialogs.h"
#include "shell/run_settings.h"
#include "shell/text_guard.h"

namespace {

// The options live in guest memory the game fills itself: before its code
// ran they read as zeros and would overwrite the saved choices.
void save_game_options_once_played() {
  // Runs at process exit, also when start-up failed after registration, which is when the entry
  // point was not reached and nothing may be saved.
  if (psx_exec_entry_reached()) config_game_options_save();
}

const char* renderer_name(int32_t renderer) {
  return renderer == 2 ? "vulkan" : renderer == 1 ? "opengl" : "software";
}

// With a window, OpenGL is chosen once its device started on the window
// (shell_open_host_window); until then the software renderer stands.
void choose_renderer(int32_t renderer, bool netplay_requested) {
  // From here on a request for 2 counts as 1, in the printed name too.
  if (renderer == 2) {
    platform_print_stdout(
        "varnlode: Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); using OpenGL "
        "instead.\n");
    renderer = 1;
  }
  const LaunchFlags& flags = shell_launch_flags();
  // Plain headless asks for software whatever was configured, while hidden OpenGL keeps the
  // configured renderer. With renderer 1 and a window, requested stays 1 for the settings below,
  // but 0 is selected for now.
  const int32_t requested = flags.headless && !flags.hidden_opengl ? 0 : renderer;
  gpu_select_renderer(requested == 1 && !flags.headless ? 0 : requested);
  const char* suffix = flags.hidden_opengl ? " (hidden context)" : flags.headless && renderer != 0 ? " (headless)" : "";
  platform_print_stdout("varnlode: renderer backend requested: %s%s\n", renderer_name(renderer), suffix);
  gpu_init();
  // The latency figures name the renderer in force now, not the one asked for; opening the window
  // sets the name again.
  diag_latency_set_backend(renderer_name(gpu_renderer_type()));
  shell_apply_renderer_settings(shell_run_settings(), requested, netplay_requested);
  shell_report_internal_resolution(shell_run_settings(), shell_target_lines());
}

// The device table's boot resets, then what the devices' resets leave to
// start-up.
void reset_devices() {
  devices_reset();
  psx_sched_set_conservative();
  sio_pads_reset(0);
}

bool mount_disc(const std::filesystem::path& disc) {
  cdrom_init(disc.c_str());
  // An empty path means a run without a disc and counts as success; only a named disc that did not
  // mount is an error.
  if (disc.empty() || cdrom_disc_present()) return true;
  const DiscMountChoice choice = disc_resolve_mount_path(disc);
  std::string text =
      "The disc image was found and verified, but the CD-ROM drive could not mount it, so the game would boot with "
      "an empty drive.\n\nSelected:\n" +
      disc.string();
  // The mount choice is worked out again just for the message, and shown only when it differs from
  // the file the player picked.
  if (!choice.mount_path.empty() && choice.mount_path != disc) text += "\nMounted as:\n" + choice.mount_path.string();
  if (!choice.note.empty()) text += "\n\n" + choice.note;
  text += "\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting the .bin directly "
          "also works.";
  shell_report_error("Disc Could Not Be Mounted", text);
  return false;
}

// Sets the drive's region tag and the video standard from the disc itself. Only PAL gives standard
// 1; no disc, or a region not recognised, gives 0 and leaves the tag as it was.
void apply_disc_region(const std::filesystem::path& disc, const std::string& expected_id) {
  bool pal = false;
  if (!disc.empty()) {
    const DiscIdentity identity = disc_inspect(disc, expected_id, 0, false, false, std::nullopt);
    pal = identity.region == "PAL";
    if (identity.region == "PAL") cdrom_set_region_tag("SCEE");
    if (identity.region == "NTSC-J") cdrom_set_region_tag("SCEI");
    if (identity.region == "NTSC-U") cdrom_set_region_tag("SCEA");
    if (!identity.boot_serial.empty())
      platform_print_stdout("varnlode: disc region %s (serial %s)\n", identity.region.c_str(),
                            identity.boot_serial.c_str());
  }
  gpu_set_video_standard(pal ? 1 : 0);
}

}  // namespace

bool shell_bring_up_host(const HostBringUp& request) {
  choose_renderer(request.renderer, request.netplay_requested);
  reset_devices();
  if (!mount_disc(request.disc)) return false;
  apply_disc_region(request.disc, request.expected_disc_id);
  if (request.have_game) shell_arm_text_guard(request.game_exe, request.load_address, request.disc);
  const WritableState& state = request.state;
  // A null path stands for a card with no file configured. The pointers borrow from the request's
  // state, which outlives the mount call.
  const MemoryCardPaths cards{state.card1.empty() ? nullptr : state.card1.c_str(), state.enable1 ? 1 : 0,
                              state.card2.empty() ? nullptr : state.card2.c_str(), state.enable2 ? 1 : 0};
  memcard_mount(state.dir.c_str(), &cards);
  // Handlers are registered once per process, so a second bring-up does not stack them. They run
  // in reverse order: the options are saved first, then the cards flushed, and the window's own
  // stop handler, registered later, comes before both.
  static bool exit_handlers_registered = false;
  if (!exit_handlers_registered) {
    std::atexit(memcard_flush_all);
    std::atexit(save_game_options_once_played);
    exit_handlers_registered = true;
  }
  // Zero means no entry point is known, so no trigger is armed.
  if (request.entry_pc != 0) psx_exec_arm_entry_trigger(request.entry_pc);
  shell_start_save_states(state.dir, request.entry_pc);
  const LaunchFlags& flags = shell_launch_flags();
  // Tested before the headless flag, because a hidden OpenGL run may carry both and must not end
  // up as plain headless.
  if (flags.hidden_opengl) {
    shell_arm_audio_pump();
    return shell_start_hidden_opengl(shell_run_settings());
  }
  if (!flags.headless) {
    HostWindowRequest window = request.window;
    window.opengl = request.renderer != 0;  // Vulkan runs with OpenGL
    return shell_open_host_window(window);
  }
  shell_arm_audio_pump();
  platform_print_stdout("varnlode: headless frontend enabled\n");
  return true;
}
