// The BIOS-call hook's first test, inline for the dispatch loop, which would
// otherwise make an indirect call on every transfer only to hear "not mine".
#pragma once

#include <cstdint>

// 1 while the boot skip is on and has not happened yet.
extern int32_t psx_bios_boot_skip_left;

// After the hook slot or the boot skip changed: whether a hook may look at
// the pcs of quiet calls, in their word.
void psx_bios_call_hook_changed();

// Whether the HLE tiers' hook passes the physical pc on without looking at it:
// past the vectors, once the boot skip is spent.
inline bool psx_bios_call_hook_passes(uint32_t pc) { return pc > 0xC0 && !psx_bios_boot_skip_left; }
