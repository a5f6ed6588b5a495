// The in-game menus' two box primitives: a native modal box with a title, a
// text and buttons, answered by the chosen button's index.
#pragma once

#include <string>
#include <vector>

struct MenuBox {
  std::string title;
  std::string text;
  std::vector<std::string> buttons;
};

// The chosen button's index, or -1 when the box was dismissed, could not be
// shown, or may not be shown (headless or hidden window). More buttons than
// the host's box takes are shown a page at a time.
int menu_message_box(const std::string& title, const std::string& text, const std::vector<std::string>& buttons);
// "Quillmark", the text and "OK".
void menu_show_notice(const std::string& text);

// Where boxes are shown: SDL's message box unless a test puts a scripted
// answerer in its place (null puts SDL's back).
using MenuBoxPrimitive = int (*)(const MenuBox& box);
void menu_set_box_primitive(MenuBoxPrimitive primitive);
