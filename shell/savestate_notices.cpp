#include "shell/savestate_notices.h"

#include <cstdio>

#include "input/input.h"

void shell_savestate_result_text(int is_load, int slot, int ok, char* text, size_t size) {
  const char* format = is_load != 0 ? (ok != 0 ? "Loaded slot %d" : "Load failed slot %d")
                                    : (ok != 0 ? "Saved slot %d" : "Save failed slot %d");
  std::snprintf(text, size, format, slot + 1);
}

// The on-screen message sink does not exist in this build, so the text goes
// nowhere yet; the load's host effects still apply.
void shell_notify_savestate_result(int is_load, int slot, int ok) {
  char text[64];
  shell_savestate_result_text(is_load, slot, ok, text, sizeof text);
  if (is_load != 0 && ok != 0) shell_arm_input_hold();
}

void shell_arm_input_hold() { input_arm_post_load_hold(); }

void shell_notify_savestate_refused(int, int, const char*) {}

const ShellInputHold& shell_post_load_input_hold() {
  static ShellInputHold hold;
  hold = {input_post_load_hold_minimum_end(), input_post_load_hold_maximum_end(),
          input_post_load_hold_maximum_end() != 0};
  return hold;
}
