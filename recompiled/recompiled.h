// Recompiled guest code: what other subsystems may use.
#pragma once

#include <cstdint>

struct BiosBackend;
struct GuestContext;

// The BIOS backends compiled into the executable.
extern const BiosBackend* const rec_bios_bundled_backends[];
extern const uint32_t rec_bios_bundled_backend_count;

// ---- BIOS module dispatch loop ----

struct RecBiosDispatchCounters {
  uint64_t bail_first;      // the loop set the shadow-escape flag
  uint64_t bail_resolved;   // a nested loop consumed it at its own stop pc
  uint64_t bail_flattened;  // the outermost loop cleared it and continued
  uint64_t static_hits;
};
extern RecBiosDispatchCounters rec_bios_dispatch_counters;

// The BIOS-call hook slot: 1 when the call at the physical pc was handled.
using RecBiosCallHook = int32_t (*)(GuestContext* ctx, uint32_t physical_pc);
extern RecBiosCallHook rec_bios_call_hook;

// ---- The game module ----

// Physical text window of the game module.
constexpr uint32_t kGameTextBase = 0xF18B8;
constexpr uint32_t kGameTextBytes = 0x9D800;

// 1 when pc lies in the game module's text window; no entry test.
int32_t rec_game_in_text(uint32_t pc);
// 1 when pc is a game entry whose code ranges still equal the executable image.
int32_t rec_game_entry_valid(uint32_t pc);
// The same through the hand-off variant of the range check.
int32_t rec_game_entry_valid_for_handoff(uint32_t pc);
// 1 when pc is a game entry or resume point; no range check.
int32_t rec_game_has_entry(uint32_t pc);
// Runs the translated function at pc; 0 when pc has no valid entry.
int32_t rec_game_call(GuestContext* ctx, uint32_t pc);
