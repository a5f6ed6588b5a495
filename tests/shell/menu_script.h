// A scripted answerer in place of the menus' box primitive: every box shown
// is recorded, and each is answered by the next scripted index (-1, as a
// dismissed box, once the script has run out).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "menus/menus.h"

struct MenuScript {
  static MenuScript& active() {
    static MenuScript script;
    return script;
  }
  static int answer(const MenuBox& box) {
    MenuScript& s = active();
    s.shown.push_back(box);
    if (s.answers.empty()) return -1;
    const int next = s.answers.front();
    s.answers.pop_front();
    return next;
  }
  void start(std::vector<int> script) {
    answers.assign(script.begin(), script.end());
    shown.clear();
    menu_set_box_primitive(answer);
  }
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const MenuBox& box : shown) out.push_back(box.title);
    return out;
  }
  std::deque<int> answers;
  std::vector<MenuBox> shown;
};
