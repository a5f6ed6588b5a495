/*
 * Reads held pad words from the environment once and writes them to the emulated ports on each
 * call.
 */
#include "shell/hold_pads.h"

#include <cstdio>

#include "devices/sio/pads.h"
#include "platform/platform.h"
#include "platform/print.h"

HeldPads shell_hold_pads_parse(const char* value) {
  HeldPads held;
  if (value == nullptr) return held;
  // A word that is not read keeps 0xFFFF, which is no button held: "FFFE" gives count 1 and leaves
  // port 2 alone.
  unsigned first = 0xFFFF, second = 0xFFFF;
  const int count = std::sscanf(value, "%x,%x", &first, &second);
  if (count < 1) return held;
  held.count = count;
  held.port1 = uint16_t(first);
  if (count == 2) held.port2 = uint16_t(second);
  return held;
}

void shell_apply_hold_pads() {
  static const HeldPads held = [] {
    const HeldPads parsed = shell_hold_pads_parse(platform_env_text("PSX_HOLD_PADS"));
    if (parsed.count != 0) platform_print_stdout("varnlode: PSX_HOLD_PADS %d port(s)\n", parsed.count);
    return parsed;
  }();
  if (held.count == 0) return;
  sio_pad_set_buttons(0, held.port1);
  // The second port is marked connected first, since a held word implies a pad there.
  if (held.count == 2) {
    sio_pad_set_connected(1, 1);
    sio_pad_set_buttons(1, held.port2);
  }
}
