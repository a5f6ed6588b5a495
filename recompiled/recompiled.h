// Recompiled guest code: the tables that translated modules carry, the BIOS
// module dispatch loop and the game module lookups.
#pragma once

#include <cstdint>

#include "core/run/bios_dispatch_words.h"

struct BiosBackend;
struct GuestContext;

// A translated host function: runs guest code with the context and leaves the
// next guest pc (0 for none) in the context's pc.
using RecHostFn = void (*)(GuestContext* ctx);

// The cps mode flag: set to 1 by the static initialiser of a translated module
// whose code follows the continuation-passing convention.
extern int32_t rec_cps_mode;

// ---- BIOS module tables ----

// One guest address of a BIOS module and the host function that runs it.
struct BiosTableEntry {
  uint32_t key;  // normalised physical address, see rec_bios_table_key
  uint32_t reserved;
  RecHostFn host_function;
};
static_assert(sizeof(BiosTableEntry) == 16);

// What a BIOS module's dispatch needs of its image's layout, with its table.
// The kernel is copied from ROM to RAM and the shell from ROM to a RAM window;
// keys name the kernel by its RAM address and the shell by its ROM address.
struct BiosModuleTables {
  const BiosTableEntry* entries;  // strictly ascending by key
  uint64_t entry_count;
  uint32_t kernel_ram_lo;    // kernel RAM window [lo, hi)
  uint32_t kernel_ram_hi;
  uint32_t kernel_rom_phys;  // physical ROM address of the kernel's copy
  uint32_t shell_ram_lo;     // shell RAM window [lo, lo + bytes)
  uint32_t shell_ram_bytes;
  uint32_t shell_rom_phys;   // physical ROM address of the shell's copy
};

// The table key of a guest pc: the physical address with RAM mirrors folded,
// the kernel's ROM copy named by its RAM address and the shell's RAM window
// named by its ROM address.
uint32_t rec_bios_table_key(const BiosModuleTables& module, uint32_t pc);
// The entry with this key, or null.
const BiosTableEntry* rec_bios_table_find(const BiosModuleTables& module, uint32_t key);
// The segment form of a key that translated code was made for (kernel keys in
// KUSEG, shell keys in KSEG0, other ROM keys in KSEG1); 0 for none.
uint32_t rec_bios_canonical_address(const BiosModuleTables& module, uint32_t key);

// The BIOS module compiled into the executable: its tables and its backends.
extern const BiosModuleTables rec_bios_module_tables;
extern const BiosBackend* const rec_bios_bundled_backends[];
extern const uint32_t rec_bios_bundled_backend_count;

// ---- BIOS module dispatch loop ----

// Its counters and the BIOS-call hook slot are the machine's
// (core/run/bios_dispatch_words.h).

// Runs guest code from pc over a module's table until the next pc is 0 or the
// guest reaches stop_pc (0: none) with the stack pointer it had on entry.
void rec_bios_dispatch(const BiosModuleTables& module, GuestContext* ctx, uint32_t pc, uint32_t stop_pc);

// The built-in module's run entries.
void rec_bios_module_call(GuestContext* ctx, uint32_t pc, uint32_t stop_pc);
void rec_bios_module_run(GuestContext* ctx, uint32_t pc);
void rec_bios_module_run_until(GuestContext* ctx, uint32_t pc, uint32_t stop_pc);

// ---- Game module tables ----

// One address at which translated game code can be entered.
struct GameEntry {
  uint32_t guest_pc;     // KSEG0 form, word aligned
  uint32_t resume_pc;    // 0 for a function entry, else guest_pc (a resume label)
  uint32_t first_range;  // first GameCodeRange of the code it was made from
  uint32_t range_count;  // 0: never valid
  RecHostFn host_function;
};
static_assert(sizeof(GameEntry) == 24);

// Guest code a translated function was made from: {start, length} words, the
// pair layout of the executable image's intactness test.
struct GameCodeRange {
  uint32_t guest_start;  // KSEG0 form
  uint32_t length;       // bytes, a multiple of 4, never 0
};
static_assert(sizeof(GameCodeRange) == 8);

struct GameModuleTables {
  uint32_t text_base;   // physical start of the text window
  uint32_t text_bytes;  // length of the text window
  const GameEntry* entries;  // strictly ascending by guest pc
  uint32_t entry_count;
  const GameCodeRange* ranges;
  uint32_t range_count;
  // One slot per text word from text_base up to the last entry: the 1-based
  // row of the entry that starts there, 0 for none.
  const uint16_t* text_index;
  uint32_t text_index_slots;
};

// The game module linked into the executable; empty until a game is configured.
extern const GameModuleTables rec_game_module;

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
// The entry at pc when its code ranges still equal the executable image,
// else null: for callers that test before they call.
const GameEntry* rec_game_valid_entry(uint32_t pc);
// Runs the translated function of an entry rec_game_valid_entry found, when
// nothing since could have written RAM, moved the text guard or forced
// interpretation: the same as rec_game_call without its second range check.
void rec_game_run(GuestContext* ctx, const GameEntry& entry);

// ---- Start-up ----

// Fills the machine's table of game module lookups (core/hooks/recompiled.h)
// and registers the built-in BIOS module's backends.
void recompiled_install_hooks();
