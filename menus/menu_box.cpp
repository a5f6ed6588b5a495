/*
 * Shows the menus' message boxes and returns the index of the chosen button, or -1. Calls go
 * through a replaceable primitive, which is SDL's box unless another is set. The SDL version tries
 * the whole list first and falls back to pages only when a long list cannot be shown.
 */
#include "menus/menu_box.h"

#include <SDL3/SDL.h>

#include "menus/hooks/shell.h"

namespace {

// SDL's X11 boxes refuse more than eight buttons: a longer list that SDL
// cannot show is shown in pages of seven, each leading on with "More".
constexpr size_t kMostButtons = 8;
constexpr size_t kPageButtons = kMostButtons - 1;
constexpr const char kMoreButton[] = "More";

// The chosen index; -1 when dismissed, -2 when SDL could not show the box.
int show_sdl_page(const MenuBox& box, const std::vector<std::string>& labels) {
  std::vector<SDL_MessageBoxButtonData> buttons;
  buttons.reserve(labels.size());
  // The id is the button's position, so SDL's answer is directly an index into labels, which must
  // stay alive until the box closes.
  for (size_t i = 0; i < labels.size(); ++i) buttons.push_back({0, int(i), labels[i].c_str()});
  SDL_MessageBoxData data{};
  data.flags = SDL_MESSAGEBOX_INFORMATION;
  data.window = menus_shell_hooks.shell_host_window();
  data.title = box.title.c_str();
  data.message = box.text.c_str();
  data.numbuttons = int(buttons.size());
  data.buttons = buttons.data();
  int answer = -1;
  if (!SDL_ShowMessageBox(&data, &answer)) return -2;
  return answer;
}

int show_sdl_box(const MenuBox& box) {
  if (!menus_shell_hooks.shell_may_show_dialogs()) return -1;
  const int whole = show_sdl_page(box, box.buttons);
  if (whole != -2 || box.buttons.size() <= kMostButtons) return whole < 0 ? -1 : whole;
  // With 20 buttons the pages start at 0, 7 and 14. Answer 7 on a page that is not the last is
  // "More"; answer 3 on the third page returns 14 + 3 = 17.
  for (size_t first = 0;; first += kPageButtons) {
    const size_t left = box.buttons.size() - first;
    const bool last = left <= kMostButtons;
    std::vector<std::string> labels(box.buttons.begin() + long(first),
                                    box.buttons.begin() + long(first + (last ? left : kPageButtons)));
    if (!last) labels.push_back(kMoreButton);
    const int answer = show_sdl_page(box, labels);
    if (answer < 0) return -1;
    if (last || size_t(answer) < kPageButtons) return int(first) + answer;
  }
}

MenuBoxPrimitive primitive = show_sdl_box;

}  // namespace

void menu_set_box_primitive(MenuBoxPrimitive replacement) {
  primitive = replacement != nullptr ? replacement : show_sdl_box;
}

int menu_message_box(const std::string& title, const std::string& text, const std::vector<std::string>& buttons) {
  const int answer = primitive(MenuBox{title, text, buttons});
  // A replacement primitive may return anything, so values outside the list become -1.
  return answer >= 0 && size_t(answer) < buttons.size() ? answer : -1;
}

void menu_show_notice(const std::string& text) { menu_message_box("Quillmark", text, {"OK"}); }
