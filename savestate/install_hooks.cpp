#include "savestate/install_hooks.h"

#include "core/hooks/savestate.h"
#include "diag/freeze_watchdog.h"
#include "diag/osd_messages.h"
#include "input/hooks/savestate.h"
#include "savestate/menu_state.h"
#include "savestate/requests.h"
#include "savestate/selfcheck.h"
#include "savestate/slots.h"
#include "savestate/state_format.h"

void savestate_install_hooks() {
  savestate_hooks.savestate_service = savestate_service;
  savestate_hooks.savestate_selfcheck_poll = savestate_selfcheck_poll;
  savestate_hooks.savestate_selfcheck_enabled = savestate_selfcheck_enabled;
  savestate_hooks.savestate_selfcheck_window_active = savestate_selfcheck_window_active;
  savestate_hooks.savestate_write_entry_dump = savestate_write_entry_dump;
  savestate_hooks.savestate_set_disc_suffix = savestate_set_disc_suffix;

  InputSavestateHooks& menus = input_savestate_hooks;
  menus.savestate_slot_exists = savestate_slot_exists;
  menus.savestate_slot_mtime = savestate_slot_mtime;
  menus.savestate_read_thumbnail = savestate_read_thumbnail;
  menus.savestate_request_save = savestate_request_save;
  menus.savestate_request_load = savestate_request_load;
  menus.savestate_disabled = savestate_disabled;
  menus.savestate_menu_set_open = savestate_menu_set_open;
  menus.savestate_menu_is_open = savestate_menu_is_open;
  menus.savestate_menu_slot = savestate_menu_slot;
  menus.savestate_menu_picture_valid = savestate_menu_picture_valid;
  menus.savestate_menu_set_picture_valid = savestate_menu_set_picture_valid;
  menus.savestate_menu_invalidate = savestate_menu_invalidate;
  menus.diag_osd_message = diag_osd_message;
  menus.diag_osd_tick = diag_osd_tick;
  menus.diag_osd_toast_image = diag_osd_toast_image;
  menus.diag_osd_toast_slide = diag_osd_toast_slide;
  menus.diag_watchdog_suspend = diag_watchdog_suspend;
}
