/*
 * Paints the save-state menu into one static image and hands out a pointer to it.
 * menu_savestate_render gathers the label, thumbnails and times of the three visible slots into a
 * view, and menu_savestate_draw lays that out with fixed coordinates meant for the 640 x 480
 * image. The work is done only while the picture is marked invalid, so whatever changes something
 * shown has to invalidate it, as menu_savestate_set_key_label does.
 */
#include "menus/menu_savestate.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "savestate/menu_state.h"
#include "savestate/slots.h"

namespace {

constexpr uint32_t kBackground = 0xFF0F1118;
constexpr uint32_t kBand = 0xFF171B25;
constexpr uint32_t kGold = 0xFFFFD24D;
constexpr uint32_t kDim = 0xFFB8BDC8;
constexpr uint32_t kLabel = 0xFFE2E5EB;
constexpr int kThumbBoxW = 136, kThumbBoxH = 102;

uint32_t image[kMenuImageWidth * kMenuImageHeight];
char key_label[32];

// The picture is written without clipping, so the canvas has to hold columns 146 to 281 and, for
// the third row, lines up to 390.
void draw_thumbnail(const MenuCanvas& canvas, const uint32_t* thumb, int y0) {
  const int left = 146, top = y0 + 3;
  if (thumb == nullptr) {
    menu_fill_rect(canvas, left, top, kThumbBoxW, kThumbBoxH, 0xFF242A35);
    menu_draw_rect_outline(canvas, left, top, kThumbBoxW, kThumbBoxH, 0xFF3A4352);
    menu_draw_text(canvas, 197, y0 + 46, "NEW", 0xFF707887, 1);
    return;
  }
  for (int j = 0; j < kThumbBoxH; ++j)
    for (int i = 0; i < kThumbBoxW; ++i) {
      // Nearest-pixel scaling; the last column reads 135 * kMenuThumbWidth / 136, which stays
      // inside the thumbnail. The alpha is forced to opaque because the overlay blends the image.
      const int x = i * kMenuThumbWidth / kThumbBoxW, y = j * kMenuThumbHeight / kThumbBoxH;
      canvas.pixels[(top + j) * canvas.width + left + i] = thumb[y * kMenuThumbWidth + x] | 0xFF000000u;
    }
}

void draw_row(const MenuCanvas& canvas, const SaveStateMenuView& view, int row, int slot) {
  // Rows start at 58, 172 and 286. Each is 108 high, which leaves gaps of 6, and the last one ends
  // before the footer at 410.
  const int y0 = 58 + 114 * row;
  const bool selected = slot == view.selected;
  menu_fill_rect(canvas, 28, y0, 584, 108, selected ? 0xFF2B2830 : 0xFF191D27);
  menu_draw_rect_outline(canvas, 28, y0, 584, 108, selected ? kGold : 0xFF303746);
  char text[32];
  std::snprintf(text, sizeof text, "SLOT %02d", slot + 1);
  menu_draw_text(canvas, 46, y0 + 18, text, selected ? kGold : kLabel, 1);
  draw_thumbnail(canvas, view.thumbnails[slot], y0);
  // Stays as the text of a slot without a time. When a time cannot be converted the text is
  // emptied, since strftime leaves the buffer undefined when it returns 0.
  std::snprintf(text, sizeof text, "NEW SLOT");
  if (view.has_time[slot]) {
    const std::time_t seconds = static_cast<std::time_t>(view.times[slot]);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0)
      text[0] = '\0';
  }
  menu_draw_text(canvas, 306, y0 + 42, text, selected ? 0xFFFFFFFF : 0xFFB2B8C2, 1);
  if (selected) menu_draw_text(canvas, 524, y0 + 82, "SELECT", kGold, 1);
}

}  // namespace

// Keeps the selected slot in the middle row except at the ends: slot 5 shows 4 to 6, slot 0 shows
// 0 to 2, and the last slot sits in the bottom row. std::clamp needs kMenuSlots to be at least 3.
int menu_savestate_first_visible(int selected) { return std::clamp(selected, 1, kMenuSlots - 2) - 1; }

void menu_savestate_draw(const MenuCanvas& canvas, const SaveStateMenuView& view) {
  menu_fill_rect(canvas, 0, 0, canvas.width, canvas.height, kBackground);
  menu_fill_rect(canvas, 0, 0, canvas.width, 46, kBand);
  menu_draw_text(canvas, 24, 14, "SAVE STATES", kGold, 2);
  char text[48];
  std::snprintf(text, sizeof text, "%s MENU", view.key_label[0] != '\0' ? view.key_label : "F7");
  menu_draw_text(canvas, 432, 18, text, kDim, 1);
  const int first = menu_savestate_first_visible(view.selected);
  std::snprintf(text, sizeof text, "%02d-%02d / %02d", first + 1, first + 3, kMenuSlots);
  menu_draw_text(canvas, 24, 42, text, 0xFF7F8796, 1);
  for (int row = 0; row < 3; ++row) draw_row(canvas, view, row, first + row);
  menu_fill_rect(canvas, 0, 410, canvas.width, 70, kBand);
  const struct {
    MenuIcon icon;
    int x;
    const char* label;
  } footer[] = {{MenuIcon::dpad, 32, "SLOT"}, {MenuIcon::cross, 132, "LOAD"}, {MenuIcon::square, 230, "SAVE"},
                {MenuIcon::circle, 328, "BACK"}};
  for (const auto& item : footer) {
    menu_draw_button_icon(canvas, item.icon, item.x);
    menu_draw_text(canvas, item.x + 24, 428, item.label, kLabel, 1);
  }
  menu_draw_text(canvas, 32, 454, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK", kDim, 1);
}

// Null counts as empty, which the menu shows as "F7", and a label is cut to 31 characters. The
// label is part of the finished image, hence the invalidation.
void menu_savestate_set_key_label(const char* label) {
  std::snprintf(key_label, sizeof key_label, "%s", label != nullptr ? label : "");
  savestate_menu_invalidate();
}

bool menu_savestate_render(const uint32_t** pixels, int* width, int* height) {
  if (!savestate_menu_is_open()) {
    *pixels = nullptr;
    *width = *height = 0;
    return false;
  }
  if (!savestate_menu_picture_valid()) {
    // Static to keep three thumbnails off the stack. The view only points into them, and they are
    // overwritten at the next redraw.
    static uint32_t thumbs[3][kMenuThumbWidth * kMenuThumbHeight];
    SaveStateMenuView view;
    view.selected = savestate_menu_slot();
    view.key_label = key_label;
    // The drawing code works out the same first slot, so exactly the slots it reads are filled in
    // here.
    const int first = menu_savestate_first_visible(view.selected);
    for (int row = 0; row < 3; ++row) {
      const int slot = first + row;
      if (savestate_read_thumbnail(slot, thumbs[row], kMenuThumbWidth, kMenuThumbHeight))
        view.thumbnails[slot] = thumbs[row];
      view.has_time[slot] = savestate_slot_mtime(slot, &view.times[slot]) != 0;
    }
    menu_savestate_draw({image, kMenuImageWidth, kMenuImageHeight}, view);
    // Marked only once the image is complete; until the next invalidation, calls return it without
    // reading the slots again.
    savestate_menu_set_picture_valid();
  }
  *pixels = image;
  *width = kMenuImageWidth;
  *height = kMenuImageHeight;
  return true;
}
