// What translated modules define and call of recompiled code: the host
// function type, the cps flag, the BIOS and game module tables, the BIOS
// dispatch loop with the built-in module's run entries and the game entry
// test. The rest of recompiled code is in recompiled.h.
#pragma once

#include <cstdint>

struct BiosBackend;
struct GuestContext;

// A translated host function: runs guest code with the context and leaves the
// next guest pc (0 for none) in the context's pc.
using RecHostFn = void (*)(GuestContext* ctx);

// The cps mode flag: set to 1 by the static initialiser of a translated module
// whose code follows the continuation-passing convention.
extern int32_t rec_cps_mode;

// ---- BIOS modules ----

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

// The BIOS module compiled into the executable: its tables and its backends.
extern const BiosModuleTables rec_bios_module_tables;
extern const BiosBackend* const rec_bios_bundled_backends[];
extern const uint32_t rec_bios_bundled_backend_count;

// Runs guest code from pc over a module's table until the next pc is 0 or the
// guest reaches stop_pc (0: none) with the stack pointer it had on entry.
void rec_bios_dispatch(const BiosModuleTables& module, GuestContext* ctx, uint32_t pc, uint32_t stop_pc);

// The built-in module's run entries.
void rec_bios_module_run(GuestContext* ctx, uint32_t pc);
void rec_bios_module_run_until(GuestContext* ctx, uint32_t pc, uint32_t stop_pc);

// ---- Game modules ----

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
  // What the module was translated from: psx_code_image_digest of the
  // text_bytes bytes at text_base, and the module's name, for start-up to
  // refuse a description whose executable is another program.
  uint8_t image_digest[32];
  const char* name;
};

// The game module linked into the executable; empty until a game is configured.
extern const GameModuleTables rec_game_module;

// 1 when pc is a game entry whose code ranges still equal the executable image.
int32_t rec_game_entry_valid(uint32_t pc);
