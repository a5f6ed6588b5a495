// What the player is told after a save or a load, and the input hold that
// follows a load.
#pragma once

#include <cstddef>
#include <cstdint>

// The notice text, slot shown 1-based ("Loaded slot 1", "Save failed slot 12").
void shell_savestate_result_text(int is_load, int slot, int ok, char* text, size_t size);
void shell_notify_savestate_result(int is_load, int slot, int ok);
void shell_notify_savestate_refused(int op, int slot, const char* reason);
// The input hold after a load: the earliest and latest end, on SDL's
// millisecond tick (compared by their signed 32-bit difference).
struct ShellInputHold {
  uint32_t earliest_end_ms;
  uint32_t latest_end_ms;
  bool armed;
};
const ShellInputHold& shell_post_load_input_hold();
// Arms that hold from now: after a load and after every modal menu.
void shell_arm_input_hold();
