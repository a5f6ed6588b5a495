// What the OpenGL renderer asks of the shell's presenter: the pending present
// shot and its result, and whether the swap paces the guest. The shell
// installs its answers at start-up; until then no shot is ever asked for and
// presentation is not locked to the display.
#pragma once

struct ShellPresentHooks {
  // Hands over the pending shot's path (false when none waits); the request
  // may come from another thread.
  bool (*shell_take_present_shot_request)(char* path, int capacity);
  // A taken shot finished, written or not.
  void (*shell_present_shot_done)(bool wrote);
  // 1 while presentation is locked to the display's vsync at the guest rate.
  int (*shell_vsync_locked_to_guest)();
};
extern ShellPresentHooks shell_present_hooks;
