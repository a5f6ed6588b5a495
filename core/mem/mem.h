// Guest memory map and bus, I/O register dispatch, expansion regions and
// load timing.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/run/guest_context.h"
#include "core/run/run.h"
#include "core/timing/timing.h"

static_assert(std::endian::native == std::endian::little, "guest memory is stored little-endian");

constexpr uint32_t kRamStoreBytes = 0x800000;
constexpr uint32_t kRam2MB = 0x200000;
constexpr uint32_t kScratchpadBase = 0x1F800000;
constexpr uint32_t kScratchpadBytes = 0x400;
constexpr uint32_t kBiosRomBase = 0x1FC00000;
constexpr uint32_t kBiosRomBytes = 0x80000;
constexpr uint32_t kCacheControlAddress = 0xFFFE0130;
constexpr uint32_t kIoBase = 0x1F801000;
constexpr uint32_t kIoEnd = 0x1F804000;
constexpr uint32_t kIStatAddress = 0x1F801070;
constexpr uint32_t kIMaskAddress = 0x1F801074;
constexpr uint32_t kSrIsolateCache = 1u << 16;

struct GuestMemoryMap {
  uint8_t* ram;  // the 8 MB store; translated code's fast paths read through it
  uint32_t ram_size;
  uint32_t ram_mask;
  uint32_t select_8mb;  // takes effect at the next apply
  uint32_t bios_wordsum;
  uint32_t cache_control;
  const uint32_t* sr;
  int32_t host_store_depth;
  uint64_t bus_store_count;
  // I/O registers the core keeps itself.
  uint32_t mem_control[16];
  uint32_t ram_size_reg;
  uint32_t i_stat;
  uint32_t i_mask;
  uint8_t scratchpad[kScratchpadBytes];
  uint8_t* bios_rom;
};

extern GuestMemoryMap psx_memory_map;

