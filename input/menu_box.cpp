/*
 * Shows a message box through a replaceable primitive, by default SDL's, and reduces its answer to
 * a button index, or -1 for no choice.
 */
#include "input/menu_box.h"

#include <SDL3/SDL.h>

#include "input/hooks/shell.h"

namespace {

int show_sdl_box(const MenuBox& box) {
  if (!input_shell_hooks.shell_may_show_dialogs()) return -1;
  std::vector<SDL_MessageBoxButtonData> buttons;
  buttons.reserve(box.buttons.size());
  // Each button's id is its index, so the answer needs no translation. The label pointers belong
  // to box, which must outlive the SDL call.
  for (size_t i = 0; i < box.buttons.size(); ++i) buttons.push_back({0, int(i), box.buttons[i].c_str()});
  SDL_MessageBoxData data{};
  data.flags = SDL_MESSAGEBOX_INFORMATION;
  data.window = input_shell_hooks.shell_host_window();
  data.title = box.title.c_str();
  data.message = box.text.c_str();
  data.numbuttons = int(buttons.size());
  data.buttons = buttons.data();
  int answer = -1;
  if (!SDL_ShowMessageBox(&data, &answer)) return -1;
  return answer;
}

MenuBoxPrimitive primitive = show_sdl_box;

}  // namespace

void menu_set_box_primitive(MenuBoxPrimitive replacement) {
  primitive = replacement != nullptr ? replacement : show_sdl_box;
}

int menu_message_box(const std::string& title, const std::string& text, const std::vector<std::string>& buttons) {
  const int answer = primitive(MenuBox{title, text, buttons});
  // The range check covers replacement primitives too: with two buttons, an answer of 2 becomes
  // -1.
  return answer >= 0 && size_t(answer) < buttons.size() ? answer : -1;
}

void menu_show_notice(const std::string& text) { menu_message_box("Quillmark", text, {"OK"}); }
