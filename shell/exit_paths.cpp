#include "shell/exit_paths.h"

#include <cstdio>
#include <cstdlib>

#include "core/run/run.h"
#include "diag/exit_origin.h"
#include "input/input.h"
#include "platform/platform.h"
#include "platform/print.h"
#include "shell/fast_forward.h"
#include "shell/hidden_opengl.h"
#include "shell/host_window.h"
#include "shell/launch_options.h"
#include "shell/netplay_session.h"
#include "shell/netplay_texts.h"
#include "shell/pacing.h"
#include "shell/presentation_switches.h"

namespace {

ShellProcessExit process_exit = std::exit;

void stop_fast_forward() {
  if (!shell_fast_forward_latched() && !shell_fast_forward_active()) return;
  if (shell_fast_forward_latched()) shell_toggle_fast_forward();
  shell_set_fast_forward_active(false);
  shell_apply_swap_interval();
}

[[noreturn]] void exit_zero() {
  process_exit(0);
  std::abort();  // only a test's exit function returns
}

}  // namespace

void shell_set_process_exit(ShellProcessExit exit_function) { process_exit = exit_function; }

void shell_end_run(const char* origin) {
  if (shell_netplay_active()) shell_netplay_exit(origin);
  psx_set_exit_origin(origin);
  shell_shutdown_services();
  exit_zero();
}

void shell_netplay_exit(const char* reason) {
  const char* text = shell_netplay_end_reason_text(reason);
  psx_set_exit_origin(reason);
  stop_fast_forward();
  shell_netplay_shutdown();
  if (text != nullptr) platform_print_stderr("varnlode: %s\n", text);
  shell_shutdown_services();
  exit_zero();
}

void shell_shutdown_services() {
  input_mouse_reset();
  shell_netplay_shutdown();
  shell_stop_host_side();
  input_close_player_gamepads();
  // Everything is saved: a further stop signal may end the process at once,
  // so nothing printed may still wait in a buffer.
  std::fflush(nullptr);
  platform_restore_stop_signals();
}

int shell_teardown() {
  stop_fast_forward();
  shell_netplay_shutdown();
  if (shell_launch_flags().headless) {
    shell_stop_host_side();
    shell_stop_hidden_opengl();
  } else {
    shell_close_host_window();
  }
  const int result = shell_netplay_finish();
  shell_netplay_release();
  psx_guest_clear_exit_request();
  return result;
}
