// What save states ask of the shell: its notices, its fix-ups after a load
// and its netplay profile's verdict. The shell fills the table at start-up;
// until then notices go nowhere, fix-ups do nothing and save states are
// allowed (shell.cpp).
#pragma once

struct SavestateShellHooks {
  // op 0 save, 1 load; slot -1 for a blob.
  void (*shell_notify_savestate_refused)(int op, int slot, const char* reason);
  void (*shell_notify_savestate_result)(int is_load, int slot, int ok);
  void (*shell_after_state_load)();
  int (*shell_netplay_profile_allows_savestates)();
};

extern SavestateShellHooks savestate_shell_hooks;
