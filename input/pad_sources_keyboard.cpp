/*
 * Holds one shared table of keyboard callbacks whose entries are never null, so callers can call
 * through it without checking.
 */
#include "input/pad_sources_keyboard.h"

namespace {

constexpr InputKeyboardSource kNoKeys = {
    [](const char*) {},
    [](int) -> uint16_t { return 0xFFFF; },
    [](int, uint8_t*) {},
    [](int) { return false; },
};

InputKeyboardSource g_source = kNoKeys;

}  // namespace

const InputKeyboardSource& input_keyboard_source() { return g_source; }

// Each entry falls back on its own, so a source may fill in just the callbacks it has.
void input_set_keyboard_source(const InputKeyboardSource& source) {
  g_source.load = source.load != nullptr ? source.load : kNoKeys.load;
  g_source.pad_buttons = source.pad_buttons != nullptr ? source.pad_buttons : kNoKeys.pad_buttons;
  g_source.stick_axes = source.stick_axes != nullptr ? source.stick_axes : kNoKeys.stick_axes;
  g_source.dpad_held = source.dpad_held != nullptr ? source.dpad_held : kNoKeys.dpad_held;
}