inline uint32_t psx_load32(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
inline uint16_t psx_load16(const uint8_t* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }
inline void psx_store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void psx_store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// ---- Reset and configuration ----

void psx_mem_reset_and_load_bios(const char* path);
void psx_mem_use_2mb_ram();
int32_t psx_mem_set_8mb_ram(int32_t flag);
void psx_mem_apply_ram_size();
uint32_t psx_mem_ram_size();
int32_t psx_mem_ram_is_8mb();
uint8_t* psx_mem_ram();
uint8_t* psx_mem_scratchpad();
void psx_mem_set_sr_pointer(const uint32_t* sr);
uint32_t psx_mem_read_sr();
uint32_t psx_mem_bios_checksum();
void psx_mem_clear_ram_head();
int32_t psx_mem_peek32(uint32_t address, uint32_t* out);

// ---- Code integrity ----

// Overlay-capture bitmaps, one bit per word (or page) of the first 8 MB: the
// interpreter marks executed words, the dispatcher the entries it served,
// through any segment and through the plain, KSEG0 and KSEG1 forms.
constexpr uint32_t kCaptureWords = 65536;
struct CaptureBitmaps {
  uint32_t executed[kCaptureWords];
  uint32_t executed_pages[64];
  uint32_t entry[4][kCaptureWords];
};
extern CaptureBitmaps psx_capture;

// Set by the start-up sequence from the game executable: the end and the
// start of its text.
extern uint32_t psx_overlay_region_floor;
extern uint32_t psx_text_image_lo;

struct TextGuardMismatch {
  uint32_t range_start;
  uint32_t range_length;
  uint32_t first_diff;  // start + length when no byte differs
  uint32_t live_byte;
  uint32_t reference_byte;
};

struct KernelBlessStats {
  uint64_t entries, clean, mismatch, native_hits, verifies, invalidations, patch_ranges, patch_skips;
};

void psx_mem_mark_code_dirty(uint32_t offset, uint32_t length);
uint32_t psx_mem_code_dirty_first_word();
uint32_t psx_mem_code_dirty_word(uint32_t i);
uint32_t psx_mem_code_dirty_word_count();
void psx_mem_code_dirty_load(const uint32_t* words, uint32_t count);
void psx_mem_clear_text_window_dirty();
int32_t psx_mem_must_interpret(uint32_t address);

int32_t psx_mem_kernel_code_intact(uint32_t address);
void psx_mem_kernel_verdicts_invalidate(uint32_t address, uint32_t length);
int32_t psx_mem_kernel_patch_end(uint32_t address);
void psx_mem_kernel_bless_stats(KernelBlessStats* out);
int32_t psx_mem_kernel_compare(const KernelPatchRange* ranges, uint32_t count, const uint8_t* ram, const uint8_t* rom,
                               uint32_t window_start, uint32_t rom_offset, uint32_t function_start,
                               uint32_t function_end, uint64_t* skips);
void psx_mem_kernel_verdicts_clear();
void psx_mem_kernel_bless_reset();

void psx_mem_text_guard_arm(uint32_t offset, const uint8_t* image, uint32_t size);
int32_t psx_mem_text_guard_armed();
int32_t psx_mem_code_intact(uint32_t offset);
int32_t psx_mem_ranges_intact(const uint32_t* ranges, uint32_t count);
int32_t psx_mem_ranges_intact_for_handoff(const uint32_t* ranges, uint32_t count);
void psx_mem_text_guard_update_image(uint32_t address, const uint8_t* bytes, uint32_t length);
uint64_t psx_mem_text_guard_fail_count();
uint32_t psx_mem_text_guard_changed_pages();
uint32_t psx_mem_text_guard_written_word(uint32_t i);
uint32_t psx_mem_text_guard_changed_word(uint32_t i);
void psx_mem_text_guard_last_mismatch(uint64_t* count, TextGuardMismatch* out);
void psx_mem_text_guard_rescan();

void psx_mem_watch_native_pages(uint32_t offset, uint32_t length);
void psx_mem_unwatch_native_pages(uint32_t offset, uint32_t length);
uint32_t psx_mem_page_generation_sum(uint32_t offset, uint32_t length);

// Pages (bit n & 31 of word n >> 5) whose RAM stores may have notes to make:
// the first 64 KB, the armed text image's span and native-watched pages. The
// bus skips the notes of a store to any other page without capture bits.
extern uint32_t psx_mem_store_note_pages[64];

// Store notes of every RAM store through the bus.
void psx_mem_note_low_store(uint32_t p);
void psx_mem_text_guard_note_store(uint32_t p, uint32_t value, uint32_t width);
void psx_mem_note_page_store(uint32_t p, uint32_t width);

void psx_mem_after_state_load();
void psx_mem_page_bitmaps_reset();

// ---- The six context access functions (slot order) ----

uint32_t psx_mem_read32(uint32_t address);
void psx_mem_write32(uint32_t address, uint32_t value);
uint32_t psx_mem_read16(uint32_t address);
void psx_mem_write16(uint32_t address, uint32_t value);
uint32_t psx_mem_read8(uint32_t address);
void psx_mem_write8(uint32_t address, uint32_t value);

uint32_t psx_mem_read32_untimed(uint32_t address);
uint32_t psx_mem_read16_untimed(uint32_t address);
uint32_t psx_mem_read8_untimed(uint32_t address);

// ---- Bus functions (no hooks) ----

uint32_t psx_mem_bus_read32(uint32_t address);
uint32_t psx_mem_bus_read16(uint32_t address);
void psx_mem_bus_write32(uint32_t address, uint32_t value);
void psx_mem_bus_write16(uint32_t address, uint32_t value);
void psx_mem_bus_write8(uint32_t address, uint32_t value);

void psx_mem_renderpass_store(uint32_t address, uint32_t value, uint32_t width);
void psx_mem_host_write32(uint32_t address, uint32_t value);
void psx_mem_host_write16(uint32_t address, uint32_t value);
void psx_mem_host_write8(uint32_t address, uint32_t value);

// ---- Guest TTY capture ----

void psx_tty_putc(int ch);
uint32_t psx_tty_tail(char* buffer, uint32_t max, uint64_t* total);
void psx_tty_reset();

// ---- I/O register dispatch ----

uint32_t psx_io_read32(uint32_t address);
uint32_t psx_io_read16(uint32_t address);
uint32_t psx_io_read8(uint32_t address);
void psx_io_write32(uint32_t address, uint32_t value);
void psx_io_write16(uint32_t address, uint32_t value);
void psx_io_write8(uint32_t address, uint32_t value);
void psx_io_write_sized(uint32_t address, uint32_t value, uint32_t width);

// ---- Expansion regions ----

constexpr uint32_t kExp1Base = 0x1F000000;
constexpr uint32_t kExp1Capacity = 0x100000;
constexpr uint32_t kExtraBase = 0x00800000;
constexpr uint32_t kExtraCapacity = 0x800000;

struct ExpansionRegions {
  uint8_t* exp1;   // kExp1Capacity bytes
  uint32_t exp1_length;
  uint8_t* extra;  // kExtraCapacity bytes
  uint32_t extra_length;
};
extern ExpansionRegions psx_expansion;

uint32_t psx_mem_exp1_alloc(uint32_t length, uint32_t alignment);
uint32_t psx_mem_extra_alloc(uint32_t length, uint32_t alignment);
uint32_t psx_mem_word_offset(uint32_t address);
uint32_t psx_mem_dma_word_offset(uint32_t address);
int32_t psx_mem_extra_range_valid(uint32_t address, uint32_t length);
uint32_t psx_mem_expansion_state_size();
void psx_mem_expansion_state_save(uint8_t* out);
int32_t psx_mem_expansion_state_check(const uint8_t* chunk, uint32_t size);
int32_t psx_mem_expansion_state_load(const uint8_t* chunk, uint32_t size);
uint32_t psx_mem_expansion_layout_fingerprint();
uint64_t psx_mem_expansion_hash();
void psx_mem_journal_restore();
// Journals the pages a render-pass store of `width` bytes at `offset` of a
// region covers; 0 when the journal could not grow. Region 0 = EXP1, 1 = extra.
int32_t psx_mem_journal_pages(int region, uint32_t offset, uint32_t width);

// ---- Load-delay scoreboard and load timing ----

// PSX_LOAD_DELAY: -1 until read, then 1 on or 0 off. Translated code tests
// the word and calls psx_load_delay_enabled only while it is unset.
extern int32_t psx_load_delay_cached;
int32_t psx_load_delay_enabled();
void psx_load_delay_step(GuestContext* ctx, uint32_t address, uint32_t size, uint32_t target, uint32_t reg_mask);
uint32_t psx_mem_read32_timed(GuestContext* ctx, uint32_t address, uint32_t target, uint32_t reg_mask);
uint32_t psx_mem_read16_timed(GuestContext* ctx, uint32_t address, uint32_t target, uint32_t reg_mask);
uint32_t psx_mem_read8_timed(GuestContext* ctx, uint32_t address, uint32_t target, uint32_t reg_mask);
void psx_load_delay_charge32(GuestContext* ctx, uint32_t address, uint32_t target, uint32_t reg_mask);
uint32_t psx_mem_read32_cop2(GuestContext* ctx, uint32_t address);
void psx_mem_bus_timing(GuestContext* ctx, uint32_t physical, uint32_t size, uint32_t base, uint32_t target);
void psx_mem_charge_cycles(uint32_t n);

// Per-instruction step of every instruction that is not an integer load:
// consume the window, close the windows of the registers the instruction
// reads or writes (bit r of `touched`), retire the previous load.
inline void psx_load_delay_instruction_step(GuestContext* ctx, uint32_t touched) {
  uint8_t& window = ctx->load_delay[ctx->load_delay_cursor];
  if (window > 0) {
    --window;
  } else {
    psx_sched_charge_fast(1);
  }
  for (uint32_t m = touched & ~1u; m; m &= m - 1) ctx->load_delay[std::countr_zero(m)] = 0;
  uint32_t p = ctx->load_pending_target;
  ctx->load_delay[p] = uint8_t(ctx->load_latency);
  ctx->load_last_target = uint8_t(p);
  ctx->load_delay_cursor = uint8_t(ctx->load_delay_cursor | (p & 0x1F));
  ctx->load_pending_target = kLoadNoTarget;
}

// The same step for a load: `reg_mask` holds the registers it reads, and a
// load into the register of the previous load retires that one into window 0.
inline void psx_load_delay_load_step(GuestContext* ctx, uint32_t target, uint32_t reg_mask) {
  uint8_t& window = ctx->load_delay[ctx->load_delay_cursor];
  if (window > 0) {
    --window;
  } else {
    psx_sched_charge_fast(1);
  }
  for (uint32_t m = reg_mask & ~1u; m; m &= m - 1) ctx->load_delay[std::countr_zero(m)] = 0;
  uint32_t p = target == ctx->load_pending_target ? 0 : ctx->load_pending_target;
  ctx->load_delay[p] = uint8_t(ctx->load_latency);
  ctx->load_last_target = uint8_t(p);
  ctx->load_delay_cursor = uint8_t(ctx->load_delay_cursor | (p & 0x1F));
  ctx->load_pending_target = kLoadNoTarget;
}

// Charges n CPU-side cycles through the clock scale; inline for the RAM load
// timing below.
inline void psx_mem_charge_cycles_scaled(uint32_t n) {
  n = psx_sched_scale(n);
  if (n) psx_sched_charge_inline(n);
}

// PSX_POLL_PROOF: -1 until read, then the extra cycles every RAM load costs.
extern int32_t psx_poll_proof_cached;
int32_t psx_poll_proof_cycles();

// Bus timing of an access to main RAM (physical address below 8 MB).
inline void psx_mem_bus_timing_ram(GuestContext* ctx, uint32_t base, uint32_t target) {
  constexpr uint32_t kRamWait = 3;
  ctx->load_delay[ctx->load_delay_cursor] = 0;
  ctx->load_delay_cursor = 0;
  ctx->load_latency = base + kRamWait;
  psx_mem_charge_cycles_scaled(base + kRamWait + (ctx->load_last_target == kLoadNoTarget ? 2 : 0));
  ctx->load_pending_target = uint8_t(target);
  int32_t poll_proof = psx_poll_proof_cached >= 0 ? psx_poll_proof_cached : psx_poll_proof_cycles();
  if (poll_proof > 0) psx_mem_charge_cycles_scaled(uint32_t(poll_proof));
}

// psx_load_delay_step for an address in main RAM: the load's step and the RAM
// bus timing in one pass over the scoreboard, then their charges. Out of line
// for the rare cases of the inline form below.
[[gnu::cold]] void psx_load_delay_step_ram_full(GuestContext* ctx, uint32_t target, uint32_t reg_mask);

// What a RAM load's step reads of the scoreboard before it writes any of it
// (the byte stores of the write may alias these fields).
struct RamLoadStepInputs {
  uint32_t cursor;
  uint8_t latency;
  uint8_t window;  // the window under the cursor
  uint32_t retired;  // the register the previous load retires into, 0 when it is the same as this one's
};

constexpr uint32_t kRamLoadLatency = 2 + 3;  // the base of a regular load and the RAM wait

[[gnu::always_inline]] inline RamLoadStepInputs psx_load_delay_ram_step_inputs(const GuestContext* ctx,
                                                                               uint32_t target) {
  const uint32_t cursor = ctx->load_delay_cursor;
  const uint32_t pending = ctx->load_pending_target;
  // A load into the register of the previous load retires that one into window 0.
  return {cursor, uint8_t(ctx->load_latency), ctx->load_delay[cursor], target == pending ? 0 : pending};
}

// The step's scoreboard writes. `reads` as below.
template <bool kOneRegister>
[[gnu::always_inline]] inline void psx_load_delay_ram_step_write(GuestContext* ctx, const RamLoadStepInputs& in,
                                                                 uint32_t target, uint32_t reads) {
  uint8_t* const windows = ctx->load_delay;
  if (in.window > 0) windows[in.cursor] = uint8_t(in.window - 1);
  if constexpr (kOneRegister) {
    if (reads != 0) windows[reads] = 0;
  } else {
    for (uint32_t m = reads & ~1u; m; m &= m - 1) windows[std::countr_zero(m)] = 0;
  }
  windows[in.retired] = in.latency;
  windows[in.cursor | (in.retired & 0x1F)] = 0;  // the bus access closes the window it would consume
  ctx->load_delay_cursor = 0;
  ctx->load_last_target = uint8_t(in.retired);
  ctx->load_latency = kRamLoadLatency;
  ctx->load_pending_target = uint8_t(target);
}

// The step's cycles: the access, 2 more with no load pending.
[[gnu::always_inline]] inline uint32_t psx_load_delay_ram_step_cycles(const RamLoadStepInputs& in) {
  return kRamLoadLatency + (in.retired == kLoadNoTarget ? 2 : 0);
}

// The same step inline, for the interpreter's and translated code's loads.
// `reads` is the mask of the registers the load reads or, with kOneRegister,
// the one register it reads. It covers plain charging with no event due by
// the end of the charge and no poll-proof cycles, and makes no call; in every
// other case it changes nothing and returns false, for the full step.
template <bool kOneRegister>
[[gnu::always_inline]] inline bool psx_load_delay_try_step_ram(GuestContext* ctx, uint32_t target, uint32_t reads) {
  const int32_t enabled = psx_load_delay_cached;
  if (enabled == 0) return true;
  EventScheduler& s = psx_scheduler;
  if ((uint32_t(enabled - 1) | uint32_t(psx_poll_proof_cached) | s.charge_special) != 0) [[unlikely]] return false;
  const RamLoadStepInputs in = psx_load_delay_ram_step_inputs(ctx, target);
  // psx_sched_charge_load with charging plain and no event due at the end:
  // the batch, the step's cycle (when the window is spent) and the access
  // all land on the clock. A deadline of 0 is always due.
  const uint64_t cycle = s.cycle + s.batch + (in.window == 0) + psx_load_delay_ram_step_cycles(in);
  if (cycle >= s.deadline) [[unlikely]] return false;
  psx_load_delay_ram_step_write<kOneRegister>(ctx, in, target, reads);
  s.batch = 0;
  s.batch_limit = 0;
  s.cycle = cycle;
  return true;
}

template <bool kOneRegister = false>
[[gnu::always_inline]] inline void psx_load_delay_step_ram(GuestContext* ctx, uint32_t target, uint32_t reads) {
  if (!psx_load_delay_try_step_ram<kOneRegister>(ctx, target, reads)) [[unlikely]] {
    psx_load_delay_step_ram_full(ctx, target, kOneRegister ? 1u << reads : reads);
  }
}
