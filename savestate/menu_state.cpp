/*
 * Keeps the menu's state in one file-local struct. A change of open or slot marks the picture
 * stale until the menu has drawn again and calls savestate_menu_set_picture_valid.
 */
#include "savestate/menu_state.h"

#include "savestate/absent_features.h"
#include "savestate/slots.h"

namespace {

struct SaveStateMenuState {
  bool open = false;
  int slot = 0;
  bool picture_valid = false;
} menu;

}  // namespace

int savestate_menu_set_open(int open, int slot) {
  // With 12 slots, -3 becomes 0 and 15 becomes 11.
  const int clamped = slot < 1 ? 0 : slot > kSlotCount - 1 ? kSlotCount - 1 : slot;
  // The clamped slot is compared, so asking for 15 while 11 is selected keeps the picture.
  if ((open != 0) != menu.open || clamped != menu.slot) menu.picture_valid = false;
  menu.open = open != 0;
  menu.slot = clamped;
  return clamped;
}

void savestate_menu_invalidate() { menu.picture_valid = false; }
int savestate_menu_is_open() { return menu.open ? 1 : 0; }
int savestate_menu_slot() { return menu.slot; }
int savestate_menu_picture_valid() { return menu.picture_valid ? 1 : 0; }
void savestate_menu_set_picture_valid() { menu.picture_valid = true; }
int savestate_menu_overlay_active() { return savestate_rewind_overlay_active() || menu.open ? 1 : 0; }
