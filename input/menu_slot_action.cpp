/*
 * Carries out a save or load for the slot chosen in the save state menu, returning 0 after an
 * on-screen message when one of its checks refuses. The slot is read once, so the check, the
 * request and the closing of the menu agree on it. In netplay the host's calls replace the local
 * ones.
 */
#include "input/menu_slot_action.h"

#include <cstdio>

#include "input/hooks/savestate.h"
#include "input/hooks/shell.h"
#include "input/mouse_controls.h"

namespace {

int request(int is_save, int slot) {
  const InputShellHooks& shell = input_shell_hooks;
  if (shell.shell_netplay_active()) {
    if (!shell.shell_netplay_is_host()) {
      input_savestate_hooks.diag_osd_message("Save states are host-only in netplay", 1500);
      return 0;
    }
    return is_save ? shell.shell_netplay_save_slot(slot) : shell.shell_netplay_load_slot(slot);
  }
  return is_save ? input_savestate_hooks.savestate_request_save(slot)
                 : input_savestate_hooks.savestate_request_load(slot);
}

}  // namespace

int menu_savestate_slot_action(int is_save) {
  const InputSavestateHooks& states = input_savestate_hooks;
  const int slot = states.savestate_menu_slot();
  if (states.savestate_disabled() || !input_shell_hooks.shell_netplay_profile_allows_savestates()) {
    states.diag_osd_message("Save states are unavailable in this game mode", 1800);
    return 0;
  }
  // Only a load needs a filled slot. Slots count from 0, so slot 0 is reported as "Slot 1".
  if (!is_save) {
    if (!states.savestate_slot_exists(slot)) {
      char text[32];
      std::snprintf(text, sizeof text, "Slot %d is empty", slot + 1);
      states.diag_osd_message(text, 1200);
      return 0;
    }
    input_mouse_release();
    input_shell_hooks.shell_arm_input_hold();
  }
  const int accepted = request(is_save, slot);
  // A refused request leaves the menu open.
  if (accepted && states.savestate_menu_is_open()) states.savestate_menu_set_open(0, slot);
  return accepted;
}
