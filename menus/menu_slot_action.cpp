/*
 * Turns the menu's save or load command into a request for the selected slot. Modes without save
 * states and loads of an empty slot are refused here with a message, then request() sends the slot
 * to the netplay shell or the local save-state code. Only an accepted request closes the menu.
 */
#include "menus/menu_slot_action.h"

#include <cstdio>

#include "core/hooks/netplay.h"
#include "diag/osd_messages.h"
#include "input/mouse_controls.h"
#include "input/pad_sources.h"
#include "menus/hooks/shell.h"
#include "savestate/hooks/shell.h"
#include "savestate/menu_state.h"
#include "savestate/requests.h"
#include "savestate/slots.h"

namespace {

// In netplay only the host may go on, and its request takes the shell's netplay path instead of
// the local one.
int request(int is_save, int slot) {
  const MenusShellHooks& shell = menus_shell_hooks;
  if (netplay_hooks.shell_netplay_active()) {
    if (!shell.shell_netplay_is_host()) {
      diag_osd_message("Save states are host-only in netplay", 1500);
      return 0;
    }
    return is_save ? shell.shell_netplay_save_slot(slot) : shell.shell_netplay_load_slot(slot);
  }
  return is_save ? savestate_request_save(slot) : savestate_request_load(slot);
}

}  // namespace

int menu_savestate_slot_action(int is_save) {
  const int slot = savestate_menu_slot();
  if (savestate_disabled() || !savestate_shell_hooks.shell_netplay_profile_allows_savestates()) {
    diag_osd_message("Save states are unavailable in this game mode", 1800);
    return 0;
  }
  if (!is_save) {
    if (!savestate_slot_exists(slot)) {
      char text[32];
      // Slots count from 0 in the code and from 1 on screen, so slot 0 reads "Slot 1 is empty".
      std::snprintf(text, sizeof text, "Slot %d is empty", slot + 1);
      diag_osd_message(text, 1200);
      return 0;
    }
    // Done before the request is made, so both calls also happen when request() then refuses the
    // load.
    input_mouse_release();
    input_arm_post_load_hold();
  }
  const int accepted = request(is_save, slot);
  if (accepted && savestate_menu_is_open()) savestate_menu_set_open(0, slot);
  return accepted;
}
