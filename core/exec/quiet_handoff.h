// What keeps every translated call and return off the quiet road whatever
// its pc: one bit for each word behind it, kept by that word's writers
// through their setters, so that the road's common case tests one word.
#pragma once

#include <cstdint>

#include "core/exec/exec.h"

enum QuietOffBit : uint32_t {
  kQuietOffModEntry = 1u << 0,     // the mods' entry members are registered
  kQuietOffModHooks = 1u << 1,     // mod hooks are active
  kQuietOffEscape = 1u << 2,       // the shadow-escape flag is set
  kQuietOffHandler = 1u << 3,      // an exception handler is running
  kQuietOffBiosHook = 1u << 4,     // a BIOS-call hook would look at the pc
  kQuietOffEntryWork = 1u << 5,    // the entry hook has work beyond its ring
  kQuietOffPlainClosed = 1u << 6,  // no entry may take the plain road
};
// Starts with the entry hook's work, whose trace bit starts set.
extern uint32_t psx_exec_quiet_off;

inline void psx_exec_quiet_off_mark(uint32_t bit, bool on) {
  psx_exec_quiet_off = on ? psx_exec_quiet_off | bit : psx_exec_quiet_off & ~bit;
}

// The shadow-escape flag's one writer.
inline void psx_exec_set_shadow_escape(int32_t on) {
  psx_exec.shadow_escape = on;
  psx_exec_quiet_off_mark(kQuietOffEscape, on != 0);
}
