// The save-state menu's picture: the twelve slots with thumbnails and dates
// as a 640x480 ARGB image, redrawn only when the menu's state changed.
#pragma once

#include <cstdint>

#include "menus/menu_draw.h"

constexpr int kMenuImageWidth = 640;
constexpr int kMenuImageHeight = 480;
constexpr int kMenuSlots = 12;
constexpr int kMenuThumbWidth = 128;
constexpr int kMenuThumbHeight = 96;

// What one redraw shows; thumbnails and times only for the three visible rows
// matter.
struct SaveStateMenuView {
  int selected = 0;
  const char* key_label = "";  // "F7" when empty
  const uint32_t* thumbnails[kMenuSlots] = {};  // 128 x 96 each, null for none
  bool has_time[kMenuSlots] = {};
  int64_t times[kMenuSlots] = {};  // seconds since the epoch, shown in local time
};

// The slots shown: the selection in the middle row except on the first and
// last slot.
int menu_savestate_first_visible(int selected);
void menu_savestate_draw(const MenuCanvas& canvas, const SaveStateMenuView& view);

// While the menu is open: the image (redrawn from the slots' files when it was
// invalidated), 640 and 480, true. Closed: null, 0, 0, false.
bool menu_savestate_render(const uint32_t** pixels, int* width, int* height);
// The save-state menu key's label as the key map names it ("CTRL+F2").
void menu_savestate_set_key_label(const char* label);
