// The in-game menus: modal boxes, the hotkey menus, the Display settings
// menu, the save-state menu's picture and slot action, and their overlay on
// SDL's 2D renderer.
#pragma once

#include "menus/menu_box.h"          // box primitives and the test seam
#include "menus/menu_controllers.h"  // F8 Controllers
#include "menus/menu_display.h"      // Display settings
#include "menus/menu_draw.h"         // software drawing
#include "menus/menu_font.h"         // the 8x8 font
#include "menus/menu_hotkeys.h"      // F1, F2, F5, F8, F9
#include "menus/menu_overlay.h"      // SDL overlay and modal presentation
#include "menus/menu_savestate.h"    // the save-state menu's picture
#include "menus/menu_slot_action.h"  // load and save the selected slot
