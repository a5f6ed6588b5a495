// PSX_HOLD_PADS="<port 1 word>[,<port 2 word>]" (hexadecimal, active low):
// the ports' buttons held at those words every frame, over local input.
#pragma once

#include <cstdint>

struct HeldPads {
  int count = 0;  // words read: 0 (off), 1 or 2
  uint16_t port1 = 0xFFFF, port2 = 0xFFFF;
};
HeldPads shell_hold_pads_parse(const char* value);
void shell_apply_hold_pads();
