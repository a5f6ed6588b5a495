// Recompiled guest code: the tables that translated modules carry, the BIOS
// module dispatch loop and the game module lookups, over what translated
// modules define and call (module_tables.h).
#pragma once

#include <cstdint>

#include "core/run/bios_dispatch_words.h"
#include "recompiled/module_tables.h"

struct GameCall;
struct BiosTableGap;

// ---- BIOS module tables ----

// The table key of a guest pc: the physical address with RAM mirrors folded,
// the kernel's ROM copy named by its RAM address and the shell's RAM window
// named by its ROM address.
uint32_t rec_bios_table_key(const BiosModuleTables& module, uint32_t pc);
// The entry with this key, or null.
const BiosTableEntry* rec_bios_table_find(const BiosModuleTables& module, uint32_t key);
// The same, keeping a miss between two entries in gap (bios_table_gap.h).
const BiosTableEntry* rec_bios_table_find_noting_gap(const BiosModuleTables& module, uint32_t key,
                                                     BiosTableGap* gap);
// The segment form of a key that translated code was made for (kernel keys in
// KUSEG, shell keys in KSEG0, other ROM keys in KSEG1); 0 for none.
uint32_t rec_bios_canonical_address(const BiosModuleTables& module, uint32_t key);

// ---- BIOS module dispatch loop ----

// Its counters and the BIOS-call hook slot are the machine's
// (core/run/bios_dispatch_words.h).

// The built-in module's call entry (its run entries are in module_tables.h).
void rec_bios_module_call(GuestContext* ctx, uint32_t pc, uint32_t stop_pc);

// ---- Game module tables ----

// 1 when pc lies in the game module's text window; no entry test.
int32_t rec_game_in_text(uint32_t pc);
// rec_game_entry_valid through the hand-off variant of the range check.
int32_t rec_game_entry_valid_for_handoff(uint32_t pc);
// 1 when pc is a game entry or resume point; no range check.
int32_t rec_game_has_entry(uint32_t pc);
// Runs the translated function at pc; 0 when pc has no valid entry.
int32_t rec_game_call(GuestContext* ctx, uint32_t pc);
// 1 and the call of the entry at pc when its code ranges still equal the
// executable image, else 0: for callers that test before they call.
int32_t rec_game_find_call(uint32_t pc, GameCall* out);

// ---- Identity ----

// A word naming the translated code linked in (both modules' tables): equal
// in every run of one build, different for other generated code.
uint32_t rec_modules_identity();

// ---- Start-up ----

// Fills the machine's table of game module lookups (core/hooks/recompiled.h)
// and registers the built-in BIOS module's backends.
void recompiled_install_hooks();
