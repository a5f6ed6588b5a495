// What save states ask of the shell: its notices, its fix-ups after a load
// and its netplay profile's verdict. The shell fills the table at start-up;
// until then notices go nowhere, fix-ups do nothing and save states are
// allowed (shell.cpp).
#pragma once

#include <cstdint>

struct PadRecord;

struct SavestateShellHooks {
  // op 0 save, 1 load; slot -1 for a blob.
  void (*shell_notify_savestate_refused)(int op, int slot, const char* reason);
  void (*shell_notify_savestate_result)(int is_load, int slot, int ok);
  void (*shell_after_state_load)();
  int (*shell_netplay_profile_allows_savestates)();
  // The self-check's: the lighter fix-ups after a restore, the active title
  // profile's state value (1 with *value set, 0 when it has none) and a
  // recorded pad handed to console port 0 or 1.
  void (*shell_after_state_restore)();
  int (*shell_netplay_profile_state_value)(uint32_t* value);
  void (*shell_apply_pad_record)(int port, const PadRecord* record);
};

extern SavestateShellHooks savestate_shell_hooks;
